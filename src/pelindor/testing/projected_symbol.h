// Test-only: a module matrix drawn into a binary image through a
// perspective transform (rotation, mirroring, mild warps), anti-aliased by
// supersampling and then thresholded, with its run-length rows built.
#ifndef PELINDOR_TESTING_PROJECTED_SYMBOL_H_
#define PELINDOR_TESTING_PROJECTED_SYMBOL_H_

#include <cmath>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor::testing {

struct ProjectedSymbol {
  BwImage image{0, 0};
  // Module coordinates (column, row; corners at integers) to image
  // coordinates, without the barrel distortion.
  PerspectiveTransform module_to_image;

  Point Map(float u, float v) const {
    std::vector<float> p = {u, v};
    module_to_image.TransformPoints(&p);
    return Point(p[0], p[1]);
  }
};

struct Placement {
  float module_size = 6;
  float degrees = 0;
  bool mirrored = false;
  // Each corner moves by up to this fraction of the symbol side, giving a
  // mild perspective or shear.
  float warp = 0;
  int quiet_zone_modules = 8;
  // Barrel distortion of a lens: a point at the symbol's half-diagonal
  // from the image centre is drawn this fraction nearer to it, points
  // nearer the centre less so (with the square of their distance).
  float barrel = 0;
  // The symbol turned away about its vertical axis: its right edge is
  // drawn this fraction of its left edge's height, as seen steeply.
  float far_side = 1;
};

// `dark` holds columns x rows modules, row-major, non-zero for dark.
inline ProjectedSymbol ProjectSymbol(const std::vector<uint8_t>& dark,
                                     int columns, int rows,
                                     const Placement& placement) {
  const float s = placement.module_size;
  const float half_w = columns * s / 2;
  const float half_h = rows * s / 2;
  const float radius = std::hypot(half_w, half_h) * (1 + 2 * placement.warp) +
                       placement.quiet_zone_modules * s;
  const int size = static_cast<int>(std::ceil(2 * radius)) + 2;
  const float center = size / 2.0f;
  const float angle = placement.degrees * static_cast<float>(M_PI) / 180;
  const float c = std::cos(angle);
  const float sn = std::sin(angle);
  // Corner order: top-left, top-right, bottom-right, bottom-left of the
  // symbol, with a fixed pattern of warp offsets.
  const float offsets[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  const float warps[4][2] = {{1, 0.5f}, {-0.5f, 1}, {0.5f, -1}, {-1, 0}};
  float image_corners[4][2];
  for (int i = 0; i < 4; ++i) {
    float x = offsets[i][0] * half_w + warps[i][0] * placement.warp * 2 * half_w;
    float y = offsets[i][1] * half_h + warps[i][1] * placement.warp * 2 * half_h;
    if (offsets[i][0] > 0) y *= placement.far_side;
    if (placement.mirrored) x = -x;
    image_corners[i][0] = center + c * x - sn * y;
    image_corners[i][1] = center + sn * x + c * y;
  }
  ProjectedSymbol out;
  PerspectiveTransform::QuadrilateralToQuadrilateral(
      0, 0, static_cast<float>(columns), 0, static_cast<float>(columns),
      static_cast<float>(rows), 0, static_cast<float>(rows),
      image_corners[0][0], image_corners[0][1], image_corners[1][0],
      image_corners[1][1], image_corners[2][0], image_corners[2][1],
      image_corners[3][0], image_corners[3][1], &out.module_to_image);
  PerspectiveTransform image_to_module;
  out.module_to_image.BuildInverse(&image_to_module);
  const auto& m = image_to_module.m();
  out.image = BwImage(size, size);
  constexpr int kSamples = 3;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int dark_samples = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          float px = x + (sx + 0.5f) / kSamples;
          float py = y + (sy + 0.5f) / kSamples;
          if (placement.barrel != 0) {
            // The undistorted point this pixel shows lies further out.
            const float dx = px - center;
            const float dy = py - center;
            const float r2 =
                (dx * dx + dy * dy) / (half_w * half_w + half_h * half_h);
            const float stretch = 1 + placement.barrel * r2;
            px = center + dx * stretch;
            py = center + dy * stretch;
          }
          const float w = m[6] * px + m[7] * py + m[8];
          const float u = (m[0] * px + m[1] * py + m[2]) / w;
          const float v = (m[3] * px + m[4] * py + m[5]) / w;
          if (u < 0 || v < 0 || u >= columns || v >= rows) continue;
          const int column = static_cast<int>(u);
          const int row = static_cast<int>(v);
          if (dark[static_cast<size_t>(row) * columns + column] != 0) {
            ++dark_samples;
          }
        }
      }
      if (2 * dark_samples > kSamples * kSamples) out.image.Set(x, y);
    }
  }
  out.image.BuildRleImage();
  return out;
}

}  // namespace pelindor::testing

#endif  // PELINDOR_TESTING_PROJECTED_SYMBOL_H_
