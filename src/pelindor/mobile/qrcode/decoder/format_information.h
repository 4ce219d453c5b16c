// The QR Code format information: error-correction level and data mask,
// read from either of its two 15-bit copies.
#ifndef PELINDOR_MOBILE_QRCODE_DECODER_FORMAT_INFORMATION_H_
#define PELINDOR_MOBILE_QRCODE_DECODER_FORMAT_INFORMATION_H_

#include <cstdint>

namespace pelindor {
namespace qrcode {

// The 32 masked format words, indexed by the 5-bit format value (EC bits
// in bits 4-3, mask in bits 2-0).
extern const uint16_t kFormatInfoDecodeLookup[32];

struct FormatInformation {
  int ec_level = 0;  // 0 = L, 1 = M, 2 = Q, 3 = H.
  int ec_bits = 0;   // As stored: 0 = M, 1 = L, 2 = H, 3 = Q.
  char ec_name = 0;
  uint8_t mask = 0;

  void Initialize(int format_value);
  // Accepts the closest format word within 3 bits of either copy.
  bool Decode(uint16_t bits1, uint16_t bits2);

  struct Match {
    int index;      // Into kFormatInfoDecodeLookup.
    uint8_t distance;
  };
  static Match LookupFormat(uint16_t bits1, uint16_t bits2);
  // Whether the reversed words match closely: the symbol was read
  // transposed.
  static bool DetectMirrored(uint16_t bits1, uint16_t bits2);
};

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DECODER_FORMAT_INFORMATION_H_
