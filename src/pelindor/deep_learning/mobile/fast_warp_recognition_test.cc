// The fast warp of detections against the scalar one: the same rendered
// codes, turned on the page, are cut out through either warp and read by
// the classical readers.
#include <zint.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::Pad;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::Rotate;
using ::pelindor::testing::ZintOptions;

struct Symbol {
  int symbology;
  std::string data;
  Detection::BarcodeType type;
};

// Reads the affine crop of a detection with the scalar or the fast warp;
// the empty text when the crop fails or nothing is read.
std::string ReadAffineCrop(const GrayImage& page, const Detection& detection,
                           bool fast) {
  RecognitionOptions options;
  options.use_halide_affine_crop = fast;
  CropBarcodeInput input;
  input.luminance = page.view();
  input.detection = detection;
  input.transform_type = AFFINE;
  input.margin_x = input.margin_y = 0.2f;
  CropBarcodeOutput crop;
  if (!CropBarcode::Crop(options, input, BarcodeRecognizer::GetMinimumDimension(), &crop)) {
    return "";
  }
  const Luminance view(crop.pixels.data(), crop.width, crop.height);
  std::array<float, 8> corners = crop.quad;
  Context context(std::make_unique<RealTracer>());
  std::vector<Barcode> barcodes;
  BarcodeRecognizer().Recognize(context, view, options, &corners, &barcodes);
  return barcodes.empty() ? "" : barcodes.front().raw_value;
}

TEST(FastWarpRecognitionTest, ReadsWhatTheScalarWarpReads) {
  const Symbol symbols[] = {
      {BARCODE_CODE128, "FAST-WARP-42", Detection::ONE_D},
      {BARCODE_EANX, "401234567890", Detection::ONE_D},
      {BARCODE_QRCODE, "https://example.com/warp", Detection::TWO_D},
      {BARCODE_DATAMATRIX, "DM 0123456789", Detection::TWO_D},
  };
  int read = 0;
  for (const Symbol& symbol : symbols) {
    ZintOptions options;
    options.module_size = 3;
    options.quiet_zone_modules = 0;
    options.bar_height_modules = 20;
    auto code = RenderZint(symbol.symbology, symbol.data, options);
    ASSERT_TRUE(code.ok()) << symbol.data;
    const int x0 = 60;
    const int y0 = 50;
    const GrayImage flat =
        Pad(*code, code->width + 2 * x0, code->height + 2 * y0, x0, y0, 235);
    for (const float degrees : {0.0f, 14.0f, -27.0f}) {
      SCOPED_TRACE(symbol.data + " at " + std::to_string(degrees) + " degrees");
      const GrayImage page = Rotate(flat, degrees);
      // The code's corners, carried through the same rotation.
      const float radians = degrees * static_cast<float>(M_PI) / 180;
      const float c = std::cos(radians);
      const float s = std::sin(radians);
      const auto turn = [&](float x, float y) {
        const float dx = x - flat.width / 2.0f;
        const float dy = y - flat.height / 2.0f;
        return Point{c * dx - s * dy + page.width / 2.0f,
                     s * dx + c * dy + page.height / 2.0f};
      };
      const float x1 = static_cast<float>(x0 + code->width);
      const float y1 = static_cast<float>(y0 + code->height);
      Detection detection;
      detection.keypoints = {
          {turn(x0, y0), turn(x1, y0), turn(x1, y1), turn(x0, y1)}};
      detection.barcode_type = symbol.type;
      detection.SortKeypoints();
      detection.UpdateBoundingBox();
      const std::string scalar = ReadAffineCrop(page, detection, false);
      const std::string fast = ReadAffineCrop(page, detection, true);
      EXPECT_EQ(fast, scalar);
      if (!fast.empty()) {
        ++read;
        EXPECT_NE(fast.find(symbol.data.substr(0, 6)), std::string::npos) << fast;
      }
    }
  }
  // Both warps actually read codes, not merely agree on failing.
  EXPECT_GE(read, 10);
}

TEST(FastWarpRecognitionTest, FastWarpFailsCleanlyOnUnusableImages) {
  const GrayImage source(10, 10, 100);
  std::vector<uint8_t> pixels(6 * 4, 7);
  Luminance destination(pixels.data(), 6, 4);
  const AffineMatrix shift = {1, 0, 2.5f, 0, 1, 1.5f};
  EXPECT_TRUE(Warp(source.view(), shift, true, &destination));
  for (const uint8_t p : pixels) EXPECT_EQ(p, 100);

  // A view without pixels is refused, not mistaken for a shape query.
  Luminance empty_source = source.view();
  empty_source.data = nullptr;
  EXPECT_FALSE(Warp(empty_source, shift, true, &destination));
  Luminance no_width = source.view();
  no_width.width = 0;
  EXPECT_FALSE(Warp(no_width, shift, true, &destination));
}

}  // namespace
}  // namespace pelindor::deep_learning
