// Decodes a sampled QR Code module matrix into a candidate's bytes and text.
#ifndef PELINDOR_MOBILE_QRCODE_DECODER_DECODER_H_
#define PELINDOR_MOBILE_QRCODE_DECODER_DECODER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/mobile/qrcode/decoder/matrix_parser.h"

namespace pelindor {
namespace qrcode {

class Decoder {
 public:
  // `matrix` is dimension x dimension, row-major, non-zero = dark. The
  // candidate is written only on success. `converter` may be null.
  // `covered`, when given, marks the modules known to be read wrongly (same
  // layout): their codewords are corrected as erasures.
  static bool Decode(std::vector<uint8_t>* matrix, int dimension,
                     EncodingsConverter* converter, Candidate* candidate,
                     const std::vector<uint8_t>* covered = nullptr);
};

// Corrects every block of the parser and appends the data codewords to
// `data`; false at the first uncorrectable block.
bool DecodeMatrixBytes(MatrixParser* parser, std::vector<uint8_t>* data);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DECODER_DECODER_H_
