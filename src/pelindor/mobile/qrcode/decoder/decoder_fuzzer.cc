// Feeds arbitrary module matrices to the QR matrix decoder and arbitrary
// codewords to the bit-stream parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/qrcode/decoder/decoded_bit_stream_parser.h"
#include "pelindor/mobile/qrcode/decoder/decoder.h"
#include "pelindor/mobile/qrcode/decoder/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  ++data;
  --size;
  pelindor::Candidate candidate;
  if (selector & 1) {
    // A bit-stream of any version.
    pelindor::qrcode::Version version;
    pelindor::qrcode::Version::GetVersionForNumber(1 + (selector >> 1) % 40,
                                                   &version);
    const std::vector<uint8_t> codewords(data, data + size);
    pelindor::qrcode::DecodedBitStreamParser::Decode(codewords, version,
                                                     nullptr, &candidate);
    return 0;
  }
  // A module matrix, one module per input bit, of a dimension near the
  // selector's (invalid dimensions included).
  const int dimension = 17 + (selector >> 1) % 40;
  std::vector<uint8_t> matrix(static_cast<size_t>(dimension) * dimension, 0);
  for (size_t i = 0; i < matrix.size() && i / 8 < size; ++i) {
    matrix[i] = (data[i / 8] >> (i % 8)) & 1;
  }
  pelindor::qrcode::Decoder::Decode(&matrix, dimension, nullptr, &candidate);
  return 0;
}
