#include "pelindor/deep_learning/mobile/row_sharpening.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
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

}  // namespace
}  // namespace pelindor::deep_learning
