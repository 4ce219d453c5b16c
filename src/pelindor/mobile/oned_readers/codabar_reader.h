// Reads one Codabar symbol from a run-length row.
#ifndef PELINDOR_MOBILE_ONED_READERS_CODABAR_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_CODABAR_READER_H_

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class CodabarReader {
 public:
  // Fills the candidate with the first valid symbol on the row, start and
  // stop characters included in the text; leaves its text empty otherwise.
  static void DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                        Candidate* candidate);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_CODABAR_READER_H_
