// Bit counting and reversal for matching format words against their tables.
#ifndef PELINDOR_MOBILE_COMMON_BIT_UTILS_H_
#define PELINDOR_MOBILE_COMMON_BIT_UTILS_H_

#include <bit>
#include <cstdint>

namespace pelindor {

inline int bit_count(uint32_t v) { return std::popcount(v); }

// The number of bits in which a and b differ.
inline int bit_difference(uint32_t a, uint32_t b) { return bit_count(a ^ b); }

// Bit i of the low 15 bits moves to bit 14 - i; bit 15 is dropped.
inline uint16_t bit_reverse_15(uint16_t v) {
  uint16_t reversed = 0;
  for (int i = 0; i < 15; ++i) {
    if (v & (1u << i)) reversed |= static_cast<uint16_t>(1u << (14 - i));
  }
  return reversed;
}

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_BIT_UTILS_H_
