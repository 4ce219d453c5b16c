#include "pelindor/mobile/common/perspective_warp.h"

#include <array>
#include <cmath>

#include "base/logging.h"

namespace pelindor {
namespace {

constexpr int kSubpixelBits = 5;
constexpr int kSubpixelSteps = 1 << kSubpixelBits;

// Weights of the top-left, top-right, bottom-left and bottom-right neighbours
// for each sub-pixel cell (fy, fx), sampled at the cell centres.
struct BilinearWeights {
  std::array<std::array<float, 4>, kSubpixelSteps * kSubpixelSteps> cells;

  BilinearWeights() {
    for (int fy = 0; fy < kSubpixelSteps; ++fy) {
      for (int fx = 0; fx < kSubpixelSteps; ++fx) {
        const float u = (fx + 0.5f) / kSubpixelSteps;
        const float v = (fy + 0.5f) / kSubpixelSteps;
        const float e = u * v;
        cells[fy * kSubpixelSteps + fx] = {1 - u - v + e, u - e, v - e, e};
      }
    }
  }
};

const BilinearWeights& Weights() {
  // Built once, on first use, safely across threads; never freed.
  static const BilinearWeights* const weights = new BilinearWeights();
  return *weights;
}

// A fixed-point position in 1/32 pixel, or false when the value is not a
// finite number that fits an int.
bool ToFixedPoint(float value, int* fixed) {
  const float rounded = value + 0.5f;
  if (!(rounded > -2147483648.0f && rounded < 2147483648.0f)) return false;
  *fixed = static_cast<int>(rounded);
  return true;
}

}  // namespace

void WarpPerspective(const Matrix2<uint8_t>& source,
                     const PerspectiveTransform& transform,
                     Matrix2<uint8_t>* target) {
  CHECK(target != nullptr);
  const BilinearWeights& weights = Weights();
  const auto& m = transform.m();
  const int width = source.width();
  const int height = source.height();
  for (int i = 0; i < target->height(); ++i) {
    for (int j = 0; j < target->width(); ++j) {
      const float w = m[6] * j + m[7] * i + m[8];
      const float scale = w == 0 ? 0.0f : kSubpixelSteps / w;
      uint8_t value = 0;
      int fixed_x;
      int fixed_y;
      if (ToFixedPoint(scale * (m[0] * j + m[1] * i + m[2]), &fixed_x) &&
          ToFixedPoint(scale * (m[3] * j + m[4] * i + m[5]), &fixed_y)) {
        const int x = fixed_x >> kSubpixelBits;
        const int y = fixed_y >> kSubpixelBits;
        if (x >= 0 && x < width - 1 && y >= 0 && y < height - 1) {
          const auto& cell =
              weights.cells[(fixed_y & (kSubpixelSteps - 1)) * kSubpixelSteps +
                            (fixed_x & (kSubpixelSteps - 1))];
          const float sum = ((source(x, y) * cell[0] + source(x + 1, y) * cell[1]) +
                             source(x, y + 1) * cell[2]) +
                            source(x + 1, y + 1) * cell[3] + 0.5f;
          value = sum >= 255.0f ? 255 : static_cast<uint8_t>(sum);
        } else if (x >= 0 && x < width && y >= 0 && y < height) {
          value = source(x, y);
        }
      }
      (*target)(j, i) = value;
    }
  }
}

}  // namespace pelindor
