#include "pelindor/deep_learning/mobile/barcode_recognizer.h"

#include <zint.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::ZintOptions;
using ::testing::Contains;
using ::testing::Not;

GrayImage Render(int symbology, const std::string& data, float module_size) {
  ZintOptions options;
  options.module_size = module_size;
  options.quiet_zone_modules = 6;
  options.bar_height_modules = 20;
  auto image = RenderZint(symbology, data, options);
  EXPECT_TRUE(image.ok()) << data;
  return image.ok() ? *image : GrayImage(60, 60);
}

struct Trace {
  std::vector<Barcode> barcodes;
  std::vector<std::string> scopes;
  std::vector<std::string> events;
};

Trace Recognize(const Luminance& luminance, const RecognitionOptions& options,
              std::array<float, 8>* corners = nullptr) {
  Context context(std::make_unique<RealTracer>());
  Trace run;
  BarcodeRecognizer().Recognize(context, luminance, options, corners, &run.barcodes);
  for (const LatencyEntry& entry : context.tracer->GetLatencyLogs()) {
    run.scopes.push_back(entry.name);
  }
  for (const std::string& event : context.tracer->GetEvents()) run.events.push_back(event);
  return run;
}

int Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

TEST(BarcodeRecognizerTest, MinimumDimension) {
  EXPECT_EQ(BarcodeRecognizer::GetMinimumDimension(), 40);
}

TEST(BarcodeRecognizerTest, ReadsACropInOnePassWithOrderedCorners) {
  const GrayImage crop = Render(BARCODE_CODE128, "CROP-1", 3);
  const Trace run = Recognize(crop.view(), RecognitionOptions());
  ASSERT_EQ(run.barcodes.size(), 1u);
  const Barcode& barcode = run.barcodes[0];
  EXPECT_EQ(barcode.format, CODE_128);
  EXPECT_EQ(barcode.raw_value, "CROP-1");
  EXPECT_EQ(barcode.value_format, kTextValue);
  const auto& c = barcode.corner_point;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_LT(c[0].x, c[1].x);
  EXPECT_LT(c[0].y, c[3].y);
  EXPECT_LT(c[1].y, c[2].y);
  EXPECT_LT(c[3].x, c[2].x);
  EXPECT_EQ(Count(run.scopes, "BarcodeRecognizer_Recognize"), 1);
  EXPECT_EQ(Count(run.scopes, "LocalBlockBinarizer_BinarizeAndDecode"), 1);
  EXPECT_EQ(Count(run.scopes, "GrayBuffer_Resize"), 0);
  EXPECT_THAT(run.events, Contains("decoded_at_scale:1.000000"));
  EXPECT_THAT(run.events, Contains("decoded_by_binarizer:local_block"));
}

TEST(BarcodeRecognizerTest, ScaleSetSkipsBadAndSmallScales) {
  const GrayImage blank(100, 60, 200);
  RecognitionOptions options;
  options.multi_scale_decoding_options.extra_scales = {
      2, 0.5f, -1, 0, 2, std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::infinity(), 1e30f, 1e5f};
  options.multi_scale_decoding_options.skip_processing_if_barcode_found = false;
  const Trace run = Recognize(blank.view(), options);
  EXPECT_TRUE(run.barcodes.empty());
  // Scales 1 and 2 run; 0.5 gives a 30-pixel side, 1e5 and larger are too
  // large to make, the rest are not positive or not finite.
  EXPECT_EQ(Count(run.scopes, "LocalBlockBinarizer_BinarizeAndDecode"), 2);
  EXPECT_EQ(Count(run.scopes, "GrayBuffer_Resize"), 1);

  // A minimum below 40 does not lower the threshold.
  options.multi_scale_decoding_options.extra_scales = {0.5f};
  options.multi_scale_decoding_options.minimum_detected_dimension = 10;
  EXPECT_EQ(Count(Recognize(blank.view(), options).scopes, "GrayBuffer_Resize"), 0);
}

TEST(BarcodeRecognizerTest, SmallerScaleFoundFirstStopsAndCornersComeBack) {
  const GrayImage crop = Render(BARCODE_CODE128, "SCALED", 6);
  const Trace full = Recognize(crop.view(), RecognitionOptions());
  ASSERT_EQ(full.barcodes.size(), 1u);

  RecognitionOptions options;
  options.multi_scale_decoding_options.extra_scales = {0.5f};
  const Trace run = Recognize(crop.view(), options);
  ASSERT_EQ(run.barcodes.size(), 1u);
  EXPECT_EQ(run.barcodes[0].raw_value, "SCALED");
  EXPECT_THAT(run.events, Contains("decoded_at_scale:0.500000"));
  EXPECT_THAT(run.events, Not(Contains("decoded_at_scale:1.000000")));
  EXPECT_EQ(Count(run.scopes, "LocalBlockBinarizer_BinarizeAndDecode"), 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(run.barcodes[0].corner_point[i].x, full.barcodes[0].corner_point[i].x, 6);
    EXPECT_NEAR(run.barcodes[0].corner_point[i].y, full.barcodes[0].corner_point[i].y, 6);
  }

  // Without stopping, both scales report.
  options.multi_scale_decoding_options.skip_processing_if_barcode_found = false;
  EXPECT_EQ(Recognize(crop.view(), options).barcodes.size(), 2u);
}

// The detection's corners go with the crop into a scaled pass.
TEST(BarcodeRecognizerTest, ScaledPassReadsAQrCodeWithCorners) {
  const GrayImage crop = Render(BARCODE_QRCODE, "scaled corners", 8);
  const float q = 6 * 8;
  const float far = static_cast<float>(crop.width) - q;
  std::array<float, 8> corners = {q, q, far, q, far, far, q, far};
  RecognitionOptions options;
  options.barcode_formats = QR_CODE;
  options.multi_scale_decoding_options.extra_scales = {0.5f};
  const Trace trace = Recognize(crop.view(), options, &corners);
  ASSERT_EQ(trace.barcodes.size(), 1u);
  EXPECT_EQ(trace.barcodes[0].raw_value, "scaled corners");
  EXPECT_THAT(trace.events, Contains("decoded_at_scale:0.500000"));
  // Corners in crop pixels, near the symbol's.
  EXPECT_NEAR(trace.barcodes[0].corner_point[0].x, q, 8);
  EXPECT_NEAR(trace.barcodes[0].corner_point[2].x, far, 8);
  // The caller's corners are left as they were.
  EXPECT_EQ(corners[2], far);
}

TEST(BarcodeRecognizerTest, FormatMaskSelectsTheReaders) {
  const GrayImage blank(120, 120, 200);
  struct Case {
    int mask;
    std::vector<std::string> run;
    std::vector<std::string> not_run;
  };
  const std::vector<Case> cases = {
      {0,
       {"QrcodeReader_Decode", "OnedReader_Decode", "DataMatrixReader_Decode",
        "Pdf417Reader_Decode", "AztecReader_Decode"},
       {"DOVRACodeReader_Decode"}},
      {QR_CODE,
       {"QrcodeReader_Decode"},
       {"OnedReader_Decode", "DataMatrixReader_Decode", "Pdf417Reader_Decode",
        "AztecReader_Decode"}},
      {EAN_13 | AZTEC, {"OnedReader_Decode", "AztecReader_Decode"}, {"QrcodeReader_Decode"}},
      {DOVRA_CODE,
       {"DOVRACodeReader_Decode"},
       {"QrcodeReader_Decode", "OnedReader_Decode", "DataMatrixReader_Decode",
        "Pdf417Reader_Decode", "AztecReader_Decode"}},
  };
  for (const Case& c : cases) {
    RecognitionOptions options;
    options.barcode_formats = c.mask;
    const Trace run = Recognize(blank.view(), options);
    for (const std::string& scope : c.run) {
      EXPECT_EQ(Count(run.scopes, scope), 2) << std::hex << c.mask << " " << scope;
    }
    for (const std::string& scope : c.not_run) {
      EXPECT_EQ(Count(run.scopes, scope), 0) << std::hex << c.mask << " " << scope;
    }
  }
}

TEST(BarcodeRecognizerTest, FoundSymbolClosesTheRestOfTheChain) {
  const GrayImage crop = Render(BARCODE_CODE128, "CLOSES", 3);
  const Trace run = Recognize(crop.view(), RecognitionOptions());
  ASSERT_EQ(run.barcodes.size(), 1u);
  // The local-block pass found it with the line readers: the readers after
  // them did not run there, and the line pass runs the line readers alone.
  EXPECT_EQ(Count(run.scopes, "OnedReader_Decode"), 2);
  EXPECT_EQ(Count(run.scopes, "QrcodeReader_Decode"), 1);
  EXPECT_EQ(Count(run.scopes, "DataMatrixReader_Decode"), 0);
  EXPECT_EQ(Count(run.scopes, "Pdf417Reader_Decode"), 0);
  EXPECT_EQ(Count(run.scopes, "AztecReader_Decode"), 0);
  EXPECT_THAT(run.events, Not(Contains("decoded_by_binarizer:one_d")));
}

// A two-dimensional symbol read in the local-block pass ends the crop's
// work there; bars read there still get the line pass, whose scan lines add
// their votes to the same result.
TEST(BarcodeRecognizerTest, LinePassRunsUnlessTheFirstPassReadATwoDimensionalSymbol) {
  struct Case {
    int symbology;
    float module_size;
    int line_passes;
  };
  const Case cases[] = {
      {BARCODE_QRCODE, 4, 0},   {BARCODE_DATAMATRIX, 4, 0}, {BARCODE_AZTEC, 4, 0},
      {BARCODE_CODE128, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbology);
    const GrayImage crop = Render(c.symbology, "PASSES-7", c.module_size);
    const Trace run = Recognize(crop.view(), RecognitionOptions());
    ASSERT_EQ(run.barcodes.size(), 1u);
    EXPECT_EQ(run.barcodes[0].raw_value, "PASSES-7");
    EXPECT_EQ(Count(run.scopes, "OnedBinarizer_BinarizeAndDecode"), c.line_passes);
  }
  // Nothing read: both passes run.
  const GrayImage blank(120, 120, 200);
  EXPECT_EQ(Count(Recognize(blank.view(), RecognitionOptions()).scopes,
                  "OnedBinarizer_BinarizeAndDecode"),
            1);
}

// A detection on a page, cropped by each crop kind, read, and its corners
// mapped back onto the page.
TEST(BarcodeRecognizerTest, CropsOfADetectionReadBackInPageCoordinates) {
  ZintOptions options;
  options.module_size = 3;
  options.quiet_zone_modules = 0;
  options.bar_height_modules = 20;
  auto code = RenderZint(BARCODE_CODE128, "ON-PAGE", options);
  ASSERT_TRUE(code.ok());
  const int x0 = 120;
  const int y0 = 90;
  const GrayImage page = ::pelindor::testing::Pad(*code, 640, 400, x0, y0, 235);
  const float x1 = static_cast<float>(x0 + code->width);
  const float y1 = static_cast<float>(y0 + code->height);
  Detection detection;
  detection.keypoints = {{{x0 - 0.f, y0 - 0.f}, {x1, y0 - 0.f}, {x1, y1}, {x0 - 0.f, y1}}};
  detection.barcode_type = Detection::ONE_D;
  detection.SortKeypoints();
  detection.UpdateBoundingBox();
  for (const TransformType type : {BBOX, AFFINE, PERSPECTIVE}) {
    SCOPED_TRACE(GetTransformTypeString(type));
    CropBarcodeInput input;
    input.luminance = page.view();
    input.detection = detection;
    input.transform_type = type;
    input.margin_x = input.margin_y = 0.2f;
    CropBarcodeOutput crop;
    ASSERT_TRUE(CropBarcode::Crop(RecognitionOptions(), input,
                                  BarcodeRecognizer::GetMinimumDimension(), &crop));
    const Luminance crop_view(crop.pixels.data(), crop.width, crop.height);
    std::array<float, 8> corners = crop.quad;
    Trace trace = Recognize(crop_view, RecognitionOptions(), type == BBOX ? nullptr : &corners);
    ASSERT_EQ(trace.barcodes.size(), 1u);
    Barcode& barcode = trace.barcodes[0];
    EXPECT_EQ(barcode.raw_value, "ON-PAGE");
    ASSERT_TRUE(TransformBarcode(crop.crop_to_image, &barcode));
    const auto& c = barcode.corner_point;
    // The scan lines run inside the bars, so the corners lie within the
    // symbol, near its left and right edges.
    EXPECT_NEAR(c[0].x, x0, 12);
    EXPECT_NEAR(c[1].x, x1, 12);
    for (const pelindor::Point& corner : c) {
      EXPECT_GE(corner.y, y0 - 4);
      EXPECT_LE(corner.y, y1 + 4);
    }
  }
}

// Code 128 at 1.4 px a module, as a camera samples it: whole-pixel edges put
// neighbouring patterns within tolerance on every line alike, and the check
// character passes by chance ("4;q*IW:#UzP"). Magnified, the crop reads the
// printed text over it on more lines, and the misread is dropped; a fine
// read that the magnified crop confirms stays.
TEST(BarcodeRecognizerTest, FineLinearReadContradictedWhenMagnifiedIsDropped) {
  const auto fine = [](const std::string& data) {
    ZintOptions options;
    options.module_size = 4;
    options.quiet_zone_modules = 10;
    options.bar_height_modules = 20;
    const auto code = RenderZint(BARCODE_CODE128, data, options);
    EXPECT_TRUE(code.ok()) << data;
    if (!code.ok()) return GrayImage(60, 60);
    return ::pelindor::testing::AddNoise(
        ::pelindor::testing::Scale(::pelindor::testing::Rotate(*code, 1.5f), 1.4f / 4), 4, 1363);
  };
  const struct {
    std::string data;
    std::vector<std::string> texts;
  } cases[] = {
      {"4;q*IW:#U2P", {}},
      {"PART-7781-B", {"PART-7781-B"}},
      {"Fine-0042", {"Fine-0042"}},
      {"x7#Lq2", {"x7#Lq2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const Barcode& barcode : Recognize(fine(c.data).view(), RecognitionOptions()).barcodes) {
      texts.push_back(barcode.raw_value);
    }
    EXPECT_EQ(texts, c.texts) << c.data;
  }
}

TEST(BarcodeRecognizerTest, TinyCropsAreReadWithoutFailing) {
  const GrayImage thin(30, 200, 200);
  EXPECT_TRUE(Recognize(thin.view(), RecognitionOptions()).barcodes.empty());
  const GrayImage sliver(2, 2, 0);
  EXPECT_TRUE(Recognize(sliver.view(), RecognitionOptions()).barcodes.empty());
}

// Reads of one crop for other formats, in the order the rescue and the
// last attempts make them, give with the crop's kept binary images what
// fresh binarizations give, and the images are made once per binarizer and
// set of rotated rows.
TEST(BarcodeRecognizerTest, KeptBinaryImagesReadAsFreshOnes) {
  const GrayImage code128 = Render(BARCODE_CODE128, "PART-7781-B", 2);
  const GrayImage pdf417 = Render(BARCODE_PDF417, "Lot 2026-12 / 7781", 2);
  const GrayImage qr = Render(BARCODE_QRCODE, "https://example.com/7781", 3);
  const int masks[] = {CODE_128 | EAN_13, QR_CODE | DATA_MATRIX | AZTEC, PDF417, CODE_128,
                       0, QR_CODE | DATA_MATRIX | AZTEC | PDF417};
  size_t reads = 0;
  for (const GrayImage* image : {&code128, &pdf417, &qr}) {
    const Context context;
    // The recognizer lends the kept images: it outlives them.
    const BarcodeRecognizer recognizer;
    CropBinarizations binarized;
    for (const int mask : masks) {
      SCOPED_TRACE(::testing::Message() << image->width << "x" << image->height << " mask "
                                        << mask);
      RecognitionOptions options;
      options.barcode_formats = mask;
      std::vector<Barcode> fresh;
      recognizer.Recognize(context, image->view(), options, nullptr, &fresh);
      std::vector<Barcode> kept;
      recognizer.Recognize(context, image->view(), options, nullptr, &kept, &binarized);
      ASSERT_EQ(kept.size(), fresh.size());
      reads += kept.size();
      for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].raw_value, fresh[i].raw_value);
        EXPECT_EQ(kept[i].format, fresh[i].format);
        EXPECT_EQ(kept[i].corner_point, fresh[i].corner_point);
      }
    }
  }
  // Each symbol is read under each mask that asks for it.
  EXPECT_EQ(reads, 9u);

  using Binarizer = CropBinarizations::Binarizer;
  using RotatedRows = CropBinarizations::RotatedRows;
  BwImagePool pool;
  CropBinarizations binarized;
  const Luminance crop = code128.view();
  BwImage* every_fourth =
      binarized.Get(crop, Binarizer::kLine, RotatedRows::kEveryFourth, pool);
  ASSERT_NE(every_fourth, nullptr);
  EXPECT_EQ(binarized.Get(crop, Binarizer::kLine, RotatedRows::kEveryFourth, pool), every_fourth);
  // A read that stays in the normal view takes any image of its binarizer.
  EXPECT_EQ(binarized.Get(crop, Binarizer::kLine, RotatedRows::kNone, pool), every_fourth);
  // Other rotated rows, or the other binarizer, need images of their own.
  BwImage* all = binarized.Get(crop, Binarizer::kLine, RotatedRows::kAll, pool);
  ASSERT_NE(all, nullptr);
  EXPECT_NE(all, every_fourth);
  BwImage* local_block = binarized.Get(crop, Binarizer::kLocalBlock, RotatedRows::kNone, pool);
  ASSERT_NE(local_block, nullptr);
  EXPECT_NE(local_block, every_fourth);
  EXPECT_NE(local_block, all);
  // Every fourth column's rotated row is built, and only those, as a fresh
  // image's.
  every_fourth->set_rotated(true);
  for (int column = 0; column < every_fourth->height(); ++column) {
    EXPECT_EQ(every_fourth->GetRleRow(column).index >= 0, column % 4 == 0) << column;
  }
  every_fourth->set_rotated(false);
}

}  // namespace
}  // namespace pelindor::deep_learning
