#include "pelindor/deep_learning/mobile/bar_bands.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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
using ::pelindor::testing::ZintOptions;

constexpr int kMinSize = 40;

// Smooth shading, as the plain ground of a camera frame.
GrayImage Shading(int width, int height) {
  GrayImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at(x, y) = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.004) * std::cos(y * 0.006));
    }
  }
  return image;
}

// Whether one of `bands` holds [begin, end) whole.
bool Covered(const std::vector<PixelBand>& bands, int begin, int end) {
  return std::any_of(bands.begin(), bands.end(),
                     [&](const PixelBand& band) { return band.begin <= begin && end <= band.end; });
}

// Whether a band holding [begin, end) whole has a stretch along it over the
// middle half of [along_begin, along_end) that lies within it widened by a
// block of 16 pixels each way, and whose lines hold [begin, end): where the
// symbol lies in the band.
bool StretchOver(const std::vector<PixelBand>& bands, int begin, int end, int along_begin,
                 int along_end) {
  constexpr int kBlock = 16;
  const int quarter = (along_end - along_begin) / 4;
  return std::any_of(bands.begin(), bands.end(), [&](const PixelBand& band) {
    return band.begin <= begin && end <= band.end &&
           std::any_of(band.stretches.begin(), band.stretches.end(), [&](const BarStretch& s) {
             return s.along.begin <= along_begin + quarter && along_end - quarter <= s.along.end &&
                    along_begin - kBlock <= s.along.begin && s.along.end <= along_end + kBlock &&
                    s.lines.begin <= begin && end <= s.lines.end;
           });
  });
}

// Sorted, apart, inside [0, extent) and at least the minimum size where the
// image allows.
void ExpectWellFormed(const std::vector<PixelBand>& bands, int extent) {
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_GE(bands[i].begin, 0);
    EXPECT_LE(bands[i].end, extent);
    EXPECT_GE(bands[i].end - bands[i].begin, std::min(kMinSize, extent));
    if (i > 0) { EXPECT_GT(bands[i].begin, bands[i - 1].end); }
  }
}

// Linear codes at two to three pixels a module, blurred and noisy, lying,
// turned, or standing, on plain ground: the bands along the axis that
// crosses their bars hold the whole symbol, so its reads are those of the
// full image, and a stretch of the band holds where it lies along it.
TEST(BarBandsTest, BandsHoldLinearCodes) {
  struct Case {
    const char* name;
    int symbology;
    std::string data;
    float module_size;
    float bar_height_modules;
    float degrees;  // Counter-clockwise; 90 stands the code upright.
  };
  const Case cases[] = {
      {"EAN-13 lying", BARCODE_EANX, "888631620056", 2, 30, 0},
      {"EAN-13 with bars 4 modules tall", BARCODE_EANX, "888631620056", 2, 4, 0},
      {"Code 128 turned by 30 degrees", BARCODE_CODE128, "VRQ-4711", 3, 40, 30},
      {"ITF turned by 38 degrees", BARCODE_C25INTER, "0829220875", 3, 60, 38},
      {"UPC-E standing", BARCODE_UPCE, "0123456", 3, 25, 90},
      {"Codabar turned by 55 degrees", BARCODE_CODABAR, "A3419500A", 2, 60, 55},
      {"Code 39 upside down", BARCODE_CODE39, "VRQ39", 2, 20, 180},
  };
  uint32_t seed = 1;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto symbol = RenderZint(test.symbology, test.data,
                             ZintOptions{.module_size = test.module_size,
                                         .quiet_zone_modules = 2,
                                         .bar_height_modules = test.bar_height_modules});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    if (test.degrees != 0) *symbol = ::pelindor::testing::Rotate(*symbol, test.degrees, 200);
    GrayImage frame = Shading(960, 540);
    const int left = 310;
    const int top = 150;
    for (int y = 0; y < symbol->height; ++y) {
      for (int x = 0; x < symbol->width; ++x) frame.at(left + x, top + y) = symbol->at(x, y);
    }
    frame = AddNoise(BoxBlur(frame, 1), 6, seed++);
    const BarBands bands = FindBarBands(frame.view(), kMinSize);
    ExpectWellFormed(bands.rows, frame.height);
    ExpectWellFormed(bands.columns, frame.width);
    const bool along_rows = std::fabs(std::cos(test.degrees * 3.14159265f / 180)) > 0.6f;
    if (along_rows) {
      EXPECT_TRUE(Covered(bands.rows, top, top + symbol->height))
          << ::testing::PrintToString(bands.rows.size());
      EXPECT_TRUE(
          StretchOver(bands.rows, top, top + symbol->height, left, left + symbol->width));
    } else {
      EXPECT_TRUE(Covered(bands.columns, left, left + symbol->width))
          << ::testing::PrintToString(bands.columns.size());
      EXPECT_TRUE(
          StretchOver(bands.columns, left, left + symbol->width, top, top + symbol->height));
    }
  }
}

// The share of [0, extent) the bands cover.
double Share(const std::vector<PixelBand>& bands, int extent) {
  int covered = 0;
  for (const PixelBand& band : bands) covered += band.end - band.begin;
  return static_cast<double>(covered) / extent;
}

// Ground with nothing like bars leaves nearly all of an image unread:
// smooth shading, and noise whose steps are the same each way, where only a
// chance stretch of blocks may look like bars. (Coarse print such as a
// two-dimensional symbol's modules varies too much over a block to tell,
// and is read.)
TEST(BarBandsTest, GroundWithoutBarsGivesNoBands) {
  const GrayImage shading = Shading(1280, 720);
  GrayImage noise(1024, 1024);
  std::mt19937 random(7);
  for (int y = 0; y < noise.height; ++y) {
    for (int x = 0; x < noise.width; ++x) noise.at(x, y) = static_cast<uint8_t>(random());
  }
  struct Case {
    const char* name;
    GrayImage image;
  };
  const Case cases[] = {{"shading", AddNoise(shading, 3, 1)},
                        {"noisy shading", AddNoise(shading, 40, 2)},
                        {"noise", noise}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const BarBands bands = FindBarBands(test.image.view(), kMinSize);
    EXPECT_LE(Share(bands.rows, test.image.height), 0.1);
    EXPECT_LE(Share(bands.columns, test.image.width), 0.1);
  }
}

// Bars over the whole of images of any size, padded rows included: one
// band each way the bars cross, covering the image, and none along them.
TEST(BarBandsTest, AnySizeAndStride) {
  struct Case {
    int width;
    int height;
    int stride;
  };
  const Case cases[] = {{1, 1, 1},    {2, 2, 5},     {17, 15, 17},  {64, 64, 80},
                        {200, 39, 203}, {33, 300, 48}, {1001, 77, 1024}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.width << "x" << test.height << "/" << test.stride);
    std::vector<uint8_t> pixels(static_cast<size_t>(test.stride) * test.height, 0);
    for (int y = 0; y < test.height; ++y) {
      for (int x = 0; x < test.width; ++x) {
        pixels[static_cast<size_t>(y) * test.stride + x] = (x / 2) % 2 == 0 ? 30 : 220;
      }
    }
    Luminance image(pixels.data(), test.width, test.height);
    image.row_stride = test.stride;
    const BarBands bands = FindBarBands(image, kMinSize);
    EXPECT_TRUE(bands.columns.empty());
    // Bars over at least three blocks of 16 along a row cross it.
    if (test.width >= 64 && test.height >= 2) {
      ASSERT_EQ(bands.rows.size(), 1u);
      EXPECT_EQ(bands.rows[0].begin, 0);
      EXPECT_EQ(bands.rows[0].end, test.height);
    } else {
      EXPECT_TRUE(bands.rows.empty());
    }
  }
  EXPECT_TRUE(FindBarBands(Luminance(), kMinSize).rows.empty());
}

}  // namespace
}  // namespace pelindor::deep_learning
