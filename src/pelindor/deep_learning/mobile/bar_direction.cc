#include "pelindor/deep_learning/mobile/bar_direction.h"

#include <cmath>
#include <cstddef>

namespace pelindor::deep_learning {

// The same values, in the same order, as summing the gradient image of the
// strip, without making that image (eight bytes a pixel, a fresh mapping
// for a long strip).
void GradientSums(const uint8_t* strip, int width, int height, float* sum_x, float* sum_y) {
  float total_x = 0;
  float total_y = 0;
  if (width >= 2 && height >= 2) {
    const size_t stride = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = strip + static_cast<size_t>(y) * stride;
      // The rows the vertical difference spans, and whether it is halved.
      const uint8_t* below = y == height - 1 ? row : row + stride;
      const uint8_t* above = y == 0 ? row : row - stride;
      const bool central_y = y > 0 && y < height - 1;
      for (int x = 0; x < width; ++x) {
        float dx;
        if (x == 0) {
          dx = static_cast<float>(row[1]) - static_cast<float>(row[0]);
        } else if (x == width - 1) {
          dx = static_cast<float>(row[x]) - static_cast<float>(row[x - 1]);
        } else {
          dx = (static_cast<float>(row[x + 1]) - static_cast<float>(row[x - 1])) * 0.5f;
        }
        float dy = static_cast<float>(below[x]) - static_cast<float>(above[x]);
        if (central_y) dy *= 0.5f;
        total_x += std::fabs(dx);
        total_y += std::fabs(dy);
      }
    }
  }
  *sum_x = total_x;
  *sum_y = total_y;
}

}  // namespace pelindor::deep_learning
