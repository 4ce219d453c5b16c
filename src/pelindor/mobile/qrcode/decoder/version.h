// QR Code versions: dimension, alignment-pattern coordinates, error
// correction block structure and the function-pattern layout.
#ifndef PELINDOR_MOBILE_QRCODE_DECODER_VERSION_H_
#define PELINDOR_MOBILE_QRCODE_DECODER_VERSION_H_

#include <cstdint>
#include <vector>

namespace pelindor {
namespace qrcode {

struct ECB {
  int count = 0;           // Blocks in the group.
  int data_codewords = 0;  // Data codewords per block.
};

struct ECBlocks {
  int ec_codewords_per_block = 0;
  std::vector<ECB> blocks;  // One or two groups.

  int NumBlocks() const;
  int TotalDataCodewords() const;
};

struct Version {
  std::vector<int> alignment_centers;
  std::vector<ECBlocks> ec_blocks;  // Indexed by level: L, M, Q, H.
  int number = 0;
  int total_codewords = 0;

  int Dimension() const { return 4 * number + 17; }
  void Reset();

  // 1 = function module (finder, separator, format, timing, alignment or
  // version information).
  void BuildFunctionPattern(std::vector<uint8_t>* result) const;

  // Only dimensions 21, 25, ... 177 have a version.
  static bool GetVersion(int dimension, Version* version);
  static bool GetVersionForNumber(int number, Version* version);
  // The version whose 18-bit information word lies within 3 bits of
  // `version_bits`.
  static bool Decode(int version_bits, Version* version);
};

// The 18-bit version information words of versions 7 to 40.
extern const int kVersionDecodeInfo[34];

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DECODER_VERSION_H_
