// Parses the corrected data codewords of an ECC 200 symbol in the ASCII,
// C40, Text, ANSI X12, EDIFACT and Base 256 encodations.
#ifndef PELINDOR_MOBILE_DATAMATRIX_BIT_STREAM_PARSER_H_
#define PELINDOR_MOBILE_DATAMATRIX_BIT_STREAM_PARSER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/mobile/datamatrix/version.h"

namespace pelindor {
namespace datamatrix {

class BitStreamParser {
 public:
  // True when the codewords parse; only then is `candidate` filled (format,
  // raw bytes, UTF-8 text, votes). `converter` may be null.
  static bool Decode(const std::vector<uint8_t>& bytes, const Version& version,
                     EncodingsConverter* converter, Candidate* candidate);
};

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_BIT_STREAM_PARSER_H_
