// The PDF417 symbol character tables: the 17-module patterns of the three
// clusters and the codeword value each one stands for.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_PDF417_COMMON_H_
#define PELINDOR_MOBILE_PDF417_DECODER_PDF417_COMMON_H_

#include <cstdint>

namespace pelindor::pdf417 {

class Pdf417Common {
 public:
  static constexpr int kNumberOfCodewords = 929;
  static constexpr int kNumberOfPatterns = 3 * kNumberOfCodewords;
  static constexpr int kModulesInCodeword = 17;
  static constexpr int kBarsInCodeword = 8;

  // The codeword value of a 17-bit pattern, or -1 when the pattern (taken
  // modulo 2^18) is not a symbol character.
  static int GetCodeword(int symbol);

  static const int kSymbolTable[kNumberOfPatterns];
  static const uint16_t kCodewordTable[kNumberOfPatterns];
};

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_PDF417_COMMON_H_
