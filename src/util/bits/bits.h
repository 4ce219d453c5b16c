// Bit-twiddling helpers on unsigned integers.
#ifndef UTIL_BITS_BITS_H_
#define UTIL_BITS_BITS_H_

#include <bit>
#include <cstdint>

class Bits {
 public:
  // The largest k with 2^k <= n; -1 for n = 0.
  static constexpr int Log2Floor64(uint64_t n) {
    return static_cast<int>(std::bit_width(n)) - 1;
  }
  // The smallest k with 2^k >= n; -1 for n = 0.
  static constexpr int Log2Ceiling64(uint64_t n) {
    if (n == 0) return -1;
    return static_cast<int>(std::bit_width(n - 1));
  }
};

#endif  // UTIL_BITS_BITS_H_
