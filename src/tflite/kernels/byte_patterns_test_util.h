// Inputs for the kernels' byte-for-byte tests: a byte pattern that is not
// periodic over any short stride, so that a fast path which reads the
// wrong element or lane gives other bytes than the reference path.
#ifndef TFLITE_KERNELS_BYTE_PATTERNS_TEST_UTIL_H_
#define TFLITE_KERNELS_BYTE_PATTERNS_TEST_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tflite {

inline std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((seed + 37 * i + i * i / 3) % 256);
  return v;
}

// Elements of a tensor of `shape`.
inline size_t Count(const std::vector<int>& shape) {
  size_t n = 1;
  for (int d : shape) n *= d;
  return n;
}

}  // namespace tflite

#endif  // TFLITE_KERNELS_BYTE_PATTERNS_TEST_UTIL_H_
