#include "pelindor/deep_learning/mobile/magnified_rows.h"

#include <zint.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::AddNoise;
using ::pelindor::testing::BoxBlur;
using ::pelindor::testing::GrayImage;
using ::pelindor::testing::RenderZint;

// A crop's rows, pixels and outside marks, all of its rows in turn.
struct Rows {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> outside;
};

Rows Sample(const Luminance& image, const AffineMatrix& m, int width, int height, bool nearest,
            RowInstructions instructions) {
  Rows rows{std::vector<uint8_t>(static_cast<size_t>(width) * height, 77),
            std::vector<uint8_t>(static_cast<size_t>(width) * height, 77)};
  for (int y = 0; y < height; ++y) {
    SampleMagnifiedRow(image, m, y, width, nearest, instructions,
                       rows.pixels.data() + static_cast<size_t>(y) * width,
                       rows.outside.data() + static_cast<size_t>(y) * width);
  }
  return rows;
}

// The crop matrix of a magnification by `scale` after a turn by `degrees`
// about the image point (cx, cy), which lands on crop pixel (ox, oy).
AffineMatrix Magnify(float scale, float degrees, float cx, float cy, float ox, float oy) {
  const float angle = degrees * 3.14159265f / 180;
  const float c = std::cos(angle) / scale;
  const float s = std::sin(angle) / scale;
  return {c, -s, cx - c * ox + s * oy, s, c, cy - s * ox - c * oy};
}

TEST(MagnifiedRowsTest, PlainRowsSampleTheImage) {
  GrayImage image(3, 2);
  image.pixels = {10, 20, 30, 40, 50, 60};
  // Identity, one pixel beyond each side: the inner pixels copied, the ring
  // around them marked outside with pixel 0.
  const Rows copy = Sample(image.view(), {1, 0, -1, 0, 1, -1}, 5, 4, /*nearest=*/true,
                           RowInstructions::kPlain);
  EXPECT_EQ(copy.pixels, std::vector<uint8_t>({0, 0, 0, 0, 0,  //
                                               0, 10, 20, 30, 0,  //
                                               0, 40, 50, 60, 0,  //
                                               0, 0, 0, 0, 0}));
  EXPECT_EQ(copy.outside, std::vector<uint8_t>({1, 1, 1, 1, 1,  //
                                                1, 0, 0, 0, 1,  //
                                                1, 0, 0, 0, 1,  //
                                                1, 1, 1, 1, 1}));
  // Half steps: bilinear means of two and four neighbours, rounded; a point
  // within half a pixel beyond the last centre takes the edge pixel.
  const Rows halves = Sample(image.view(), {0.5f, 0, 0, 0, 0.5f, 0}, 6, 3,
                             /*nearest=*/false, RowInstructions::kPlain);
  EXPECT_EQ(halves.pixels, std::vector<uint8_t>({10, 15, 20, 25, 30, 30,  //
                                                 25, 30, 35, 40, 45, 45,  //
                                                 40, 45, 50, 55, 60, 60}));
  EXPECT_EQ(halves.outside, std::vector<uint8_t>(18, 0));
}

// The AVX2 rows give the plain rows' bytes: nearest and bilinear, turned or
// not, on a rendered and blurred symbol whose rows are padded, with crops
// that run off every side of the image.
TEST(MagnifiedRowsTest, Avx2RowsEqualPlainRows) {
  if (SupportedRowInstructions() != RowInstructions::kAvx2) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  testing::ZintOptions zint;
  zint.module_size = 2;
  zint.quiet_zone_modules = 2;
  auto symbol = RenderZint(BARCODE_QRCODE, "https://example.com/magnified", zint);
  ASSERT_TRUE(symbol.ok()) << symbol.status();
  const GrayImage blurred = AddNoise(BoxBlur(*symbol, 1), 6, 3);
  // Rows padded by 13 bytes of another level, which no sample may reach.
  GrayImage padded(blurred.width + 13, blurred.height, 255);
  for (int y = 0; y < blurred.height; ++y) {
    for (int x = 0; x < blurred.width; ++x) padded.at(x, y) = blurred.at(x, y);
  }
  Luminance image = padded.view();
  image.width = blurred.width;
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);

  struct Case {
    std::string name;
    AffineMatrix m;
    int width;
    int height;
  };
  // clang-format off
  const Case cases[] = {
      {"magnified 3x, not turned", Magnify(3, 0, w / 2, h / 2, 1.5f * w, 1.5f * h), int(3 * w), int(3 * h)},
      {"magnified 2.7x, turned 23 degrees", Magnify(2.7f, 23, w / 2, h / 2, 160, 150), 333, 301},
      {"a quarter turn, magnified 2x", Magnify(2, 90, w / 2, h / 2, w, h), int(2 * w), int(2 * h)},
      {"a half turn beyond every side", Magnify(1.5f, 180, w / 2, h / 2, 1.5f * w, 1.5f * h), int(3 * w) + 5, int(3 * h) + 3},
      {"reduced, turned 61 degrees", Magnify(0.6f, 61, w / 2, h / 2, 40, 40), 81, 79},
      {"the top left corner, off the image", {0.25f, 0, -3.1f, 0, 0.25f, -2.9f}, 67, 41},
      {"the last column and row", {0.1f, 0, w - 1.6f, 0, 0.1f, h - 1.6f}, 37, 19},
      {"a row shorter than a vector", Magnify(4, 7, w / 3, h / 3, 3, 3), 7, 9},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const bool nearest : {true, false}) {
      SCOPED_TRACE(c.name + (nearest ? ", nearest" : ", bilinear"));
      const Rows plain = Sample(image, c.m, c.width, c.height, nearest, RowInstructions::kPlain);
      const Rows avx2 = Sample(image, c.m, c.width, c.height, nearest, RowInstructions::kAvx2);
      EXPECT_EQ(avx2.pixels, plain.pixels);
      EXPECT_EQ(avx2.outside, plain.outside);
    }
  }
}

// The smallest images the vector rows take, and one they leave to the
// plain loop, sampled all over and beyond.
TEST(MagnifiedRowsTest, Avx2RowsOnTinyImages) {
  if (SupportedRowInstructions() != RowInstructions::kAvx2) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  const GrayImage images[] = {GrayImage(2, 2), GrayImage(1, 5), GrayImage(2, 3)};
  for (GrayImage image : images) {
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(30 + 40 * i);
    const AffineMatrix m = Magnify(6.5f, 13, 0.5f, 1, 20, 20);
    for (const bool nearest : {true, false}) {
      SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height) +
                   (nearest ? ", nearest" : ", bilinear"));
      const Rows plain = Sample(image.view(), m, 41, 40, nearest, RowInstructions::kPlain);
      const Rows avx2 = Sample(image.view(), m, 41, 40, nearest, RowInstructions::kAvx2);
      EXPECT_EQ(avx2.pixels, plain.pixels);
      EXPECT_EQ(avx2.outside, plain.outside);
    }
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
