#include "pelindor/deep_learning/mobile/strip_image.h"

#include <zint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/engine_test_doubles.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::deep_learning::testing::Outcome;
using ::pelindor::deep_learning::testing::ScanWithDetections;
using ::pelindor::testing::GrayImage;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::Transposed;
using ::pelindor::testing::ZintOptions;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// The detector finds nothing, as in an image one scan line thick.
Outcome Scan(const GrayImage& image) { return ScanWithDetections(image, {}); }

// `rows` rows from the middle of `image`.
GrayImage MiddleRows(const GrayImage& image, int rows) {
  GrayImage band(image.width, rows);
  const int top = (image.height - rows) / 2;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < image.width; ++x) band.at(x, y) = image.at(x, top + y);
  }
  return band;
}

// Images that are one or a few scan lines across a linear code, as line
// scanners and labels cut out along a barcode give them: read, with the
// corners back on the strip.
TEST(StripImageTest, ReadsScanLinesAndThinStrips) {
  struct Case {
    const char* name;
    int symbology;
    std::string data;
    float module_size;
    int rows;
    bool tall;
    bool degraded;
    int32_t format;
    std::string expected;
    // A dark edge this many modules after the end guard (0: none), as a
    // strip cut close after its symbol.
    int dark_edge_modules = 0;
  };
  const Case cases[] = {
      {"EAN-8, one line at a pixel a module", BARCODE_EANX, "1234567", 1, 1, false, false,
       EAN_8, "12345670"},
      {"ITF, eight lines standing up", BARCODE_C25INTER, "0000091897", 2, 8, true, false,
       ITF, "0000091897"},
      {"EAN-13, eleven lines, blurred and noisy", BARCODE_EANX, "888631620056", 3.5f, 11,
       false, true, EAN_13, "8886316200561"},
      {"EAN-13, eleven lines, dark edge two modules after it", BARCODE_EANX, "888631620056",
       3, 11, false, true, EAN_13, "8886316200561", 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto symbol = RenderZint(test.symbology, test.data,
                             ZintOptions{.module_size = test.module_size,
                                         .quiet_zone_modules = 10});
    ASSERT_TRUE(symbol.ok()) << symbol.status();
    if (test.dark_edge_modules > 0) {
      const int module = static_cast<int>(test.module_size);
      const int edge = symbol->width - 10 * module + test.dark_edge_modules * module;
      for (int y = 0; y < symbol->height; ++y) {
        for (int x = edge; x < symbol->width; ++x) symbol->at(x, y) = 30;
      }
    }
    GrayImage strip = MiddleRows(*symbol, test.rows);
    if (test.degraded) {
      strip = ::pelindor::testing::AddNoise(::pelindor::testing::BoxBlur(strip, 1), 8, 3);
    }
    if (test.tall) strip = Transposed(strip);
    const Outcome outcome = Scan(strip);
    ASSERT_EQ(outcome.barcodes.size(), 1u) << ::testing::PrintToString(outcome.events);
    EXPECT_EQ(outcome.barcodes[0].format, test.format);
    EXPECT_EQ(outcome.barcodes[0].raw_value, test.expected);
    EXPECT_THAT(outcome.events, Contains("rescued_by:strip_image"));
    for (const pelindor::Point& corner : outcome.barcodes[0].corner_point) {
      EXPECT_GE(corner.x, -1);
      EXPECT_LE(corner.x, strip.width + 1);
      EXPECT_GE(corner.y, -1);
      EXPECT_LE(corner.y, strip.height + 1);
    }
  }
}

// Only strips are laid out: thick images, short ones and noise give no
// crop or nothing read.
TEST(StripImageTest, OnlyStripsAndOnlyCodes) {
  struct Case {
    int width;
    int height;
    bool strip;
  };
  const Case cases[] = {{69, 1, true},  {8, 518, true},    {341, 24, true},  {341, 25, false},
                        {60, 16, false}, {40, 40, false}, {5000, 2, false}, {1, 1, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.width << "x" << test.height);
    const GrayImage noise =
        ::pelindor::testing::AddNoise(GrayImage(test.width, test.height, 128), 90, 5);
    CropBarcodeOutput crop;
    EXPECT_EQ(StripCrop(noise.view(), &crop), test.strip);
    const Outcome outcome = Scan(noise);
    EXPECT_THAT(outcome.barcodes, IsEmpty());
    EXPECT_THAT(outcome.events, Not(Contains("rescued_by:strip_image")));
  }
}

// The crop maps back onto the strip: its corners onto the strip's outer
// corners, transposed for a standing strip.
TEST(StripImageTest, CropMapsBackToTheStrip) {
  for (const bool tall : {false, true}) {
    SCOPED_TRACE(tall ? "tall" : "wide");
    const GrayImage strip(tall ? 3 : 100, tall ? 100 : 3, 200);
    CropBarcodeOutput crop;
    ASSERT_TRUE(StripCrop(strip.view(), &crop));
    EXPECT_GE(crop.height, 48);
    std::vector<float> corners(crop.quad.begin(), crop.quad.end());
    ASSERT_TRUE(crop.crop_to_image.TransformPoints(&corners));
    // Crop pixel edges map to source pixel edges, half a pixel off centre.
    const float w = static_cast<float>(strip.width);
    const float h = static_cast<float>(strip.height);
    const float expected[8] = {0, 0, w, 0, w, h, 0, h};
    const float transposed[8] = {0, 0, 0, h, w, h, w, 0};
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(corners[i] + 0.5f, tall ? transposed[i] : expected[i], 0.5f) << i;
    }
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
