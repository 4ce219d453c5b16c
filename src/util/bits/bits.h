// Bit-twiddling helpers: population counts and base-2 logarithms.
#ifndef UTIL_BITS_BITS_H_
#define UTIL_BITS_BITS_H_

#include <bit>
#include <cstdint>

#include "absl/numeric/int128.h"

class Bits {
 public:
  // The number of set bits in the `n` bytes at `p`; 0 when n <= 0.
  static int Count(const void* p, int n);
  // The number of differing bits between the `n` bytes at `a` and `b`,
  // counted byte by byte and stopping after the first byte at which the
  // count exceeds `cap` (so it may exceed `cap` by up to 8); 0 when n <= 0
  // or cap < 0.
  static int CappedDifference(const void* a, const void* b, int n, int cap);

  // The largest k with 2^k <= n; -1 for n = 0.
  static constexpr int Log2Floor64(uint64_t n) {
    return static_cast<int>(std::bit_width(n)) - 1;
  }
  // The smallest k with 2^k >= n; -1 for n = 0.
  static constexpr int Log2Ceiling(uint32_t n) {
    if (n == 0) return -1;
    return static_cast<int>(std::bit_width(n - 1));
  }
  static constexpr int Log2Ceiling64(uint64_t n) {
    if (n == 0) return -1;
    return static_cast<int>(std::bit_width(n - 1));
  }
  static constexpr int Log2Ceiling128(absl::uint128 n) {
    if (n == 0) return -1;
    const absl::uint128 m = n - 1;
    const uint64_t high = absl::Uint128High64(m);
    return high != 0 ? 64 + static_cast<int>(std::bit_width(high))
                     : static_cast<int>(std::bit_width(absl::Uint128Low64(m)));
  }
};

#endif  // UTIL_BITS_BITS_H_
