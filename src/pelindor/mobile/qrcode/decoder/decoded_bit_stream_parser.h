// Turns the corrected data codewords of a QR Code symbol into raw bytes and
// UTF-8 text, segment by segment.
#ifndef PELINDOR_MOBILE_QRCODE_DECODER_DECODED_BIT_STREAM_PARSER_H_
#define PELINDOR_MOBILE_QRCODE_DECODER_DECODED_BIT_STREAM_PARSER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/mobile/qrcode/decoder/version.h"

namespace pelindor {
namespace qrcode {

class DecodedBitStreamParser {
 public:
  // Fills the candidate's raw bytes, text, format and votes on success and
  // leaves it untouched otherwise. `converter` may be null.
  static bool Decode(const std::vector<uint8_t>& data, const Version& version,
                     EncodingsConverter* converter, Candidate* candidate);
};

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DECODER_DECODED_BIT_STREAM_PARSER_H_
