#include "pelindor/deep_learning/mobile/affine_warp.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image_kernels/affine_transform_plane.h"

namespace pelindor {
namespace {

uint8_t* MutableRow(Luminance* image, int y) {
  return const_cast<uint8_t*>(image->data) + static_cast<ptrdiff_t>(y) * image->row_stride;
}

bool IsFinite(const AffineMatrix& m) {
  for (const float value : m) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

void Fill(Luminance* destination, uint8_t value) {
  for (int y = 0; y < destination->height; ++y) {
    std::memset(MutableRow(destination, y), value, destination->width);
  }
}

void ScalarWarp(const Luminance& source, const AffineMatrix& m, Luminance* destination) {
  const float max_x = static_cast<float>(source.width) - 2;
  const float max_y = static_cast<float>(source.height) - 2;
  const ptrdiff_t stride = source.row_stride;
  for (int r = 0; r < destination->height; ++r) {
    float x = m[1] * static_cast<float>(r) + m[2];
    float y = m[4] * static_cast<float>(r) + m[5];
    uint8_t* out = MutableRow(destination, r);
    for (int c = 0; c < destination->width; ++c) {
      float cx = x > 0 ? x : 0;
      if (cx > max_x) cx = max_x;
      float cy = y > 0 ? y : 0;
      if (cy > max_y) cy = max_y;
      const int xi = static_cast<int>(cx);
      const int yi = static_cast<int>(cy);
      const float fx = cx - static_cast<float>(xi);
      const float fy = cy - static_cast<float>(yi);
      const uint8_t* p = source.data + yi * stride + xi;
      const int a = p[0];
      const int b = p[1];
      const int cc = p[stride];
      const int d = p[stride + 1];
      const float top = static_cast<float>(b - a) * fx + static_cast<float>(a);
      const float bottom = static_cast<float>(d - cc) * fx + static_cast<float>(cc);
      out[c] = static_cast<uint8_t>(static_cast<int>((bottom - top) * fy + top + 0.5f));
      x += m[0];
      y += m[3];
    }
  }
}

}  // namespace

AffineMatrix CalculateRotationMatrix(float angle, float cx, float cy) {
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  return {c, s, (1 - c) * cx - s * cy, -s, c, s * cx + (1 - c) * cy};
}

AffineMatrix InverseAffineTransform(const AffineMatrix& m) {
  return {m[0], -m[1], -m[0] * m[2] - m[3] * m[5],
          -m[3], m[4], m[2] * m[3] - m[0] * m[5]};
}

bool Warp(const Luminance& source, const AffineMatrix& m, bool fast,
          Luminance* destination) {
  if (fast) {
    const image_kernels::GrayPlane from = {const_cast<uint8_t*>(source.data), source.width,
                                           source.height, source.row_stride};
    const image_kernels::GrayPlane to = {const_cast<uint8_t*>(destination->data),
                                         destination->width, destination->height,
                                         destination->row_stride};
    return image_kernels::AffineTransformPlane(from, m.data(), to) == 0;
  }
  if (source.data == nullptr || source.width < 2 || source.height < 2 || !IsFinite(m)) {
    Fill(destination, 0);
    return true;
  }
  ScalarWarp(source, m, destination);
  return true;
}

bool WarpAffine(const Luminance& source, const AffineMatrix& m, bool fast,
                Luminance* destination) {
  return Warp(source, InverseAffineTransform(m), fast, destination);
}

bool WarpAffine(const Luminance& source, const AffineMatrix& m, float scale_x,
                float scale_y, bool fast, Luminance* destination) {
  const AffineMatrix inverse = InverseAffineTransform(m);
  const AffineMatrix scaled = {inverse[0] * scale_x, inverse[1] * scale_y, inverse[2],
                               inverse[3] * scale_x, inverse[4] * scale_y, inverse[5]};
  return Warp(source, scaled, fast, destination);
}

}  // namespace pelindor
