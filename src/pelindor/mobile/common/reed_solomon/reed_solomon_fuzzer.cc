// Codewords read from an image are arbitrary, and so are the check-codeword
// counts and erasure lists the readers derive from damaged symbols: the
// decoder must refuse what it cannot correct and never touch memory it does
// not own. A codeword it accepts must be a valid one: decoding it again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pelindor/mobile/common/reed_solomon/gf.h"
#include "pelindor/mobile/common/reed_solomon/reed_solomon_decoder.h"

namespace {

const pelindor::GF& Field(uint8_t selector) {
  switch (selector % 10) {
    case 0: return pelindor::GF::QRCodeField();
    case 1: return pelindor::GF::DataMatrixField();
    case 2: return pelindor::GF::AztecParameterField();
    case 3: return pelindor::GF::AztecData64Field();
    case 4: return pelindor::GF::AztecData256Field();
    case 5: return pelindor::GF::AztecData1024Field();
    case 6: return pelindor::GF::AztecData4096Field();
    case 7: return pelindor::GF::DOVRACodeMetadataField();
    case 8: return pelindor::GF::DOVRACodePayloadField();
    default: return pelindor::ModulusGF::PDF417Field();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const pelindor::GF& field = Field(data[0]);
  const int num_ec = static_cast<int8_t>(data[1]);
  const int erasure_count = data[2] % 8;
  data += 3;
  size -= 3;
  std::vector<int> erasures;
  for (int i = 0; i < erasure_count && size > 0; ++i, ++data, --size) {
    erasures.push_back(static_cast<int8_t>(*data));
  }
  // Two bytes per codeword; values up to twice the field size, so some lie
  // outside it.
  std::vector<int> codewords;
  for (size_t i = 0; i + 1 < size && codewords.size() < 2 * 4096u; i += 2) {
    codewords.push_back((data[i] | data[i + 1] << 8) % (2 * field.size()));
  }
  const pelindor::ReedSolomonDecoder decoder(field);
  std::vector<int> corrected = codewords;
  if (decoder.Decode(num_ec, erasures, &corrected)) {
    if (corrected.size() != codewords.size()) std::abort();
    std::vector<int> again = corrected;
    if (!decoder.Decode(num_ec, {}, &again) || again != corrected) std::abort();
  }

  std::vector<uint8_t> bytes(data, data + size);
  std::vector<uint8_t> out(size / 2 + 1);
  (void)decoder.DecodeBytes(bytes, num_ec, erasures, absl::MakeSpan(out));
  return 0;
}
