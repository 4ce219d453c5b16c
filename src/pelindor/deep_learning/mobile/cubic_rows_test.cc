#include "pelindor/deep_learning/mobile/cubic_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/magnified_rows.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::GrayImage;

struct Rows {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> outside;
};

Rows SampleCubic(const Luminance& image, const AffineMatrix& m, int width, int height) {
  Rows rows{std::vector<uint8_t>(static_cast<size_t>(width) * height, 77),
            std::vector<uint8_t>(static_cast<size_t>(width) * height, 77)};
  for (int y = 0; y < height; ++y) {
    SampleCubicRow(image, m, y, width, rows.pixels.data() + static_cast<size_t>(y) * width,
                   rows.outside.data() + static_cast<size_t>(y) * width);
  }
  return rows;
}

// Pixel centres keep their levels, a ramp is followed exactly between
// them, and the points beyond half a pixel past the outer centres are
// marked outside with pixel 0.
TEST(CubicRowsTest, SamplesCentresAndRampsExactly) {
  GrayImage ramp(6, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) ramp.at(x, y) = static_cast<uint8_t>(20 + 40 * x + 5 * y);
  }
  const Rows copy = SampleCubic(ramp.view(), {1, 0, -1, 0, 1, -1}, 8, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      const size_t i = static_cast<size_t>(y) * 8 + x;
      const bool on = x >= 1 && x <= 6 && y >= 1 && y <= 3;
      EXPECT_EQ(copy.outside[i], on ? 0 : 1) << x << "," << y;
      EXPECT_EQ(copy.pixels[i], on ? ramp.at(x - 1, y - 1) : 0) << x << "," << y;
    }
  }
  // Quarter steps inside the ramp (away from its repeated edges).
  const Rows quarters = SampleCubic(ramp.view(), {0.25f, 0, 1, 0, 0.25f, 1}, 13, 1);
  for (int x = 0; x < 13; ++x) {
    EXPECT_EQ(quarters.pixels[x], static_cast<uint8_t>(std::lround(20 + 40 * (1 + 0.25 * x) + 5)))
        << x;
  }
}

// The cubic rows mark as outside exactly the points the other rows do,
// turned, magnified and beyond every side, and stay within the levels.
TEST(CubicRowsTest, MarksTheSamePointsOutsideAsTheOtherRows) {
  GrayImage image(9, 7);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = (i * 7919) % 3 == 0 ? 255 : 0;  // hard edges overshoot
  }
  const float angle = 0.4f;
  const AffineMatrix m = {std::cos(angle) / 3, -std::sin(angle) / 3, -2.5f,
                          std::sin(angle) / 3, std::cos(angle) / 3, -3.5f};
  const Rows cubic = SampleCubic(image.view(), m, 50, 47);
  std::vector<uint8_t> pixels(50), outside(50);
  for (int y = 0; y < 47; ++y) {
    SampleMagnifiedRow(image.view(), m, y, 50, /*nearest=*/false, RowInstructions::kPlain,
                       pixels.data(), outside.data());
    for (int x = 0; x < 50; ++x) {
      EXPECT_EQ(cubic.outside[static_cast<size_t>(y) * 50 + x], outside[x]) << x << "," << y;
    }
  }
  // A one-pixel image is sampled too.
  GrayImage dot(1, 1, 140);
  const Rows one = SampleCubic(dot.view(), {0.2f, 0, -0.4f, 0, 0.2f, -0.4f}, 5, 5);
  EXPECT_EQ(one.pixels, std::vector<uint8_t>(25, 140));
}

// The sampler gives SampleCubicRow's bytes: magnified without a turn (its
// cached passes), beyond every side, reduced, on the smallest images, and
// turned (row by row).
TEST(CubicRowsTest, SamplerGivesTheRowsByteForByte) {
  GrayImage symbol(37, 29);
  for (size_t i = 0; i < symbol.pixels.size(); ++i) {
    symbol.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  }
  struct Case {
    const char* name;
    GrayImage image;
    AffineMatrix m;
    int width;
    int height;
  };
  const float a = 0.3f;
  const Case cases[] = {
      {"magnified 7x", symbol, {1 / 7.0f, 0, -3.2f, 0, 1 / 7.0f, -2.9f}, 300, 240},
      {"magnified 2x, mirrored rows", symbol, {0.5f, 0, 1.1f, 0, -0.5f, 27.3f}, 80, 70},
      {"reduced", symbol, {1.7f, 0, -0.6f, 0, 1.3f, 0.2f}, 25, 25},
      {"one column", GrayImage(1, 6, 90), {0.25f, 0, -0.5f, 0, 0.25f, -0.5f}, 9, 30},
      {"turned", symbol, {std::cos(a) / 3, -std::sin(a) / 3, 4, std::sin(a) / 3, std::cos(a) / 3, -6}, 120, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Luminance image = c.image.view();
    const Rows rows = SampleCubic(image, c.m, c.width, c.height);
    CubicRowSampler sampler(image, c.m, c.width);
    std::vector<uint8_t> pixels(c.width), outside(c.width);
    for (int y = 0; y < c.height; ++y) {
      sampler.Sample(y, pixels.data(), outside.data());
      const size_t at = static_cast<size_t>(y) * c.width;
      ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), rows.pixels.begin() + at)) << y;
      ASSERT_TRUE(std::equal(outside.begin(), outside.end(), rows.outside.begin() + at)) << y;
    }
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
