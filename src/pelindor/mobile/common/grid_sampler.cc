/*
 * Reads a symbol's modules out of a binary image: each module's centre goes through a perspective
 * transform to a pixel, and a set pixel gives 1 in a row-major result. A transform may be local to
 * a rectangle of modules. Lookup takes the first rectangle that holds the point, so SortTransforms
 * must follow the last AddTransform for the smallest to win.
 */
#include "pelindor/mobile/common/grid_sampler.h"

#include <algorithm>

#include "base/logging.h"

namespace pelindor {
namespace {

long long Area(const TransformGrid::BoundedTransform& bounded) {
  return static_cast<long long>(bounded.x_max - bounded.x_min) *
         (bounded.y_max - bounded.y_min);
}

}  // namespace

void TransformGrid::AddTransform(int x_min, int y_min, int x_max, int y_max,
                                 const PerspectiveTransform& transform) {
  transforms_.push_back({x_min, y_min, x_max, y_max, transform});
}

void TransformGrid::SortTransforms() {
  // The sort is not stable, so overlapping rectangles of equal area have no guaranteed precedence.
  std::sort(transforms_.begin(), transforms_.end(),
            [](const BoundedTransform& a, const BoundedTransform& b) {
              return Area(a) < Area(b);
            });
}

const PerspectiveTransform& TransformGrid::TransformAt(float x, float y) const {
  for (const BoundedTransform& bounded : transforms_) {
    // The upper bounds are exclusive, so x = 4 belongs to a rectangle over 4 to 8 and not to its
    // neighbour over 0 to 4.
    if (bounded.x_min <= x && x < bounded.x_max && bounded.y_min <= y &&
        y < bounded.y_max) {
      return bounded.transform;
    }
  }
  return *default_transform_;
}

bool GridSampler::SampleGrid(const BwImage& image, int width, int height,
                             const PerspectiveTransform& transform,
                             std::vector<uint8_t>* sampling) {
  const TransformGrid grid(&transform);
  return SampleGrid(image, width, height, grid, sampling);
}

bool GridSampler::SampleGrid(const BwImage& image, int width, int height,
                             const TransformGrid& grid,
                             std::vector<uint8_t>* sampling) {
  CHECK(sampling != nullptr);
  if (width < 1 || height < 1) return false;
  CHECK(grid.default_transform() != nullptr);
  sampling->assign(static_cast<size_t>(width) * height, 0);
  const int image_width = image.width();
  const int image_height = image.height();
  // Without local transforms every module uses the default one: no search
  // per module.
  const bool single = grid.transforms().empty();
  for (int i = 0; i < height; ++i) {
    for (int j = 0; j < width; ++j) {
      const float x = j + 0.5f;
      const float y = i + 0.5f;
      const auto& m = single ? grid.default_transform()->m() : grid.TransformAt(x, y).m();
      const float w = m[6] * x + m[7] * y + m[8];
      // No image point exists for a zero divisor; the call fails with the modules sampled so far
      // left in the output.
      if (w == 0) return false;
      // With m[0] = 10, m[1] = 0, m[2] = 20 and w = 1, column 2 has x = 2.5 and reads pixel column
      // 45.
      const float px = (m[0] * x + m[1] * y + m[2]) / w;
      const float py = (m[3] * x + m[4] * y + m[5]) / w;
      // NaN fails every comparison and leaves the module white.
      if (px >= 0 && px < image_width && py >= 0 && py < image_height &&
          image.Get(static_cast<int>(px), static_cast<int>(py))) {
        (*sampling)[static_cast<size_t>(i) * width + j] = 1;
      }
    }
  }
  // Modules that fell outside the image do not fail the call; they read 0.
  return true;
}

}  // namespace pelindor
