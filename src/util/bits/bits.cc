/*
 * Counts set or differing bits one byte at a time, so the buffers need no alignment.
 */
#include "util/bits/bits.h"

int Bits::Count(const void* p, int n) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  int count = 0;
  for (int i = 0; i < n; ++i) count += std::popcount(bytes[i]);
  return count;
}

int Bits::CappedDifference(const void* a, const void* b, int n, int cap) {
  if (cap < 0) return 0;
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  int count = 0;
  for (int i = 0; i < n && count <= cap; ++i) {
    // XOR promotes to int, which std::popcount does not accept, hence the cast back.
    count += std::popcount(static_cast<unsigned char>(x[i] ^ y[i]));
  }
  return count;
}
