// Reads one ITF (Interleaved 2 of 5) symbol from a run-length row.
#ifndef PELINDOR_MOBILE_ONED_READERS_ITF_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_ITF_READER_H_

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class ItfReader {
 public:
  // Fills the candidate with the first valid symbol on the row; leaves its
  // text empty otherwise.
  static void DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                        Candidate* candidate);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_ITF_READER_H_
