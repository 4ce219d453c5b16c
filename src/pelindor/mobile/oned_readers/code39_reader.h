// Reads one Code 39 symbol from a run-length row.
#ifndef PELINDOR_MOBILE_ONED_READERS_CODE39_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_CODE39_READER_H_

#include <string>
#include <string_view>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class Code39Reader {
 public:
  // Fills the candidate with the first valid symbol on the row, optionally
  // verifying the modulo-43 check character and expanding full ASCII;
  // leaves its text empty otherwise.
  static void DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                        Candidate* candidate);
  // The full-ASCII expansion of Code 39 text; empty when a shift pair is
  // invalid.
  static std::string DecodeExtended(std::string_view text);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_CODE39_READER_H_
