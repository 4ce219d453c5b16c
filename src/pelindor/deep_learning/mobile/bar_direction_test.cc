#include "pelindor/deep_learning/mobile/bar_direction.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "image/wimage/gray_scale_gradient.h"
#include "image/wimage/wimage.h"

namespace pelindor::deep_learning {
namespace {

// The sums over the strip's gradient image, the way the bar direction was
// first defined: its absolute channels added row by row, column by column.
void SumsOverGradientImage(std::vector<uint8_t>& strip, int width, int height, float* sum_x,
                           float* sum_y) {
  *sum_x = 0;
  *sum_y = 0;
  WImageViewC<uint8_t, 1> view(strip.data(), width, height, width);
  WImageBufferC<float, 2> gradient;
  vision::image::ComputeGrayScaleGradient(view, &gradient);
  for (int y = 0; y < gradient.Height(); ++y) {
    const float* row = gradient.Row(y);
    for (int x = 0; x < gradient.Width(); ++x) {
      *sum_x += std::fabs(row[2 * x]);
      *sum_y += std::fabs(row[2 * x + 1]);
    }
  }
}

// Bit for bit the gradient image's sums (float additions in the same order),
// on strips of one or two pixels across, on the engine's tallest strips and
// on bars, noise and flat gray; also where noise over a long strip adds up
// beyond the sums a float holds exactly, so that they round.
TEST(GradientSumsTest, EqualTheGradientImageSums) {
  struct Case {
    int width, height;
  };
  const Case cases[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {2, 7}, {7, 2},
                        {3, 3}, {33, 17}, {301, 64}, {640, 64}, {4000, 64}};
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    for (int content = 0; content < 3; ++content) {
      std::vector<uint8_t> strip(static_cast<size_t>(c.width) * c.height);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          uint8_t& p = strip[static_cast<size_t>(y) * c.width + x];
          p = content == 0   ? static_cast<uint8_t>(rng() % 256)
              : content == 1 ? static_cast<uint8_t>((x / 3) % 2 ? 30 + rng() % 9 : 220)
                             : 128;
        }
      }
      float expected_x = -1;
      float expected_y = -1;
      SumsOverGradientImage(strip, c.width, c.height, &expected_x, &expected_y);
      float sum_x = -1;
      float sum_y = -1;
      GradientSums(strip.data(), c.width, c.height, &sum_x, &sum_y);
      EXPECT_EQ(sum_x, expected_x) << c.width << "x" << c.height << " content " << content;
      EXPECT_EQ(sum_y, expected_y) << c.width << "x" << c.height << " content " << content;
      if (content == 1 && c.width > 6 && c.height > 1) {
        EXPECT_GT(sum_x, sum_y);
      }
    }
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
