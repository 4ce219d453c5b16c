// Base-128 variable-length integers: 7 bits per byte, low group first, the
// high bit set on every byte but the last.
#ifndef UTIL_CODING_VARINT_H_
#define UTIL_CODING_VARINT_H_

#include <cstdint>

class Varint {
 public:
  // The most bytes a 32-bit value takes.
  static constexpr int kMax32 = 5;

  // Writes `value` at `destination`, which has room for kMax32 bytes, and
  // returns the position just past the last byte written.
  static char* Encode32(char* destination, uint32_t value) {
    auto* out = reinterpret_cast<unsigned char*>(destination);
    while (value >= 0x80) {
      *out++ = static_cast<unsigned char>(value | 0x80);
      value >>= 7;
    }
    *out++ = static_cast<unsigned char>(value);
    return reinterpret_cast<char*>(out);
  }

  // The number of bytes Encode32 writes for `value` (1 to 5).
  static constexpr int Length32(uint32_t value) {
    // Index of the highest set bit of (value | 1), then 7 bits per byte.
    int high_bit = 31 - __builtin_clz(value | 1);
    return (high_bit * 9 + 73) / 64;
  }
};

#endif  // UTIL_CODING_VARINT_H_
