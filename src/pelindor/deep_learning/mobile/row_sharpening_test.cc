#include "pelindor/deep_learning/mobile/row_sharpening.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor::deep_learning {
namespace {

TEST(SharpenedAlongRowsTest, LeavesFlatRowsAndZeroSigmaAlone) {
  const std::vector<uint8_t> flat(5 * 3, 90);
  EXPECT_EQ(SharpenedAlongRows(Luminance(flat.data(), 5, 3), 2, 2), flat);
  const std::vector<uint8_t> ramp = {0, 50, 100, 150, 200, 250};
  EXPECT_EQ(SharpenedAlongRows(Luminance(ramp.data(), 3, 2), 0, 2), ramp);
}

// A narrow light gap between two dark bars, blurred so that it keeps a
// fraction of the contrast, comes out lighter than its ground's level after
// sharpening, and each row is sharpened on its own (stride respected, no
// spill between rows).
TEST(SharpenedAlongRowsTest, LiftsANarrowBlurredGapAndKeepsRowsApart) {
  const int width = 21;
  std::vector<uint8_t> pixels(2 * (width + 3), 200);
  const uint8_t blurred[] = {200, 200, 190, 150, 90, 50, 40, 50, 80, 110, 120,
                             110, 80, 50, 40, 50, 90, 150, 190, 200, 200};
  std::copy(std::begin(blurred), std::end(blurred), pixels.begin());
  Luminance input(pixels.data(), width, 2);
  input.row_stride = width + 3;
  const std::vector<uint8_t> out = SharpenedAlongRows(input, 2, 2);
  ASSERT_EQ(out.size(), static_cast<size_t>(2 * width));
  EXPECT_GT(out[10], 150);  // the gap's middle, 120 before
  EXPECT_LT(out[6], 20);    // the bars' middles, 40 before
  EXPECT_LT(out[14], 20);
  for (int x = 0; x < width; ++x) EXPECT_EQ(out[width + x], 200) << x;
}

// The vector rows give the plain loop's bytes: rows of every length around
// their eight-pixel steps, strided, with sharpening strong enough to clamp
// at both ends, on noise and on blurred bars.
TEST(SharpenedAlongRowsTest, EveryInstructionSetGivesThePlainBytes) {
  if (SupportedRowInstructions() != RowInstructions::kAvx2) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  struct Case {
    int width;
    int height;
    float sigma;
    float amount;
    bool bars;
  };
  const Case cases[] = {
      {1, 3, 2, 2, false},    {7, 4, 2, 2, false},   {8, 4, 2, 2, false},
      {9, 4, 0.4f, 2, false}, {17, 5, 1, 0.5f, true}, {64, 9, 2, 2, true},
      {131, 20, 2, 2, false}, {131, 20, 3.3f, 5, true}, {250, 40, 2, 2, true},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    const int stride = c.width + 5;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < stride; ++x) {
        // Bars of 1 to 4 pixels, softened by noise; or noise alone.
        const int level = c.bars ? ((x * 7 / (1 + y % 4)) % 2 == 0 ? 60 : 190) : 128;
        const int noise = static_cast<int>(random() % 121) - 60;
        pixels[static_cast<size_t>(y) * stride + x] =
            static_cast<uint8_t>(std::clamp(level + noise, 0, 255));
      }
    }
    Luminance input(pixels.data(), c.width, c.height);
    input.row_stride = stride;
    EXPECT_EQ(SharpenedAlongRows(input, c.sigma, c.amount, RowInstructions::kAvx2),
              SharpenedAlongRows(input, c.sigma, c.amount, RowInstructions::kPlain))
        << c.width << "x" << c.height << " sigma " << c.sigma << " amount " << c.amount;
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
