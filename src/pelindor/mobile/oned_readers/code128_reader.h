// Reads one Code 128 symbol from a run-length row.
#ifndef PELINDOR_MOBILE_ONED_READERS_CODE128_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_CODE128_READER_H_

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class Code128Reader {
 public:
  // Fills the candidate with the first valid symbol on the row (code sets A,
  // B and C with shifts, FNC1 for GS1 data, FNC4 for the characters 128 to
  // 255, which come out as UTF-8; modulo-103 check); leaves its text empty
  // otherwise.
  static void DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                        Candidate* candidate);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_CODE128_READER_H_
