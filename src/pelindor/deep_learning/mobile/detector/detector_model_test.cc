// The embedded detector model against the contract the client relies on.
#include "pelindor/deep_learning/mobile/detector/detector_model.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/testing/zint_render.h"
#include "tflite/schema/model_generated.h"
#include "zint.h"

namespace pelindor::deep_learning {
namespace {

using ::pelindor::testing::GrayImage;
using ::pelindor::testing::AddNoise;
using ::pelindor::testing::Pad;
using ::pelindor::testing::RenderZint;
using ::pelindor::testing::Rotate;
using ::pelindor::testing::Rotate90;
using ::pelindor::testing::ZintOptions;

TEST(EmbeddedDetectorModelTest, TableHoldsOneModelAndATerminator) {
  ASSERT_EQ(barcode_ssd_mobilenet_v1_dmp25_quant_embed_size(), 1u);
  const EmbeddedFile* toc = barcode_ssd_mobilenet_v1_dmp25_quant_embed_create();
  EXPECT_STREQ(toc[0].name, "barcode_ssd_mobilenet_v1_dmp25_quant.tflite");
  ASSERT_GT(toc[0].size, 8u);
  EXPECT_EQ(std::string(toc[0].data + 4, 4), "TFL3");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(toc[0].data) % 4, 0u);
  const unsigned char no_digest[16] = {};
  EXPECT_NE(std::memcmp(toc[0].md5, no_digest, 16), 0);
  EXPECT_EQ(toc[1].name, nullptr);
  EXPECT_EQ(toc[1].data, nullptr);
  EXPECT_EQ(toc[1].size, 0u);

  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  EXPECT_EQ(options.model_buffer(), std::string(toc[0].data, toc[0].size));
  EXPECT_EQ(options.anchor_layers().anchor_layer_size(), 6);
}

TEST(EmbeddedDetectorModelTest, ClientRunsOnTheEmbeddedBytesInPlace) {
  const EmbeddedFile* toc = barcode_ssd_mobilenet_v1_dmp25_quant_embed_create();
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  EXPECT_EQ(options.model_buffer().data(), toc[0].data);
  EXPECT_TRUE(options.model_buffer_is_view());
  // The client takes the options over by swapping: the model is still the
  // one in constant data, not a copy.
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  EXPECT_EQ((*created)->options().model_buffer().data(), toc[0].data);
  EXPECT_EQ((*created)->options().model_buffer().size(), toc[0].size);
}

TEST(EmbeddedDetectorModelTest, MeetsTheClientContractAtSeveralInputSizes) {
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  // The default client builds its interpreter with the reduced resolver.
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  BarcodeDetectorClient& client = **created;
  tflite::Interpreter* interpreter = client.interpreter();
  // The network's own layers, and the class branches grafted in front of
  // the class projections (a convolution joined to the features they read).
  for (size_t i = 0; i < interpreter->nodes_size(); ++i) {
    const TfLiteRegistration& registration = interpreter->node_and_registration(i)->second;
    EXPECT_TRUE(registration.builtin_code == tflite::BuiltinOperator_CONV_2D ||
                registration.builtin_code == tflite::BuiltinOperator_DEPTHWISE_CONV_2D ||
                registration.builtin_code == tflite::BuiltinOperator_PAD ||
                registration.builtin_code == tflite::BuiltinOperator_CONCATENATION)
        << "node " << i << " runs operator " << registration.builtin_code;
    EXPECT_EQ(registration.version, 1) << "node " << i;
  }
  ASSERT_EQ(interpreter->inputs().size(), 1u);
  EXPECT_STREQ(interpreter->GetInputName(0), "normalized_input_image_tensor");
  const TfLiteTensor* input = interpreter->input_tensor(0);
  EXPECT_EQ(input->type, kTfLiteUInt8);
  ASSERT_EQ(input->dims->size, 4);
  EXPECT_EQ(input->dims->data[1], 320);
  EXPECT_EQ(input->dims->data[2], 320);
  EXPECT_EQ(input->dims->data[3], 1);
  ASSERT_EQ(interpreter->outputs().size(), 12u);

  const int anchors[] = {5, 7, 7, 7, 5, 5};
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{320, 320}, Size{320, 240}, Size{240, 320}, Size{160, 96},
                          Size{33, 17}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ASSERT_TRUE(client.SetInputDims(size.width, size.height).ok());
    int total = 0;
    for (int k = 0; k < 6; ++k) {
      const int stride = 16 << k;
      const int rows = (size.height + stride - 1) / stride;
      const int columns = (size.width + stride - 1) / stride;
      for (const int o : {2 * k, 2 * k + 1}) {
        const TfLiteTensor* output = client.interpreter()->output_tensor(o);
        EXPECT_EQ(output->type, kTfLiteUInt8);
        EXPECT_GT(output->params.scale, 0);
        ASSERT_EQ(output->dims->size, 4);
        EXPECT_EQ(output->dims->data[1], rows) << "output " << o;
        EXPECT_EQ(output->dims->data[2], columns) << "output " << o;
        EXPECT_EQ(output->dims->data[3], anchors[k] * (o % 2 == 0 ? 12 : 3)) << "output " << o;
      }
      EXPECT_EQ(client.output_scores_sizes()[k], rows * columns * anchors[k]);
      total += rows * columns * anchors[k];
    }
    if (size.width == 320 && size.height == 320) {
      EXPECT_EQ(total, 2963);
    }
    EXPECT_FALSE(client.scores_without_background());
    std::memset(client.input_tensor(), 128, static_cast<size_t>(size.width) * size.height);
    ASSERT_TRUE(client.Inference().ok());
    DetectorResult result;
    EXPECT_TRUE(client.DecodeThresholdedBarcodes(&result, 1.0f).ok());
  }
}

// A Data Matrix rectangle eight modules high and eighty long standing on
// end, as a photo cropped around it: its modules run in long even rows like
// a linear symbol's bars, and only its finder edges and the checkered rows
// tell it from one. The two-dimensional readers only get it when the
// detector classes it two-dimensional.
TEST(EmbeddedDetectorModelTest, ClassesAThinUprightDataMatrixRectangleTwoDimensional) {
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  for (const float module : {2.0f, 3.0f, 4.0f}) {
    SCOPED_TRACE("module " + std::to_string(module));
    ZintOptions zint;
    zint.module_size = module;
    zint.quiet_zone_modules = 2;
    zint.option_2 = 33;  // 8 x 80, one of the extended rectangles
    zint.option_3 = DM_DMRE;
    absl::StatusOr<GrayImage> rendered = RenderZint(BARCODE_DATAMATRIX, "12", zint);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage upright = Rotate90(*rendered);
    ASSERT_GT(upright.height, 4 * upright.width);
    const int margin = upright.height / 5;
    const GrayImage photo =
        Pad(upright, upright.width + 2 * margin, upright.height + 2 * margin, margin, margin);
    DetectorResult result;
    ASSERT_TRUE((*created)
                    ->Detect(photo.pixels.data(), photo.width, photo.height, RecognitionOptions(),
                             &result)
                    .ok());
    ASSERT_FALSE(result.detections.empty());
    for (const Detection& detection : result.detections) {
      EXPECT_EQ(detection.barcode_type, Detection::TWO_D) << "logit " << detection.raw_score;
    }
  }
}

// The best class the detections covering the image's centre give.
Detection::BarcodeType ClassAtCentre(const DetectorResult& result, float x, float y) {
  const Detection* best = nullptr;
  for (const Detection& d : result.detections) {
    const BoundingBox& box = d.bounding_box;
    if (box.xmin <= x && x <= box.xmax && box.ymin <= y && y <= box.ymax &&
        (best == nullptr || d.raw_score > best->raw_score)) {
      best = &d;
    }
  }
  return best == nullptr ? Detection::DOVRA : best->barcode_type;
}

struct ThinSymbol {
  std::string name;
  int symbology;
  int option_2;
  int option_3;
  float module;
  float bar_height;
  bool turned;
  Detection::BarcodeType expected;
};

// `symbol` rendered with `text` (turned a quarter where asked), two modules
// of quiet zone round it.
absl::StatusOr<GrayImage> RenderThin(const ThinSymbol& symbol, const std::string& text) {
  ZintOptions zint;
  zint.module_size = symbol.module;
  zint.quiet_zone_modules = 2;
  zint.bar_height_modules = symbol.bar_height;
  zint.option_2 = symbol.option_2;
  zint.option_3 = symbol.option_3;
  absl::StatusOr<GrayImage> rendered = RenderZint(symbol.symbology, text, zint);
  if (!rendered.ok() || !symbol.turned) return rendered;
  return Rotate90(*rendered);
}

// `shown` in the middle of a light, noisy 1920x1080 camera frame.
GrayImage InNoisyFrame(const GrayImage& shown) {
  return AddNoise(
      Pad(shown, 1920, 1080, (1920 - shown.width) / 2, (1080 - shown.height) / 2, 200), 6, 7);
}

// The symbol at `image`'s centre is classed one-dimensional by the base pass
// alone (the longer side fitted to the input) and `expected` by Detect,
// which looks again at thin detections.
void ExpectClassedAfterTheCloserLook(BarcodeDetectorClient& client, const GrayImage& image,
                                     Detection::BarcodeType expected) {
  const float cx = image.width / 2.0f;
  const float cy = image.height / 2.0f;
  DetectorResult base;
  ASSERT_TRUE(client
                  .DetectBarcodes(image.pixels.data(), image.width, image.height, image.width,
                                  320.0f / std::max(image.width, image.height), &base)
                  .ok());
  EXPECT_EQ(ClassAtCentre(base, cx, cy), Detection::ONE_D) << "the base pass alone";
  DetectorResult result;
  ASSERT_TRUE(
      client.Detect(image.pixels.data(), image.width, image.height, RecognitionOptions(), &result)
          .ok());
  EXPECT_EQ(ClassAtCentre(result, cx, cy), expected);
}

// A thin symbol in a camera frame at six or eight frame pixels a module:
// the base pass sees a Data Matrix rectangle of eight to sixteen rows at
// about one input pixel a module and classes it one-dimensional; the closer
// look at the thin detection sees it two-dimensional. A linear symbol as
// thin, with bars twelve to twenty modules tall, stays one-dimensional.
TEST(EmbeddedDetectorModelTest, ACloserLookClassesThinRectanglesInFramesTwoDimensional) {
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  BarcodeDetectorClient& client = **created;
  const std::vector<ThinSymbol> symbols = {
      {"Data Matrix 8 x 32", BARCODE_DATAMATRIX, 26, 0, 8, 8, false, Detection::TWO_D},
      {"Data Matrix 8 x 48 upright", BARCODE_DATAMATRIX, 31, DM_DMRE, 6, 8, true, Detection::TWO_D},
      {"Data Matrix 16 x 64", BARCODE_DATAMATRIX, 39, DM_DMRE, 6, 8, false, Detection::TWO_D},
      {"Code 39", BARCODE_CODE39, 0, 0, 4, 20, false, Detection::ONE_D},
      {"Code 128", BARCODE_CODE128, 0, 0, 8, 12, false, Detection::ONE_D},
  };
  for (const ThinSymbol& symbol : symbols) {
    SCOPED_TRACE(symbol.name);
    absl::StatusOr<GrayImage> rendered = RenderThin(symbol, "12345678");
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage& shown = *rendered;
    ExpectClassedAfterTheCloserLook(client, InNoisyFrame(shown), symbol.expected);
  }
}

// The thinnest Data Matrix rectangles, eight rows of 96 to 144 columns, in a
// photo cropped around them (a margin of a quarter of their length): the
// base pass classes them one-dimensional, and the closer look sees most as
// two or three two-dimensional parts along their length, none of them
// whole; the parts stand for the symbol together. Linear symbols as thin,
// their bars twelve modules tall, stay one-dimensional.
TEST(EmbeddedDetectorModelTest, TheThinnestRectanglesSeenInPartsAreClassedTwoDimensional) {
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  BarcodeDetectorClient& client = **created;
  const std::vector<ThinSymbol> symbols = {
      {"Data Matrix 8 x 96 at 2 pixels, upright", BARCODE_DATAMATRIX, 34, DM_DMRE, 2, 0, true,
       Detection::TWO_D},
      {"Data Matrix 8 x 120 at 2 pixels", BARCODE_DATAMATRIX, 35, DM_DMRE, 2, 0, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 120 at 2 pixels, upright", BARCODE_DATAMATRIX, 35, DM_DMRE, 2, 0, true,
       Detection::TWO_D},
      {"Data Matrix 8 x 120 at 4 pixels", BARCODE_DATAMATRIX, 35, DM_DMRE, 4, 0, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 120 at 4 pixels, upright", BARCODE_DATAMATRIX, 35, DM_DMRE, 4, 0, true,
       Detection::TWO_D},
      {"Data Matrix 8 x 144 at 2 pixels", BARCODE_DATAMATRIX, 36, DM_DMRE, 2, 0, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 144 at 2 pixels, upright", BARCODE_DATAMATRIX, 36, DM_DMRE, 2, 0, true,
       Detection::TWO_D},
      {"Code 128 at 2 pixels", BARCODE_CODE128, 0, 0, 2, 12, false, Detection::ONE_D},
      {"Code 128 at 4 pixels, upright", BARCODE_CODE128, 0, 0, 4, 12, true, Detection::ONE_D},
      {"Code 39 at 3 pixels", BARCODE_CODE39, 0, 0, 3, 12, false, Detection::ONE_D},
  };
  for (const ThinSymbol& symbol : symbols) {
    SCOPED_TRACE(symbol.name);
    absl::StatusOr<GrayImage> rendered =
        RenderThin(symbol, symbol.symbology == BARCODE_DATAMATRIX ? "12" : "12345678");
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage& shown = *rendered;
    const int margin = std::max(shown.width, shown.height) / 4;
    const GrayImage photo =
        Pad(shown, shown.width + 2 * margin, shown.height + 2 * margin, margin, margin);
    ExpectClassedAfterTheCloserLook(client, photo, symbol.expected);
  }
}

// Data Matrix rectangles of twelve to twenty-six rows, one and a half to
// three times as long as wide, in a camera frame at five to eight frame pixels a module:
// about an input pixel a module at the base pass, which classes them
// one-dimensional; the closer look classes them two-dimensional. Linear
// symbols in the same frames stay one-dimensional.
TEST(EmbeddedDetectorModelTest, ACloserLookClassesShortRectanglesInFramesTwoDimensional) {
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  BarcodeDetectorClient& client = **created;
  const std::vector<ThinSymbol> symbols = {
      {"Data Matrix 12 x 26 upright", BARCODE_DATAMATRIX, 27, 0, 6, 8, true, Detection::TWO_D},
      {"Data Matrix 12 x 36", BARCODE_DATAMATRIX, 28, 0, 5, 8, false, Detection::TWO_D},
      {"Data Matrix 16 x 36", BARCODE_DATAMATRIX, 29, 0, 8, 8, false, Detection::TWO_D},
      {"Data Matrix 20 x 44 upright", BARCODE_DATAMATRIX, 41, DM_DMRE, 6, 8, true,
       Detection::TWO_D},
      {"Data Matrix 24 x 64", BARCODE_DATAMATRIX, 45, DM_DMRE, 6, 8, false, Detection::TWO_D},
      {"Data Matrix 12 x 26", BARCODE_DATAMATRIX, 27, 0, 6, 8, false, Detection::TWO_D},
      {"Data Matrix 26 x 48", BARCODE_DATAMATRIX, 47, DM_DMRE, 6, 8, false, Detection::TWO_D},
      {"Data Matrix 26 x 48 upright", BARCODE_DATAMATRIX, 47, DM_DMRE, 5, 8, true,
       Detection::TWO_D},
      {"Code 128", BARCODE_CODE128, 0, 0, 6, 20, false, Detection::ONE_D},
      {"Code 39 upright", BARCODE_CODE39, 0, 0, 6, 15, true, Detection::ONE_D},
      {"EAN-13", BARCODE_EANX, 0, 0, 6, 60, false, Detection::ONE_D},
  };
  for (const ThinSymbol& symbol : symbols) {
    SCOPED_TRACE(symbol.name);
    absl::StatusOr<GrayImage> rendered =
        RenderThin(symbol, symbol.symbology == BARCODE_EANX ? "400638133393" : "12345678");
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage& shown = *rendered;
    ExpectClassedAfterTheCloserLook(client, InNoisyFrame(shown), symbol.expected);
  }
}

struct TurnedSymbol {
  std::string name;
  int symbology;
  int option_2;
  float module;
  // Counter-clockwise, of a symbol lying along the image.
  float degrees;
  bool in_frame;
  Detection::BarcodeType expected;
};

// Long, thin Data Matrix rectangles (eight rows of 80 to 144 columns)
// turned or standing, cropped as a photo (a margin of a quarter of their
// length) or in a camera frame. The base pass classes them one-dimensional.
// Turned 15 or 20 degrees, the upright box around one holds two to three
// times its pixels and the look's budget would see it barely finer than
// the base pass, or not at all; the look along its own axes sees it
// two-dimensional. Where the look
// sees one end of it two-dimensional and the rest as bars, a look at the
// rest alone sees that two-dimensional too. Linear symbols as thin stay
// one-dimensional either way.
TEST(EmbeddedDetectorModelTest, TurnedRectanglesAndTheirUnseenStretchesAreClassedTwoDimensional) {
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  BarcodeDetectorClient& client = **created;
  const std::vector<TurnedSymbol> symbols = {
      {"Data Matrix 8 x 120 at 4 pixels, turned", BARCODE_DATAMATRIX, 35, 4, 20, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 144 at 4 pixels, turned", BARCODE_DATAMATRIX, 36, 4, 20, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 96 at 4 pixels, turned", BARCODE_DATAMATRIX, 34, 4, 20, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 96 at 4 pixels, turned the other way", BARCODE_DATAMATRIX, 34, 4, -20,
       false, Detection::TWO_D},
      {"Data Matrix 8 x 96 at 8 pixels, turned", BARCODE_DATAMATRIX, 34, 8, 20, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 80 at 4 pixels, turned", BARCODE_DATAMATRIX, 33, 4, 20, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 80 at 4 pixels, turned 15 degrees", BARCODE_DATAMATRIX, 33, 4, 15, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 120 at 3 pixels", BARCODE_DATAMATRIX, 35, 3, 0, false, Detection::TWO_D},
      {"Data Matrix 8 x 80 at 4 pixels, standing", BARCODE_DATAMATRIX, 33, 4, 90, false,
       Detection::TWO_D},
      {"Data Matrix 8 x 144 at 6 pixels in a frame", BARCODE_DATAMATRIX, 36, 6, 0, true,
       Detection::TWO_D},
      {"Code 128 at 2 pixels, turned", BARCODE_CODE128, 0, 2, 20, false, Detection::ONE_D},
      {"Code 128 at 4 pixels, turned", BARCODE_CODE128, 0, 4, -20, false, Detection::ONE_D},
      {"Code 39 at 3 pixels, turned", BARCODE_CODE39, 0, 3, 20, false, Detection::ONE_D},
      {"Code 128 at 6 pixels in a frame, turned", BARCODE_CODE128, 0, 6, 20, true,
       Detection::ONE_D},
      {"Code 39 at 6 pixels in a frame, standing", BARCODE_CODE39, 0, 6, 90, true,
       Detection::ONE_D},
  };
  for (const TurnedSymbol& symbol : symbols) {
    SCOPED_TRACE(symbol.name);
    ZintOptions zint;
    zint.module_size = symbol.module;
    zint.quiet_zone_modules = 2;
    zint.bar_height_modules = 12;
    zint.option_2 = symbol.option_2;
    zint.option_3 = symbol.symbology == BARCODE_DATAMATRIX ? DM_DMRE : 0;
    absl::StatusOr<GrayImage> rendered = RenderZint(
        symbol.symbology, symbol.symbology == BARCODE_DATAMATRIX ? "12" : "12345678", zint);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    // On a white label in a frame, on the photo's light margin otherwise.
    const GrayImage shown = symbol.degrees == 0
                                ? *rendered
                                : Rotate(*rendered, symbol.degrees, symbol.in_frame ? 255 : 235);
    if (symbol.in_frame) {
      // The label in the middle of a mid-gray, noisy 1920 x 1080 frame.
      const GrayImage frame = AddNoise(
          Pad(shown, 1920, 1080, (1920 - shown.width) / 2, (1080 - shown.height) / 2, 120), 12,
          7);
      ExpectClassedAfterTheCloserLook(client, frame, symbol.expected);
      continue;
    }
    const int margin = std::max(shown.width, shown.height) / 4;
    ExpectClassedAfterTheCloserLook(
        client, Pad(shown, shown.width + 2 * margin, shown.height + 2 * margin, margin, margin),
        symbol.expected);
  }
}

struct SmallSymbol {
  std::string name;
  int symbology;
  int option_2;
  float module;
  int quiet_zone;
  Detection::BarcodeType expected;
};

// A Data Matrix rectangle in an image smaller than the detector's input, cut
// close around it: the base pass enlarges the image and classes the symbol
// one-dimensional, though at the image's own scale it is as thin as the
// rectangles the closer look classes two-dimensional. Linear symbols in
// small images stay one-dimensional.
TEST(EmbeddedDetectorModelTest, ThinRectanglesInSmallImagesAreClassedTwoDimensional) {
  BarcodeDetectorClientOptions options;
  LoadDetectorModel(&options);
  auto created = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  ASSERT_TRUE(created.ok()) << created.status();
  BarcodeDetectorClient& client = **created;
  const std::vector<SmallSymbol> symbols = {
      {"Data Matrix 16 x 64 at 1 pixel", BARCODE_DATAMATRIX, 39, 1, 2, Detection::TWO_D},
      {"Data Matrix 16 x 64 at 2 pixels", BARCODE_DATAMATRIX, 39, 2, 1, Detection::TWO_D},
      {"Data Matrix 8 x 64 at 2 pixels", BARCODE_DATAMATRIX, 32, 2, 2, Detection::TWO_D},
      {"Data Matrix 8 x 48 at 2.5 pixels", BARCODE_DATAMATRIX, 31, 2.5f, 2, Detection::TWO_D},
      {"Code 128 at 1 pixel", BARCODE_CODE128, 0, 1, 4, Detection::ONE_D},
      {"Code 128 at 2 pixels", BARCODE_CODE128, 0, 2, 4, Detection::ONE_D},
  };
  for (const SmallSymbol& symbol : symbols) {
    SCOPED_TRACE(symbol.name);
    ZintOptions zint;
    zint.module_size = symbol.module;
    zint.quiet_zone_modules = symbol.quiet_zone;
    zint.bar_height_modules = 10;
    zint.option_2 = symbol.option_2;
    zint.option_3 = symbol.symbology == BARCODE_DATAMATRIX ? DM_DMRE : 0;
    absl::StatusOr<GrayImage> rendered = RenderZint(
        symbol.symbology, symbol.symbology == BARCODE_DATAMATRIX ? "12" : "123456", zint);
    ASSERT_TRUE(rendered.ok()) << rendered.status();
    const GrayImage& image = *rendered;
    ASSERT_LT(std::max(image.width, image.height), 160);
    ExpectClassedAfterTheCloserLook(client, image, symbol.expected);
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
