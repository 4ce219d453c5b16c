// Reads one Code 93 symbol from a run-length row.
#ifndef PELINDOR_MOBILE_ONED_READERS_CODE93_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_CODE93_READER_H_

#include <string>
#include <string_view>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class Code93Reader {
 public:
  // Fills the candidate with the first valid symbol on the row (both
  // modulo-47 check characters verified and removed, full ASCII expanded);
  // leaves its text empty otherwise.
  static void DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                        Candidate* candidate);
  // Whether the last two characters are the C and K check characters of the
  // ones before them. The shift characters are written a to d.
  static bool CheckChecksums(std::string_view text);
  // The full-ASCII expansion of Code 93 text (shifts written a to d) into
  // `out`; false, `out` untouched, when a shift pair is invalid.
  static bool DecodeExtended(std::string_view text, std::string* out);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_CODE93_READER_H_
