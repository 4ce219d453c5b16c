/*
 * Runs the barcode detector client on small TFLite models read from a fixture directory and
 * compares its results with values worked out by hand. The lower-level tests set the input size,
 * run inference and decode, in that order, because decoding reads the outputs of the last
 * inference. The others hand a synthetic image with one white square to the detection calls, which
 * pick the scale themselves, and expect the square back in image pixels. One client is often
 * reused over several calls, so its current input shape and a result object still holding old
 * entries are part of what is tested.
 */
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "lumora_vision/image/gray_buffer.h"
#include "pelindor/deep_learning/mobile/detector/detector_model.h"
#include "tflite/delegates/delegate_plugin.h"
#include "tflite/delegates/kestrix/kestrix_plugin.h"

namespace pelindor::deep_learning {
namespace {

// A Hexagon plugin for this test binary only: its delegate claims no node,
// so the interpreters run on the CPU, but the wrapper keeps a cache of
// interpreters per input shape, each built by the client's factory.
class IdleDelegatePlugin : public tflite::delegates::DelegatePluginInterface {
 public:
  // Prepare reports success without asking the context to replace any nodes, so the graph keeps
  // its built-in kernels. The returned pointer owns the delegate, and its deleter has to match the
  // plain new used here.
  tflite::TfLiteDelegatePtr Create() override {
    auto* delegate = new TfLiteDelegate(TfLiteDelegateCreate());
    delegate->Prepare = [](TfLiteContext*, TfLiteDelegate*) { return kTfLiteOk; };
    return tflite::TfLiteDelegatePtr(delegate, [](TfLiteDelegate* d) { delete d; });
  }
  int GetDelegateErrno(TfLiteDelegate*) override { return 0; }
};
// Registration happens during static initialisation, so the plugin can be found by name before a
// test body runs. RebuiltInterpretersKeepTheRequestedInputShape relies on it when it selects the
// HEXAGON delegate.
TFLITE_REGISTER_DELEGATE_FACTORY_FUNCTION(HexagonPlugin, [](const tflite::TFLiteSettings&) {
  return std::make_unique<IdleDelegatePlugin>();
});

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Falls back to the current directory when the environment variable is unset. A file that cannot
// be opened gives an empty string without an error here, so a wrong directory shows up as a
// failure in the calling test.
std::string ReadFixture(const std::string& name) {
  const char* dir = std::getenv("VRQ_DETECTOR_FIXTURES");
  const std::string path = std::string(dir != nullptr ? dir : ".") + "/" + name + ".tflite";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The anchor layers are appended to whatever the options already hold, so they must go into fresh
// options exactly once. The refusal test adds them a second time to show that creation then fails.
BarcodeDetectorClientOptions FixtureOptions(const std::string& name) {
  BarcodeDetectorClientOptions options;
  options.set_model_buffer(ReadFixture(name));
  AddMobilenetV1Dmp25QuantAnchorLayers(&options);
  return options;
}

// A function that returns a value cannot use ASSERT, so a failed creation is recorded as a
// non-fatal failure and null is returned. Callers have to stop on null before they use the client.
std::unique_ptr<BarcodeDetectorClient> MakeClient(BarcodeDetectorClientOptions options) {
  auto client = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  EXPECT_TRUE(client.ok()) << client.status();
  return client.ok() ? std::move(*client) : nullptr;
}

// Makes SetOptions callable from a test, so the options it completes can be inspected without
// going through CreateFromOptions and loading a model.
class OptionsProbe : public BarcodeDetectorClient {
 public:
  using BarcodeDetectorClient::SetOptions;
};

// The layer with stride 7 is put in first to show that the helper appends and does not replace: it
// stays at index 0 and the six model layers follow at indexes 1 to 6.
TEST(DetectorModelTest, EmbeddedAnchorLayersFollowTheLayoutAndKeepEarlierLayers) {
  BarcodeDetectorClientOptions options;
  options.mutable_anchor_layers()->add_anchor_layer()->set_stride_x(7);
  AddMobilenetV1Dmp25QuantAnchorLayers(&options);
  const AnchorLayers& layers = options.anchor_layers();
  ASSERT_EQ(layers.anchor_layer_size(), 7);
  EXPECT_EQ(layers.anchor_layer(0).stride_x(), 7u);
  const int expected_counts[] = {5, 7, 7, 7, 5, 5};
  for (int k = 0; k < 6; ++k) {
    const AnchorLayer& layer = layers.anchor_layer(k + 1);
    // Strides double from layer to layer: 16, 32, 64, 128, 256 and 512 for k from 0 to 5.
    EXPECT_EQ(layer.stride_y(), 16u << k);
    EXPECT_EQ(layer.stride_x(), 16u << k);
    EXPECT_EQ(layer.offset_x(), 0u);
    EXPECT_EQ(layer.anchor_width_size(), expected_counts[k]);
    EXPECT_EQ(layer.anchor_height_size(), expected_counts[k]);
  }
  EXPECT_FLOAT_EQ(layers.anchor_layer(1).anchor_width(0), 24);
  EXPECT_FLOAT_EQ(layers.anchor_layer(1).anchor_height(0), 24);
  // (0.35, 0.3333) of layer 1: the aspect is the float nearest 0.3333.
  EXPECT_FLOAT_EQ(layers.anchor_layer(2).anchor_width(6), 112 * std::sqrt(0.3333f));
  // Width is multiplied and height divided by the root of the aspect, so the area stays 112 x 112
  // whatever the aspect. Here the root is about 0.577, which gives an anchor of roughly 64.7 x
  // 194.
  EXPECT_FLOAT_EQ(layers.anchor_layer(2).anchor_height(6), 112 / std::sqrt(0.3333f));
}

// With no anchor layers set, SetOptions fills in six of its own. They differ from the embedded
// model's layers in their anchor counts, which is why the refusal test can use them as a set that
// does not fit.
TEST(DetectorModelTest, OptionsWithoutAnchorsGetTheDefaultLayers) {
  OptionsProbe probe;
  BarcodeDetectorClientOptions options;
  ASSERT_TRUE(probe.SetOptions(std::move(options)).ok());
  const AnchorLayers& layers = probe.options().anchor_layers();
  ASSERT_EQ(layers.anchor_layer_size(), 6);
  const int expected_counts[] = {3, 6, 6, 6, 6, 6};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(layers.anchor_layer(k).stride_y(), 16u << k);
    EXPECT_EQ(layers.anchor_layer(k).anchor_width_size(), expected_counts[k]);
  }
  EXPECT_FLOAT_EQ(layers.anchor_layer(0).anchor_width(0), 32);
  // A base side of 64 with aspect 2 gives a width of 64 times the root of 2, about 90.5.
  EXPECT_FLOAT_EQ(layers.anchor_layer(0).anchor_width(1), 64 * 1.4142135f);
  EXPECT_FLOAT_EQ(layers.anchor_layer(1).anchor_height(0), 112);
  // The sixth anchor sits between this layer's scale and the next one's.
  EXPECT_FLOAT_EQ(layers.anchor_layer(1).anchor_width(5), std::sqrt(112.f * 160.f));
  // The last layer has no following scale, so the full side of 320 takes its place: the root of
  // 304 * 320 is about 311.9.
  EXPECT_FLOAT_EQ(layers.anchor_layer(5).anchor_width(5), std::sqrt(304.f * 320.f));
}

// Each case starts from options that create a working client and makes one edit, so the refusal
// can be put down to that edit. The expected text is a part of the status message and shows which
// check refused.
TEST(BarcodeDetectorClientTest, CreationRefusesOptionsAndModelsOutsideTheContract) {
  struct Case {
    const char* name;
    std::function<void(BarcodeDetectorClientOptions*)> edit;
    const char* message;
  };
  // The order of the checks matters to the expected texts. Adding the layers twice trips the count
  // comparison, while a layer of the wrong shape gets past the counts and is refused later, when
  // anchors and model grids are compared. Halving the stride_x of layer 1 from 32 to 16, for
  // instance, asks for twice as many columns as the model delivers.
  const std::vector<Case> cases = {
      {"no model", [](auto* o) { o->clear_model_buffer(); }, "!options_.model_file().empty()"},
      {"missing file",
       [](auto* o) {
         // The buffer is cleared so that the path is the one source left to load the model from.
         o->clear_model_buffer();
         o->set_model_file("/nonexistent/detector.tflite");
       },
       "could not be loaded"},
      {"not a model", [](auto* o) { o->set_model_buffer(std::string(64, 'x')); },
       "could not be loaded"},
      {"widths and heights differ",
       [](auto* o) { o->mutable_anchor_layers()->mutable_anchor_layer(2)->add_anchor_width(3); },
       "layer.anchor_width_size() == layer.anchor_height_size()"},
      {"anchor layers added twice", [](auto* o) { AddMobilenetV1Dmp25QuantAnchorLayers(o); },
       "num_output_layers_ == options_.anchor_layers().anchor_layer_size()"},
      {"default anchors", [](auto* o) { o->clear_anchor_layers(); }, "do not fit"},
      {"anchors per cell",
       [](auto* o) {
         // Width and height are shortened together. Removing just one would trip the check that
         // both lists have the same length, and the comparison with the model's grid would not be
         // reached.
         AnchorLayer* layer = o->mutable_anchor_layers()->mutable_anchor_layer(3);
         layer->mutable_anchor_width()->RemoveLast();
         layer->mutable_anchor_height()->RemoveLast();
       },
       "do not fit"},
      {"stride", [](auto* o) { o->mutable_anchor_layers()->mutable_anchor_layer(1)->set_stride_x(16); },
       "do not fit"},
      {"zero stride",
       [](auto* o) { o->mutable_anchor_layers()->mutable_anchor_layer(4)->set_stride_y(0); },
       "needs strides"},
      {"five keypoints", [](auto* o) { o->set_num_keypoints(5); }, "num_keypoints_"},
      {"no classes", [](auto* o) { o->set_num_classes(0); }, "num_classes_"},
      {"four classes", [](auto* o) { o->set_num_classes(4); }, "do not fit"},
      {"thread count", [](auto* o) { o->set_num_threads(-5); }, "SetNumThreads"},
      {"float input", [](auto* o) { o->set_model_buffer(ReadFixture("float_input")); },
       "uint8 [1, H, W, 1]"},
      {"three channels", [](auto* o) { o->set_model_buffer(ReadFixture("rgb_input")); },
       "uint8 [1, H, W, 1]"},
      {"output scale 0", [](auto* o) { o->set_model_buffer(ReadFixture("zero_scale_output")); },
       ""},
      {"8-pixel grid", [](auto* o) { o->set_model_buffer(ReadFixture("stride8_grid")); },
       "do not fit"},
      {"eleven outputs", [](auto* o) { o->set_model_buffer(ReadFixture("odd_outputs")); },
       "num_output_layers_"},
  };
  // The options are rebuilt for each case because creation takes them by move and the edits must
  // not add up.
  for (const Case& c : cases) {
    BarcodeDetectorClientOptions options = FixtureOptions("bright_spot");
    c.edit(&options);
    const auto client = BarcodeDetectorClient::CreateFromOptions(std::move(options));
    ASSERT_FALSE(client.ok()) << c.name;
    EXPECT_THAT(std::string(client.status().message()), HasSubstr(c.message)) << c.name;
  }
}

// The threshold p is turned into log(p / (1 - p)) so that raw scores can be compared without
// computing a sigmoid per anchor. 0.5 gives 0 and 0 gives minus infinity. At 1 the denominator is
// held at 1e-8, which gives about 18.4 instead of a division by zero.
TEST(BarcodeDetectorClientTest, ThresholdBecomesALogit) {
  struct Case {
    float threshold;
    double logit;
  };
  const Case cases[] = {{0.5f, 0.0},
                        {0.f, -std::numeric_limits<double>::infinity()},
                        {1.f, std::log(1 / 1e-8f)}};
  for (const Case& c : cases) {
    BarcodeDetectorClientOptions options = FixtureOptions("constant");
    options.set_score_threshold(c.threshold);
    const auto client = MakeClient(std::move(options));
    ASSERT_NE(client, nullptr);
    // Subtracting two equal infinities gives NaN, so the infinite case is compared for equality
    // and not by tolerance.
    if (std::isinf(c.logit)) {
      EXPECT_EQ(client->score_threshold_logit(), c.logit);
    } else {
      EXPECT_NEAR(client->score_threshold_logit(), c.logit, 1e-4) << c.threshold;
    }
  }
  BarcodeDetectorClientOptions options = FixtureOptions("constant");
  options.set_score_threshold(-0.25f);
  // -0.25 / 1.25 is -0.2, whose logarithm is NaN. Comparisons with NaN are false, so no score
  // reaches such a threshold; ThresholdsSelectAnchors checks the same effect with -1.
  EXPECT_TRUE(std::isnan(MakeClient(std::move(options))->score_threshold_logit()));
}

// Decoded boxes and keypoints of the constant model, checked against the
// anchor arithmetic done by hand.
void ExpectConstantDecoding(BarcodeDetectorClient* client) {
  ASSERT_TRUE(client->SetInputDims(320, 320).ok());
  // These are anchors per layer, with the grid sides rounded up. Layer 0 has 20 x 20 cells of 5
  // anchors, which is 2000; layer 3 has 320 / 128 = 2.5, so 3 x 3 cells of 7, which is 63.
  // Together they make 2963, the figure used in ThresholdsSelectAnchors.
  EXPECT_THAT(client->output_scores_sizes(), ElementsAre(2000, 700, 175, 63, 20, 5));
  ASSERT_TRUE(client->Inference().ok());
  DetectorResult result;
  ASSERT_TRUE(client->DecodeThresholdedBarcodes(&result, 2.0f).ok());
  // Anchor 1 of every layer-0 cell (TWO_D, logit 0 passes 0.5 exactly) and
  // anchor 2 of the single layer-5 cell (ONE_D).
  ASSERT_EQ(result.detections.size(), 401u);
  const Detection& first = result.detections[0];
  EXPECT_EQ(first.barcode_type, Detection::TWO_D);
  EXPECT_EQ(first.raw_score, 0.f);
  EXPECT_EQ(first.score, 0.5f);
  // Anchor 1 of layer 0 is 32 x 32 at the cell's top-left corner; the code
  // is (1, -2, 0.5, -1.5) with keypoints (-3, -4), (-3, 4), (3, 4), (3, -4).
  const float cy = 3.2f, cx = -6.4f;
  // Codes come with y before x. Centre codes are divided by 10 and multiplied by the anchor's
  // side, so 1 becomes 3.2 and -2 becomes -6.4. Size codes are divided by 5 and go through exp, so
  // 0.5 becomes exp(0.1) and -1.5 becomes exp(-0.3).
  const float h = 32 * std::exp(0.1f), w = 32 * std::exp(-0.3f);
  const int r = 2, c = 3;
  // Cells are listed row by row with one detection each, so row 2 and column 3 of the 20-column
  // grid is entry 43. Its anchor point is x = 48, y = 32.
  const Detection& cell = result.detections[r * 20 + c];
  const float ax = 16.f * c, ay = 16.f * r;
  // The factor 2 is the one passed to the decoder and applies after the anchor offset is added: 2
  // * (48 - 6.4 - 11.85) is about 59.5.
  EXPECT_NEAR(cell.bounding_box.xmin, 2 * (ax + cx - w / 2), 1e-3);
  EXPECT_NEAR(cell.bounding_box.ymin, 2 * (ay + cy - h / 2), 1e-3);
  EXPECT_NEAR(cell.bounding_box.xmax, 2 * (ax + cx + w / 2), 1e-3);
  EXPECT_NEAR(cell.bounding_box.ymax, 2 * (ay + cy + h / 2), 1e-3);
  // Keypoint codes use the same division by 10 and the same y-before-x order: (-3, -4) becomes y =
  // -9.6 and x = -12.8. The four points run clockwise from the top left, an order ExpectOneSpot
  // depends on.
  const float kx[] = {-12.8f, 12.8f, 12.8f, -12.8f};
  const float ky[] = {-9.6f, -9.6f, 9.6f, 9.6f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(cell.keypoints[i].x, 2 * (ax + kx[i]), 1e-3) << i;
    EXPECT_NEAR(cell.keypoints[i].y, 2 * (ay + ky[i]), 1e-3) << i;
  }
  // Layers are decoded in order, so the single hit of layer 5 comes after the 400 of layer 0.
  const Detection& last = result.detections.back();
  EXPECT_EQ(last.barcode_type, Detection::ONE_D);
  EXPECT_FLOAT_EQ(last.raw_score, 2.5f);
  EXPECT_FLOAT_EQ(last.score, static_cast<float>(1 / (1 + std::exp(-2.5))));
  // Anchor (0.95, 0.5) of layer 5 with a zero code: centred on (0, 0).
  const float lw = 304 * std::sqrt(0.5f), lh = 304 / std::sqrt(0.5f);
  // The half width of lw / 2 times the factor 2 leaves -lw, about -215. The decoder does not clip
  // boxes to the image, so negative coordinates are expected here.
  EXPECT_NEAR(last.bounding_box.xmin, -lw, 1e-3);
  EXPECT_NEAR(last.bounding_box.ymax, lh, 1e-3);
  EXPECT_EQ(last.keypoints[2].x, 0.f);
}

// Both models must decode to the same detections although one of them has no background column in
// its scores. The client has to notice the difference itself, since the options do not mention it.
TEST(BarcodeDetectorClientTest, ConstantModelDecodesAnchorsExactly) {
  for (const char* model : {"constant", "constant_nobg"}) {
    SCOPED_TRACE(model);
    const auto client = MakeClient(FixtureOptions(model));
    ASSERT_NE(client, nullptr);
    ExpectConstantDecoding(client.get());
    EXPECT_EQ(client->scores_without_background(), std::string(model) == "constant_nobg");
  }
}

TEST(BarcodeDetectorClientTest, ThresholdsSelectAnchors) {
  struct Case {
    float threshold;
    size_t detections;
  };
  // 0 lets every anchor and class through; a negative threshold none.
  const Case cases[] = {{0.f, 2963u * 2}, {0.9f, 1u}, {1.f, 0u}, {-1.f, 0u}};
  // At 0 the logit is minus infinity and 2963 anchors with two classes give 5926 entries, so the
  // background class is not listed. At 0.9 the logit is about 2.2, which the one score of 2.5
  // passes and the scores of 0 do not. At 1 it is about 18.4, above both.
  for (const Case& c : cases) {
    BarcodeDetectorClientOptions options = FixtureOptions("constant");
    options.set_score_threshold(c.threshold);
    const auto client = MakeClient(std::move(options));
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->SetInputDims(320, 320).ok());
    ASSERT_TRUE(client->Inference().ok());
    DetectorResult result;
    ASSERT_TRUE(client->DecodeThresholdedBarcodes(&result, 1.0f).ok());
    EXPECT_EQ(result.detections.size(), c.detections) << c.threshold;
  }
}

TEST(BarcodeDetectorClientTest, DetectListsTwoDimensionalFirstAndReshapesToTheScaledImage) {
  const auto client = MakeClient(FixtureOptions("constant"));
  ASSERT_NE(client, nullptr);
  const std::vector<uint8_t> image(640 * 480, 90);
  RecognitionOptions recognition;
  DetectorResult result;
  ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
  EXPECT_EQ(client->input_width(), 320);
  EXPECT_EQ(client->input_height(), 240);
  // A height of 240 gives 15, 8, 4, 2, 1 and 1 rows, again rounded up: layer 0 has 20 x 15 x 5 =
  // 1500 anchors and layer 1 has 10 x 8 x 7 = 560.
  EXPECT_THAT(client->output_scores_sizes(), ElementsAre(1500, 560, 140, 42, 10, 5));
  ASSERT_GE(result.detections.size(), 2u);
  EXPECT_LE(result.detections.size(), 20u);
  // The TWO_D hits have logit 0 and the ONE_D hit has 2.5, so this order can come only from
  // grouping by type and not from sorting by score.
  EXPECT_EQ(result.detections.front().barcode_type, Detection::TWO_D);
  EXPECT_EQ(result.detections.back().barcode_type, Detection::ONE_D);

  // Class-agnostic: the best logit first, whatever its type.
  recognition.use_qr_mobilenet_v3 = true;
  ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
  ASSERT_FALSE(result.detections.empty());
  EXPECT_LE(result.detections.size(), 10u);
  EXPECT_EQ(result.detections.front().barcode_type, Detection::ONE_D);
}

TEST(BarcodeDetectorClientTest, BasePassFitsTheLongerSideAndEnlargesTinyImagesTenTimesAtMost) {
  const auto client = MakeClient(FixtureOptions("constant"));
  ASSERT_NE(client, nullptr);
  RecognitionOptions recognition;
  DetectorResult result;
  struct Case {
    int width, height;
    int input_width, input_height;
  };
  // The scale is 320 divided by the longer side, but at most 10. 32 x 32 needs exactly 10 and
  // reaches 320, while 31 x 31 would need 10.3 and stops at 310. For 69 x 1 the scale is about
  // 4.64, so the height of 4.64 rounds to 5.
  for (const Case& c : {Case{640, 480, 320, 240}, Case{160, 120, 320, 240},
                        Case{32, 32, 320, 320}, Case{69, 1, 320, 5}, Case{31, 31, 310, 310},
                        Case{22, 22, 220, 220}, Case{20, 10, 200, 100},
                        Case{19, 19, 190, 190}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const std::vector<uint8_t> image(static_cast<size_t>(c.width) * c.height, 90);
    ASSERT_TRUE(client->Detect(image.data(), c.width, c.height, recognition, &result).ok());
    EXPECT_EQ(client->input_width(), c.input_width);
    EXPECT_EQ(client->input_height(), c.input_height);
  }
}

// A 640 x 480 black image with a white square at (x, y), side `side`.
std::vector<uint8_t> SpotImage(int width, int height, int stride, int x, int y, int side) {
  // The stride must be at least the width, and the square must lie inside the image, because the
  // loops below write without clipping. The cast keeps the size calculation out of int.
  std::vector<uint8_t> image(static_cast<size_t>(stride) * height, 0);
  for (int row = y; row < y + side; ++row) {
    for (int col = x; col < x + side; ++col) image[row * stride + col] = 255;
  }
  // Bytes beyond the width are bright: they must never reach the model.
  for (int row = 0; row < height; ++row) {
    for (int col = width; col < stride; ++col) image[row * stride + col] = 255;
  }
  return image;
}

// Keypoints 0 and 2 are opposite corners, so checking them fixes both the centre and the extent. A
// failed ASSERT leaves this helper but not the test that called it.
void ExpectOneSpot(const DetectorResult& result, float x, float y, float half) {
  ASSERT_EQ(result.detections.size(), 1u);
  const Detection& d = result.detections[0];
  EXPECT_EQ(d.barcode_type, Detection::ONE_D);
  EXPECT_NEAR(d.keypoints[0].x, x - half, 1e-3);
  EXPECT_NEAR(d.keypoints[0].y, y - half, 1e-3);
  EXPECT_NEAR(d.keypoints[2].x, x + half, 1e-3);
  EXPECT_NEAR(d.keypoints[2].y, y + half, 1e-3);
}

// Scores and keypoints are compared for exact equality and in order, with no tolerance, because
// the same passes on the same image must give the same values whichever pass ran first.
void ExpectSameDetections(const DetectorResult& expected, const DetectorResult& actual) {
  ASSERT_EQ(actual.detections.size(), expected.detections.size());
  for (size_t i = 0; i < expected.detections.size(); ++i) {
    const Detection& a = expected.detections[i];
    const Detection& b = actual.detections[i];
    EXPECT_EQ(a.barcode_type, b.barcode_type) << i;
    EXPECT_EQ(a.raw_score, b.raw_score) << i;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(a.keypoints[k].x, b.keypoints[k].x) << i << " " << k;
      EXPECT_EQ(a.keypoints[k].y, b.keypoints[k].y) << i << " " << k;
    }
  }
}

TEST(BarcodeDetectorClientTest, BrightSpotComesBackInImagePixelsThroughScaling) {
  const auto client = MakeClient(FixtureOptions("bright_spot"));
  ASSERT_NE(client, nullptr);
  RecognitionOptions recognition;
  DetectorResult result;
  // Scale 0.5: the 32-pixel square fills the model's cell (10, 5), whose
  // anchor point is (160, 80); the keypoints lie 7.2 model pixels around it.
  for (const int stride : {640, 700}) {
    SCOPED_TRACE(stride);
    const std::vector<uint8_t> image = SpotImage(640, 480, stride, 320, 160, 32);
    ASSERT_TRUE(client->Detect(image.data(), 640, 480, stride, recognition, &result).ok());
    ExpectOneSpot(result, 320, 160, 14.4f);
    // The box reaches 12 model pixels from the anchor point, which is 24 image pixels at scale
    // 0.5. The keypoints follow the same way: 7.2 / 0.5 = 14.4.
    EXPECT_NEAR(result.detections[0].bounding_box.xmin, 320 - 24, 1e-3);
    EXPECT_NEAR(result.detections[0].bounding_box.ymax, 160 + 24, 1e-3);
  }
  // Scale 2: a 160 x 120 image.
  const std::vector<uint8_t> small = SpotImage(160, 120, 160, 40, 24, 8);
  // Doubled, the 8-pixel square at (40, 24) becomes 16 pixels at (80, 48) and fills cell (5, 3).
  // Going back halves the 7.2 model pixels to 3.6.
  ASSERT_TRUE(client->Detect(small.data(), 160, 120, recognition, &result).ok());
  ExpectOneSpot(result, 40, 24, 3.6f);
}

// Extra scales are multiples of the base scale, not of the image: with a base of 0.5, an entry of
// 2.0 means the image's own 640 x 480. The final input width tells which pass ran last.
TEST(BarcodeDetectorClientTest, ExtraScalesAddPassesAndCollapse) {
  const auto client = MakeClient(FixtureOptions("bright_spot"));
  ASSERT_NE(client, nullptr);
  const std::vector<uint8_t> image = SpotImage(640, 480, 640, 320, 160, 32);
  RecognitionOptions recognition;
  DetectorResult result;
  // 1.0 is the base scale again, 0 and negative entries are ignored.
  recognition.multi_scale_detection_options.extra_scales = {1.0f, 0.f, -2.f};
  ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
  ExpectOneSpot(result, 320, 160, 14.4f);
  EXPECT_EQ(client->input_width(), 320);
  // 2.0 adds a pass on the full-size image, which runs last; its four smaller
  // detections lie inside the base pass's one.
  recognition.multi_scale_detection_options.extra_scales = {2.0f};
  ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
  EXPECT_EQ(client->input_width(), 640);
  EXPECT_EQ(client->input_height(), 480);
  ASSERT_FALSE(result.detections.empty());
  EXPECT_NEAR(result.detections[0].keypoints[0].x, 320 - 14.4f, 1e-3);
}

TEST(BarcodeDetectorClientTest, FramesOfOneSizeReshapeOncePerCallWithTheSameResult) {
  const auto client = MakeClient(FixtureOptions("bright_spot"));
  ASSERT_NE(client, nullptr);
  RecognitionOptions recognition;
  recognition.multi_scale_detection_options.extra_scales = {2.0f};
  const std::vector<uint8_t> image = SpotImage(640, 480, 640, 320, 160, 32);
  // The first call runs 320 x 240, then 640 x 480; the next starts where
  // the interpreter is and ends on the base scale, and so on.
  DetectorResult first;
  ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &first).ok());
  ASSERT_FALSE(first.detections.empty());
  // The widths alternate because a call begins with the scale the interpreter is already shaped
  // for. After the first call ended on 640, the next runs 640 and then 320, the one after that 320
  // and then 640, so a call needs one reshape instead of two.
  for (const int expected_width : {320, 640, 320}) {
    SCOPED_TRACE(expected_width);
    DetectorResult again;
    ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &again).ok());
    EXPECT_EQ(client->input_width(), expected_width);
    ExpectSameDetections(first, again);
  }
  // Class-agnostic mode keeps the largest scale's suppression, so it always
  // ends there.
  recognition.use_qr_mobilenet_v3 = true;
  // The loop above left the interpreter at 320 and the first call here leaves it at 640. Two calls
  // therefore cover both starting shapes, and both must end on 640.
  for (int call = 0; call < 2; ++call) {
    DetectorResult result;
    ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
    EXPECT_EQ(client->input_width(), 640) << call;
  }
}

// Separates two outcomes. An image that is well formed but too thin for any pass returns OK with
// no detections, while bad dimensions, a short stride or a null pointer return an invalid-argument
// error.
TEST(BarcodeDetectorClientTest, ImagesWithoutARunnableScaleAreSkippedOrRefused) {
  const auto client = MakeClient(FixtureOptions("bright_spot"));
  ASSERT_NE(client, nullptr);
  RecognitionOptions recognition;
  DetectorResult result;
  result.detections.resize(3);
  const std::vector<uint8_t> image(4000 * 20, 255);
  // 4000 x 1 scales to 320 x 0 and 3 x 4000 to 0 x 320: skipped. 4000 x 20
  // scales to 320 x 2, fewer rows than the resize kernel works on: skipped.
  // The white 32 x 32 image runs at 320 x 320 and lights every cell; the
  // white 1 x 1 image runs too, enlarged ten times (to 10 x 10).
  {
    // Confirms the premise of the 4000 x 20 case below: the resize itself refuses a target of 320
    // x 2. If it began to accept that size, the case would no longer exercise the skip.
    lumora_vision::image::GrayBuffer source(const_cast<uint8_t*>(image.data()), 4000, 20);
    lumora_vision::image::GrayBuffer strip(320, 2);
    ASSERT_FALSE(source.Resize(&strip));
  }
  struct Case {
    int width, height;
    bool runs;
  };
  // The image that runs comes first and fills the result, so the skipped ones that follow must
  // also clear it. All of them read a prefix of the same white buffer, the largest using its full
  // 80000 bytes.
  for (const Case& c : {Case{32, 32, true}, Case{4000, 1, false}, Case{4000, 20, false},
                        Case{3, 4000, false}}) {
    const absl::Status status = client->Detect(image.data(), c.width, c.height, recognition, &result);
    EXPECT_TRUE(status.ok()) << c.width << "x" << c.height << " " << status;
    EXPECT_EQ(result.detections.empty(), !c.runs) << c.width << "x" << c.height;
  }
  EXPECT_TRUE(client->Detect(image.data(), 1, 1, recognition, &result).ok());
  EXPECT_EQ(client->input_width(), 10);
  for (const Case& c : {Case{0, 10, false}, Case{10, 0, false}, Case{-1, 5, false}}) {
    EXPECT_EQ(client->Detect(image.data(), c.width, c.height, recognition, &result).code(),
              absl::StatusCode::kInvalidArgument);
  }
  // A row stride of 19 is shorter than the 20-pixel row, so rows would overlap; the call has to
  // refuse it.
  EXPECT_EQ(client->Detect(image.data(), 20, 10, 19, recognition, &result).code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(client->Detect(nullptr, 20, 10, recognition, &result).code(),
            absl::StatusCode::kInvalidArgument);
  // The client still works afterwards.
  const std::vector<uint8_t> spot = SpotImage(640, 480, 640, 320, 160, 32);
  ASSERT_TRUE(client->Detect(spot.data(), 640, 480, recognition, &result).ok());
  ExpectOneSpot(result, 320, 160, 14.4f);
}

TEST(BarcodeDetectorClientTest, SizeWhoseGridsMissTheAnchorsIsReportedEveryTime) {
  const auto client = MakeClient(FixtureOptions("valid_padding"));
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->SetInputDims(320, 240).ok());
  // The second attempt asks for the size that has just failed. If the client had remembered it as
  // its current size, it could take the request as already done and report success.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const absl::Status status = client->SetInputDims(250, 240);
    EXPECT_THAT(std::string(status.message()), HasSubstr("do not fit")) << attempt;
    // Inference has to refuse as well, because the outputs no longer match the anchors. It becomes
    // usable again after a size that fits, as the end of the test shows.
    EXPECT_FALSE(client->Inference().ok());
  }
  // Through Detect: 500 x 480 runs at 333 x 320, where layer 0 lacks a column.
  const std::vector<uint8_t> image(500 * 480, 0);
  RecognitionOptions recognition;
  DetectorResult result;
  EXPECT_FALSE(client->Detect(image.data(), 500, 480, recognition, &result).ok());
  ASSERT_TRUE(client->SetInputDims(320, 320).ok());
  EXPECT_TRUE(client->Inference().ok());
}

acceleration::Acceleration KestrixSettings() {
  acceleration::Acceleration settings;
  settings.mutable_tflite_settings()->set_delegate(acceleration::KESTRIX);
  return settings;
}

TEST(BarcodeDetectorClientTest, FurtherPassRunsAloneAtAFinerScaleWithinTheImage) {
  const auto client = MakeClient(FixtureOptions("bright_spot"));
  ASSERT_NE(client, nullptr);
  const std::vector<uint8_t> image = SpotImage(640, 480, 640, 320, 160, 32);
  RecognitionOptions recognition;
  DetectorResult result;
  // Twice the base scale of 0.5 is the image's own size: one pass on a
  // 640 x 480 input, whose detections are centred inside the bright square.
  ASSERT_TRUE(client->DetectFurther(image.data(), 640, 480, 640, 2.0f, recognition, &result).ok());
  EXPECT_EQ(client->input_width(), 640);
  EXPECT_EQ(client->input_height(), 480);
  ASSERT_FALSE(result.detections.empty());
  // The mean of the four keypoints is the centre of the detection.
  for (const Detection& detection : result.detections) {
    float x = 0;
    float y = 0;
    for (const Point& keypoint : detection.keypoints) {
      x += keypoint.x / 4;
      y += keypoint.y / 4;
    }
    // At full size the 32-pixel square covers columns 20 and 21 and rows 10 and 11 of the 16-pixel
    // grid. Their anchor points lie at x = 320 or 336 and y = 160 or 176, hence the tolerance of
    // 16.
    EXPECT_NEAR(x, 320, 16);
    EXPECT_NEAR(y, 160, 16);
  }
  // Beyond the image's own size, or not above the base scale, nothing runs
  // (the interpreter keeps the base pass's shape) and nothing is found.
  for (const float multiple : {3.0f, 1.0f, 0.5f, -2.0f}) {
    SCOPED_TRACE(multiple);
    // Detect runs first on every turn so that the interpreter is back at 320 and the result is not
    // empty. Otherwise the two checks after DetectFurther would prove nothing.
    ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
    ASSERT_FALSE(result.detections.empty());
    ASSERT_TRUE(
        client->DetectFurther(image.data(), 640, 480, 640, multiple, recognition, &result).ok());
    EXPECT_TRUE(result.detections.empty());
    EXPECT_EQ(client->input_width(), 320);
  }
}

TEST(BarcodeDetectorClientTest, OwnSizePassRunsOnlyOnImagesTheBasePassWouldEnlarge) {
  const auto client = MakeClient(FixtureOptions("bright_spot"));
  ASSERT_NE(client, nullptr);
  RecognitionOptions recognition;
  DetectorResult result;
  // A 160 x 120 image, which the base pass enlarges twice, runs at its own
  // size: the 16-pixel square fills the cell whose anchor point is (80, 48),
  // with the keypoints 7.2 pixels around it, and the pass's faint sightings
  // come back beside its detections.
  const std::vector<uint8_t> small = SpotImage(160, 120, 160, 80, 48, 16);
  ASSERT_TRUE(client->DetectAtOwnSize(small.data(), 160, 120, 160, recognition, &result).ok());
  EXPECT_EQ(client->input_width(), 160);
  EXPECT_EQ(client->input_height(), 120);
  ExpectOneSpot(result, 80, 48, 7.2f);
  // Copied out because the calls below clear the result. It serves as an old entry that they have
  // to remove.
  const Detection spot = result.detections[0];
  // An image the base pass does not enlarge gets no pass: the interpreter
  // keeps its shape and nothing is found, the faint sightings included.
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 480}}) {
    SCOPED_TRACE(width);
    const std::vector<uint8_t> image = SpotImage(width, height, width, width / 2, 160, 32);
    // Old entries go into both lists, so a call that returns early without clearing them would be
    // caught. The 320 x 240 image is the boundary: its base scale is exactly 1, which does not
    // count as enlarging.
    result.detections.push_back(spot);
    result.faint.push_back(spot);
    ASSERT_TRUE(client->DetectAtOwnSize(image.data(), width, height, width, recognition, &result)
                    .ok());
    EXPECT_TRUE(result.detections.empty());
    EXPECT_TRUE(result.faint.empty());
    EXPECT_EQ(client->input_width(), 160);
  }
}

TEST(BarcodeDetectorClientTest, TilesAroundSpotsComeBackInImagePixels) {
  const auto client = MakeClient(FixtureOptions("bright_spot"));
  ASSERT_NE(client, nullptr);
  // A 1280 x 960 image (row stride 1300) has base scale 0.25; four times
  // that is the image's own scale, where the 16-pixel square fills one
  // cell of a 320 x 320 tile. The tile around (900, 700) starts at
  // (740, 540), so the square's corner (836, 604) is the anchor point of
  // its cell (6, 4); the keypoints lie 7.2 pixels around it.
  const std::vector<uint8_t> image = SpotImage(1280, 960, 1300, 836, 604, 16);
  RecognitionOptions recognition;
  DetectorResult result;
  struct Case {
    const char* name;
    float multiple;
    std::vector<Point> centres;
  };
  const Case cases[] = {
      {"one tile", 4, {{900, 700}}},
      {"a multiple past the image's own scale stays at it", 9, {{900, 700}}},
      {"two tiles that both see the square keep one detection", 4,
       {{900, 700}, {708, 508}}},
      {"a tile that misses the square before one that sees it", 4, {{100, 100}, {900, 700}}},
  };
  // In the two-tile case the second tile starts at (548, 348), which puts the square's corner at
  // (288, 256) and so on cell (18, 16). Both tiles then give the same image coordinates, and the
  // overlapping pair has to collapse into one detection. A multiple of 9 would mean scale 2.25 and
  // is held at 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client
                    ->DetectAround(image.data(), 1280, 960, 1300, c.multiple, c.centres, 3,
                                   recognition, &result)
                    .ok());
    EXPECT_EQ(client->input_width(), 320);
    EXPECT_EQ(client->input_height(), 320);
    ExpectOneSpot(result, 836, 604, 7.2f);
  }
  // Nothing runs without a centre or a tile, nor under twice the base
  // scale, whether asked for or capped there by the image's own scale (a
  // 600 x 450 image has base scale 0.53).
  const std::vector<uint8_t> small = SpotImage(600, 450, 600, 236, 204, 16);
  const struct {
    float multiple;
    std::vector<Point> centres;
    size_t max_tiles;
    // Defaults to the large image, so just the last entry names a width. There 3 times the base
    // scale of 0.53 is capped at 1, which is 1.875 times the base and so under the required two.
    int width = 1280;
  } empty_cases[] = {{4, {}, 3},          {4, {{900, 700}}, 0},
                     {1, {{900, 700}}, 3}, {0.5f, {{900, 700}}, 3},
                     {1.9f, {{900, 700}}, 3}, {3, {{236, 204}}, 3, 600}};
  for (const auto& c : empty_cases) {
    const bool whole = c.width == 1280;
    ASSERT_TRUE(client
                    ->DetectAround(whole ? image.data() : small.data(), c.width,
                                   whole ? 960 : 450, whole ? 1300 : 600, c.multiple,
                                   c.centres, c.max_tiles, recognition, &result)
                    .ok());
    EXPECT_TRUE(result.detections.empty());
  }
  // Neither call has a centre, so there would be nothing to run, yet both must fail. The image
  // arguments are therefore checked before the early return for an empty list.
  EXPECT_FALSE(client->DetectAround(nullptr, 1280, 960, 1300, 4, {}, 3, recognition, &result)
                   .ok());
  EXPECT_FALSE(client->DetectAround(image.data(), 1280, 960, 1000, 4, {}, 3, recognition,
                                    &result)
                   .ok());
}

TEST(BarcodeDetectorClientTest, DetectKeepsWhatFellALittleShortOfTheThresholdAsFaint) {
  RecognitionOptions recognition;
  const std::vector<uint8_t> image = SpotImage(640, 480, 640, 320, 160, 32);
  DetectorResult result;
  // The spot's raw score is measured first, and the thresholds below are set relative to it, so
  // the test does not depend on the model's exact score.
  float logit = 0;
  {
    const auto client = MakeClient(FixtureOptions("bright_spot"));
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
    ASSERT_EQ(result.detections.size(), 1u);
    logit = result.detections[0].raw_score;
    // These options keep the default threshold of 0.5, whose logit is 0, so faint entries must
    // score below 0.
    for (const Detection& faint : result.faint) EXPECT_LT(faint.raw_score, 0);
  }
  struct Case {
    const char* name;
    double threshold_logit;
    size_t detections;
    size_t faint;
  };
  // The faint band reaches 3 logits below the threshold, and the offsets 2.9 and 3.1 probe both
  // sides of its edge. A detection goes into one of the two lists, not both.
  const Case cases[] = {
      {"above the threshold", logit - 0.01, 1, 0},
      {"a logit below the threshold", logit + 1, 0, 1},
      {"just within the faint band", logit + 2.9, 0, 1},
      {"below the faint band", logit + 3.1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarcodeDetectorClientOptions options = FixtureOptions("bright_spot");
    // The sigmoid undoes the client's conversion from threshold to logit. The margins in the cases
    // leave room for the rounding to float.
    options.set_score_threshold(static_cast<float>(1 / (1 + std::exp(-c.threshold_logit))));
    const auto client = MakeClient(std::move(options));
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
    EXPECT_EQ(result.detections.size(), c.detections);
    ASSERT_EQ(result.faint.size(), c.faint);
    // The braces build a temporary result whose detections are the faint list, so the same helper
    // can check it.
    if (c.faint == 1) ExpectOneSpot({result.faint}, 320, 160, 14.4f);
    // The further pass keeps its own faint sightings, all under the
    // threshold; the tiles' passes keep none, and say where they looked.
    ASSERT_TRUE(
        client->DetectFurther(image.data(), 640, 480, 640, 2.0f, recognition, &result).ok());
    for (const Detection& faint : result.faint) EXPECT_LT(faint.raw_score, c.threshold_logit);
    EXPECT_TRUE(result.tiles.empty());
    // The braces in the call below pass the centre as a pointer and a count of one, so it has to
    // be a named object that lives through the call.
    const Point centre{320, 160};
    ASSERT_TRUE(client
                    ->DetectAround(image.data(), 640, 480, 640, 2.0f, {&centre, 1}, 1,
                                   recognition, &result)
                    .ok());
    EXPECT_TRUE(result.faint.empty());
    ASSERT_EQ(result.tiles.size(), 1u);
    // The multiple of 2 brings the base scale of 0.5 to the image's own size, so the 320-pixel
    // model input covers exactly 320 image pixels. Tiles are reported in image coordinates.
    EXPECT_EQ(result.tiles[0].xmax - result.tiles[0].xmin, 320);
    EXPECT_EQ(result.tiles[0].ymax - result.tiles[0].ymin, 320);
  }
}

// Under this delegate the input stays at 320 x 320 instead of being reshaped. The image is still
// scaled by 0.5 to 320 x 240 and placed at the top left, so coordinates convert back as in the
// resizable case. A pass that would need a larger input is skipped with an OK status.
TEST(BarcodeDetectorClientTest, FixedInputDelegateScalesIntoTheCornerAndSkipsWhatDoesNotFit) {
  // The stand-in accelerator runs the convolutions (and links its plugin in).
  tflite::delegates::kestrix::ResetTestControl();
  BarcodeDetectorClientOptions options = FixtureOptions("bright_spot");
  *options.mutable_compute_settings() = KestrixSettings();
  const auto client = MakeClient(std::move(options));
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->fixed_input_size());
  RecognitionOptions recognition;
  // Extra scales are ignored under this delegate.
  recognition.multi_scale_detection_options.extra_scales = {2.0f};
  DetectorResult result;
  const std::vector<uint8_t> image = SpotImage(640, 480, 640, 320, 160, 32);
  ASSERT_TRUE(client->Detect(image.data(), 640, 480, recognition, &result).ok());
  EXPECT_EQ(client->input_width(), 320);
  EXPECT_EQ(client->input_height(), 320);
  ExpectOneSpot(result, 320, 160, 14.4f);
  // The counter was reset at the start of the test, so a value above 0 shows that the delegate ran
  // nodes here and that the CPU did not do all the work.
  EXPECT_GT(tflite::delegates::kestrix::GetTestControl().delegate_node_invocations.load(), 0);
  // Below the scaled image the input stays 0.
  const uint8_t* input = client->input_tensor();
  // The input holds one byte per pixel, row by row. The scaled image fills rows 0 to 239, so row
  // 240 is the first one below it, and the next check reads the very last byte, 102399.
  EXPECT_EQ(input[240 * 320 + 5], 0);
  EXPECT_EQ(input[319 * 320 + 319], 0);
  // The further pass would not fit the fixed input either.
  ASSERT_TRUE(client->DetectFurther(image.data(), 640, 480, 640, 2.0f, recognition, &result).ok());
  EXPECT_TRUE(result.detections.empty());

  // An input size above the model's side cannot fit: the pass is skipped.
  BarcodeDetectorClientOptions large = FixtureOptions("bright_spot");
  *large.mutable_compute_settings() = KestrixSettings();
  // The 640 x 480 image would go in at full size, which is larger than the fixed 320 x 320 input.
  large.set_input_size(640);
  const auto oversized = MakeClient(std::move(large));
  ASSERT_NE(oversized, nullptr);
  ASSERT_TRUE(oversized->Detect(image.data(), 640, 480, recognition, &result).ok());
  EXPECT_TRUE(result.detections.empty());
}

TEST(BarcodeDetectorClientTest, RebuiltInterpretersKeepTheRequestedInputShape) {
  BarcodeDetectorClientOptions options = FixtureOptions("bright_spot");
  acceleration::TFLiteSettings* settings = options.mutable_compute_settings()->mutable_tflite_settings();
  settings->set_delegate(acceleration::HEXAGON);
  // Two cached interpreters are enough for the landscape and the portrait shape used below.
  settings->mutable_hexagon_settings()->set_instances_to_cache(2);
  const auto client = MakeClient(std::move(options));
  ASSERT_NE(client, nullptr);
  ASSERT_FALSE(client->fixed_input_size());
  RecognitionOptions recognition;
  DetectorResult result;
  const std::vector<uint8_t> landscape = SpotImage(640, 480, 640, 320, 160, 32);
  const std::vector<uint8_t> portrait = SpotImage(480, 640, 480, 160, 320, 32);
  // In the second round both shapes have been seen before, so the test also covers going back to
  // an earlier shape and not just meeting a new one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(client->Detect(landscape.data(), 640, 480, recognition, &result).ok());
    // Reads the shape from the interpreter's own tensor, where index 1 is the height and index 2
    // the width. The client's recorded size could look right even if a rebuilt interpreter had
    // gone back to the model's original shape.
    EXPECT_EQ(client->interpreter()->input_tensor(0)->dims->data[1], 240);
    EXPECT_EQ(client->interpreter()->input_tensor(0)->dims->data[2], 320);
    ExpectOneSpot(result, 320, 160, 14.4f);
    ASSERT_TRUE(client->Detect(portrait.data(), 480, 640, recognition, &result).ok());
    EXPECT_EQ(client->interpreter()->input_tensor(0)->dims->data[1], 320);
    EXPECT_EQ(client->interpreter()->input_tensor(0)->dims->data[2], 240);
    ExpectOneSpot(result, 160, 320, 14.4f);
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
