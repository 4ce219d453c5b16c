#include "pelindor/deep_learning/mobile/foreshortened_crop.h"

#include <zint.h>

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::Foreshortened;
using ::pelindor::testing::GrayImage;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::Transposed;

// The whole of `image` as a crop of itself, its quad the drawn label's
// `margin` pixels in from each side.
CropBarcodeOutput WholeImageCrop(const GrayImage& image, float margin) {
  CropBarcodeOutput crop;
  crop.width = image.width;
  crop.height = image.height;
  crop.pixels.assign(image.pixels.begin(), image.pixels.end());
  crop.crop_to_image.Initialize(1, 0, 0, 0, 1, 0, 0, 0, 1);
  const float right = image.width - margin;
  const float bottom = image.height - margin;
  crop.quad = {margin, margin, right, margin, right, bottom, margin, bottom};
  return crop;
}

// The texts the linear readers read along the rows of `image`.
std::vector<std::string> RowTexts(const Luminance& image) {
  const BarcodeRecognizer recognizer;
  RecognitionOptions options;
  options.barcode_formats = kOnedFormats;
  std::vector<Barcode> barcodes;
  recognizer.RecognizeLinearRowsUnderBothBinarizers(Context(), image, options, &barcodes);
  std::vector<std::string> texts;
  for (const Barcode& barcode : barcodes) texts.push_back(barcode.raw_value);
  return texts;
}

// Linear symbols seen steeply, their modules shrinking four to five times
// from one end to the other (either end turned away; along the rows or,
// transposed, the columns): the estimate finds the direction and the
// foreshortening, and the row readers, which read nothing on the symbol as
// seen, read the evened crop.
TEST(ForeshortenedCropTest, EvensOutLinearSymbolsSeenSteeply) {
  const struct {
    const char* name;
    int symbology;
    const char* data;
    float ratio;
    bool transposed;
  } cases[] = {
      {"Code 128", BARCODE_CODE128, "STEEP-128-VIEW", 4.5f, false},
      {"Code 128 far left", BARCODE_CODE128, "STEEP-128-VIEW", 1 / 4.5f, false},
      {"Code 39 columns", BARCODE_CODE39, "STEEP39", 4, true},
      {"EAN-13", BARCODE_EANX, "4006381333931", 1 / 5.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rendered = RenderZint(c.symbology, c.data,
                               {.module_size = 1, .quiet_zone_modules = 10,
                                .bar_height_modules = 30});
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    GrayImage seen = Foreshortened(*rendered, 5, c.ratio);
    if (c.transposed) seen = Transposed(seen);
    ASSERT_TRUE(RowTexts(c.transposed ? Transposed(seen).view() : seen.view()).empty());

    const CropBarcodeOutput crop = WholeImageCrop(seen, 16);
    Foreshortening foreshortening;
    ASSERT_TRUE(EstimateForeshortening(seen.view(), crop, &foreshortening));
    EXPECT_EQ(foreshortening.along_columns, c.transposed);
    const float truth = c.ratio > 1 ? c.ratio : 1 / c.ratio;
    EXPECT_NEAR(std::log(foreshortening.ratio), std::log(truth), std::log(1.3f));

    CropBarcodeOutput evened;
    ASSERT_TRUE(EvenedCrop(seen.view(), crop, foreshortening, 10, 4e6, &evened));
    const std::vector<std::string> texts =
        RowTexts(Luminance(evened.pixels.data(), evened.width, evened.height));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], c.data);
  }
}

// A symbol seen face on shows no foreshortening worth evening out, and
// texture without bars none at all.
TEST(ForeshortenedCropTest, FindsNoneFaceOnOrWithoutBars) {
  auto rendered = RenderZint(BARCODE_CODE128, "FACE ON",
                             {.module_size = 3, .quiet_zone_modules = 10,
                              .bar_height_modules = 20});
  ASSERT_TRUE(rendered.ok()) << rendered.status();
  Foreshortening foreshortening;
  const CropBarcodeOutput crop = WholeImageCrop(*rendered, 0);
  ASSERT_TRUE(EstimateForeshortening(rendered->view(), crop, &foreshortening));
  EXPECT_LT(foreshortening.ratio, 1.2f);

  GrayImage blank(300, 120, 200);
  for (int x = 100; x < 200; ++x) {
    for (int y = 0; y < blank.height; ++y) blank.at(x, y) = 60;
  }
  EXPECT_FALSE(EstimateForeshortening(blank.view(), WholeImageCrop(blank, 0), &foreshortening));
}

}  // namespace
}  // namespace pelindor::deep_learning
