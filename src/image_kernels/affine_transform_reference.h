// Straightforward per-pixel form of the affine warp, for tests: the value
// every variant must produce, byte for byte. Built with contraction off.
#ifndef IMAGE_KERNELS_AFFINE_TRANSFORM_REFERENCE_H_
#define IMAGE_KERNELS_AFFINE_TRANSFORM_REFERENCE_H_

#include <cmath>
#include <cstdint>
#include <vector>

namespace image_kernels::testing {

// `pixels` addresses the sample at (min_x, min_y), not at (0, 0), so a lookup subtracts the mins
// first.
struct AffineInput {
  const uint8_t* pixels;
  int min_x, min_y, width, height, row_stride;
};

// m[c + 3 r] is column c of row r. `fused`: the source position is formed
// with fused multiply-adds. Writes width x height bytes at `row_stride`.
inline void ReferenceAffine(const AffineInput& in, const float m[6],
                            bool fused, int width, int height, int row_stride,
                            uint8_t* out) {
  const auto mul_add = [fused](float a, float b, float c) {
    if (fused) return std::fma(a, b, c);
    const float product = a * b;
    return product + c;
  };
  // Casting a float of 2^31 or more to int32_t is undefined, so such values, and NaN, yield
  // INT32_MIN, as the x86 conversion instructions do. No lower bound is tested because the
  // arguments are clamped to 0 or above beforehand.
  const auto to_int = [](float v) -> int64_t {
    return v < 2147483648.0f ? static_cast<int64_t>(static_cast<int32_t>(v))
                             : INT32_MIN;
  };
  const float wf = static_cast<float>(in.width) - 1.0f;
  const float hf = static_cast<float>(in.height) - 1.0f;
  // A tap outside the input counts as 255. With min 0, a position clamped to the last column has
  // fraction 0, so its right neighbour gets weight 0 and this 255 does not show.
  const auto pixel = [&](int64_t u, int64_t v) -> uint32_t {
    if (u < in.min_x || u >= int64_t{in.min_x} + in.width || v < in.min_y ||
        v >= int64_t{in.min_y} + in.height) {
      return 255;
    }
    return in.pixels[(u - in.min_x) + (v - in.min_y) * in.row_stride];
  };
  // Equals s / 255 for sums up to 65535; the largest here is 255 * 255 + 127 = 65152, whose
  // product still fits 32 bits.
  const auto div255 = [](uint32_t s) { return (s * 32897u) >> 23; };
  for (int y = 0; y < height; ++y) {
    const float yf = static_cast<float>(y);
    const float bx = mul_add(m[1], yf, m[2]);
    const float by = mul_add(m[4], yf, m[5]);
    for (int x = 0; x < width; ++x) {
      const float xf = static_cast<float>(x);
      const float sx = mul_add(m[0], xf, bx);
      const float sy = mul_add(m[3], xf, by);
      // NaN goes to the far edge, and the second step lifts negatives to 0.
      float cx = std::isnan(sx) || sx > wf ? wf : sx;
      float cy = std::isnan(sy) || sy > hf ? hf : sy;
      cx = cx > 0.0f ? cx : 0.0f;
      cy = cy > 0.0f ? cy : 0.0f;
      const int64_t x0 = to_int(cx);
      const int64_t y0 = to_int(cy);
      // Truncated, not rounded: a fraction of 0.5 gives 127.5 and so weight 127.
      const uint32_t wx =
          static_cast<uint8_t>(to_int((cx - static_cast<float>(x0)) * 255.0f));
      const uint32_t wy =
          static_cast<uint8_t>(to_int((cy - static_cast<float>(y0)) * 255.0f));
      const uint32_t top =
          div255((255 - wx) * pixel(x0, y0) + wx * pixel(x0 + 1, y0) + 127);
      const uint32_t bottom = div255((255 - wx) * pixel(x0, y0 + 1) +
                                     wx * pixel(x0 + 1, y0 + 1) + 127);
      out[static_cast<int64_t>(y) * row_stride + x] =
          static_cast<uint8_t>(div255((255 - wy) * top + wy * bottom + 127));
    }
  }
}

}  // namespace image_kernels::testing

#endif  // IMAGE_KERNELS_AFFINE_TRANSFORM_REFERENCE_H_
