// The fixed-point bilinear arithmetic shared by the resize pipelines:
// 16.16 positions, 8-bit weights and exact multiply-shift divisions, so that
// every variant and code path produces the same bytes.
#ifndef IMAGE_KERNELS_FIXED_POINT_BILINEAR_H_
#define IMAGE_KERNELS_FIXED_POINT_BILINEAR_H_

#include <cstdint>

namespace image_kernels {

// 16.16 step from a scale, clamped into [0, 1024] first; not-a-number
// (rejected by the checks before any pixel is computed) maps to 0 so that
// region arithmetic never converts it.
inline int32_t FixedPointStep(float scale) {
  const float clamped = scale >= 0.0f ? (scale <= 1024.0f ? scale : 1024.0f)
                                      : 0.0f;
  return static_cast<int32_t>(clamped * 65536.0f);
}

// i * step as a wrapping 32-bit product.
inline int32_t FixedPosition(int64_t index, int32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(index) *
                              static_cast<uint32_t>(step));
}

// Fraction (16 bits) to a weight in 0..255: f / 257 for every 16-bit f.
inline uint32_t WeightOf(int32_t position) {
  return ((static_cast<uint32_t>(position) & 0xffffu) * 0xff01u) >> 24;
}

inline int ClampTap(int value, int last) {
  return value < 0 ? 0 : (value > last ? last : value);
}

// (p * (255 - w) + q * w + 127) / 255, the division exact for 16-bit values.
inline uint32_t BlendPair(uint32_t p, uint32_t q, uint32_t w) {
  return ((p * (255 - w) + q * w + 127) * 0x8081u) >> 23;
}

// Last source index the taps of `count` outputs reach, clamped into the
// source: max(0, min(source_extent - 1, ((count - 1) * step >> 16) + 1)).
inline int LastTapReached(int count, int32_t step, int source_extent) {
  const int64_t reached = (FixedPosition(int64_t{count} - 1, step) >> 16) + 1;
  const int64_t last = int64_t{source_extent} - 1;
  const int64_t clamped = reached < last ? reached : last;
  return clamped > 0 ? static_cast<int>(clamped) : 0;
}

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_FIXED_POINT_BILINEAR_H_
