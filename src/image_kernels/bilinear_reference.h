// Scalar reference of the fixed-point bilinear resize, written directly from
// the arithmetic with real divisions, for comparing every variant against.
#ifndef IMAGE_KERNELS_BILINEAR_REFERENCE_H_
#define IMAGE_KERNELS_BILINEAR_REFERENCE_H_

#include <algorithm>
#include <cstdint>

namespace image_kernels::testing {

inline int32_t ReferenceStep(float scale) {
  return static_cast<int32_t>(std::clamp(scale, 0.0f, 1024.0f) * 65536.0f);
}

// Output (x, y) of a plane read through sample(column, row).
template <typename Sample>
uint8_t ReferenceBilinear(const Sample& sample, int source_width,
                          int source_height, float scale_x, float scale_y,
                          int x, int y) {
  const int32_t px = static_cast<int32_t>(
      static_cast<uint32_t>(x) *
      static_cast<uint32_t>(ReferenceStep(scale_x)));
  const int32_t py = static_cast<int32_t>(
      static_cast<uint32_t>(y) *
      static_cast<uint32_t>(ReferenceStep(scale_y)));
  const int xi = px >> 16;
  const int yi = py >> 16;
  const int fx = (px & 0xffff) / 257;
  const int fy = (py & 0xffff) / 257;
  const int x0 = std::clamp(xi, 0, source_width - 1);
  const int x1 = std::clamp(xi + 1, 0, source_width - 1);
  const int y0 = std::clamp(yi, 0, source_height - 1);
  const int y1 = std::clamp(yi + 1, 0, source_height - 1);
  const int top = (sample(x0, y0) * (255 - fx) + sample(x1, y0) * fx + 127) / 255;
  const int bottom =
      (sample(x0, y1) * (255 - fx) + sample(x1, y1) * fx + 127) / 255;
  return static_cast<uint8_t>((top * (255 - fy) + bottom * fy + 127) / 255);
}

}  // namespace image_kernels::testing

#endif  // IMAGE_KERNELS_BILINEAR_REFERENCE_H_
