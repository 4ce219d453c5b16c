#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <zint.h>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_models.h"
#include "pelindor/deep_learning/mobile/decoder/oned_token_assembly.h"
#include "pelindor/deep_learning/mobile/decoder/strip_row_numbers.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/testing/zint_render.h"
#include "tflite/interpreter_builder.h"
#include "tflite/kernels/register.h"
#include "tflite/schema/model_generated.h"

namespace pelindor::deep_learning {
namespace {

using ::testing::HasSubstr;

std::string FixtureDir() {
  const char* dir = std::getenv("VRQ_ONED_FIXTURES");
  return dir == nullptr ? "" : dir;
}

OnedDecoderClientOptions FixtureOptions(const std::string& token_model) {
  OnedDecoderClientOptions options;
  options.set_feature_extractor_model_file(FixtureDir() + "/feature_extractor.tflite");
  options.set_auto_regressor_model_file(FixtureDir() + "/" + token_model + ".tflite");
  return options;
}

class OnedDecoderFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FixtureDir().empty()) GTEST_SKIP() << "VRQ_ONED_FIXTURES is not set";
  }
};

struct LoopCase {
  const char* model;
  int formats;
  float confidence;
  std::string text;
  int format;
  bool reversed;
  bool is_supplement;
};

std::string FortyText() {
  std::string text;
  for (int v = 33; v < 70; ++v) text.push_back(static_cast<char>(v + 32));
  return text;
}

TEST_F(OnedDecoderFixtureTest, TokenLoopCases) {
  const std::vector<LoopCase> cases = {
      {"ar_ab", 0, 1, "AB", CODE_128, false, false},
      {"ar_ab_huge_scale", 0, 1, "AB", CODE_128, false, false},
      {"ar_ab_reversed", 0, 1, "AB", CODE_128, true, false},
      // One step did not vote: no reversal, and a sequence that starts with
      // Stop is no Code 128.
      {"ar_ab_reversed_one_abstains", 0, 0, "", CODE_128, false, false},
      {"ar_ab_stop_084", 0, 0, "", CODE_128, false, false},
      {"ar_first_stop_090", 0, 0, "", 0, false, false},
      {"ar_tie", 0, 1, "AB", CODE_128, false, false},
      {"ar_forty", 0, 1, FortyText(), CODE_128, false, false},
      {"ar_upca", EAN_13, 1, "012345678905", UPC_A, false, false},
      {"ar_window", 0, 1, "123456", ITF, false, false},
      {"ar_code39_01", 0, 1, "01", CODE_39, false, false},
      {"ar_code39_01", CODE_128, 0, "", CODE_39, false, false},
      {"ar_itf_odd", 0, 0, "", ITF, false, false},
      // Forty digits and no stop: the symbol's end was never seen.
      {"ar_itf_no_stop", 0, 0, "", ITF, false, false},
      {"ar_ean8", 0, 1, "01243789", EAN_8, false, false},
      {"ar_ean8_wrong_set", 0, 0, "", EAN_13, false, false},
      {"ar_addon5", 0, 0, "", EAN_13, false, true},
      {"ar_pad_first", 0, 0, "", 0, false, false},
  };
  const std::vector<uint8_t> strip(704 * 32, 0);
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " formats " + std::to_string(c.formats));
    auto client = OnedDecoderClient::CreateFromOptions(FixtureOptions(c.model));
    ASSERT_TRUE(client.ok()) << client.status();
    RecognitionOptions options;
    options.barcode_formats = c.formats;
    OnedDecoderResult result;
    ASSERT_TRUE((*client)->Decode(strip.data(), options, &result).ok());
    EXPECT_EQ(result.confidence, c.confidence);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.format, c.format);
    EXPECT_EQ(result.reversed, c.reversed);
    EXPECT_EQ(result.is_supplement, c.is_supplement);
  }
}

TEST_F(OnedDecoderFixtureTest, DimensionsAndFeatureRows) {
  auto client = OnedDecoderClient::CreateFromOptions(FixtureOptions("ar_ab"));
  ASSERT_TRUE(client.ok()) << client.status();
  OnedDecoderClient& c = **client;
  EXPECT_EQ(c.input_width(), 704);
  EXPECT_EQ(c.input_height(), 32);
  EXPECT_EQ(c.num_feature_rows(), 22);
  EXPECT_EQ(c.feature_size(), 128);
  EXPECT_EQ(c.num_previous_tokens(), 9);
  std::vector<uint8_t> strip(704 * 32);
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i % 251);
  ASSERT_TRUE(c.ExtractImageFeatures(strip.data()).ok());
  const auto rows = c.image_features();
  ASSERT_EQ(rows.size(), 22u);
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 128u);
    EXPECT_TRUE(std::equal(rows[r].begin(), rows[r].end(), strip.begin() + r * 128));
  }
  // A decode after that runs the token loop on fresh rows and reads "AB".
  OnedDecoderResult result;
  ASSERT_TRUE(c.Decode(strip.data(), RecognitionOptions(), &result).ok());
  EXPECT_EQ(result.text, "AB");
}

// A text of any family but Code 93 counts only when the strip, each row
// reversed, reads the same; a Code 93 text unless it reads another one, or
// reads nothing where its two check characters are alike. The scripted
// model adds the strip's first 242 bytes to
// every step's logits, so a bright byte at row 0, column 463 lifts the stop
// token only in the reversed strip (column 240), where it ends the loop
// before the first digit.
TEST_F(OnedDecoderFixtureTest, TextsAreConfirmedFromTheStripsOtherEnd) {
  struct Case {
    const char* model;
    std::vector<int> bright_columns;  // in row 0
    float confidence;
    std::string text;
    int format;
    bool features_reversed;  // the last extraction was of the reversed strip
  };
  const std::vector<Case> cases = {
      {"ar_upca_strip_boost", {}, 1, "012345678905", UPC_A, true},
      {"ar_upca_strip_boost", {463}, 0, "", UPC_A, true},
      {"ar_upca", {463}, 1, "012345678905", UPC_A, true},
      {"ar_ab", {463}, 1, "AB", CODE_128, true},
      {"ar_window", {463}, 1, "123456", ITF, true},
      {"ar_code39_01", {463}, 1, "01", CODE_39, true},
      // A Code 93 text stands where the other end reads nothing, and falls
      // where it reads another text ("CD": bright columns 508 and 509 lift
      // its first two data tokens in the reversed strip).
      {"ar_code93_strip_boost", {463}, 1, "AB", CODE_93, true},
      {"ar_code93_other_end", {}, 1, "AB", CODE_93, true},
      {"ar_code93_other_end", {508, 509}, 0, "", CODE_93, true},
      // Its two check characters alike, as a doubled one leaves them: both
      // ends must agree.
      {"ar_code93_alike_strip_boost", {}, 1, "AW", CODE_93, true},
      {"ar_code93_alike_strip_boost", {463}, 0, "", CODE_93, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " bright columns " +
                 std::to_string(c.bright_columns.size()));
    std::vector<uint8_t> strip(704 * 32, 0);
    for (const int column : c.bright_columns) strip[column] = 255;
    auto client = OnedDecoderClient::CreateFromOptions(FixtureOptions(c.model));
    ASSERT_TRUE(client.ok()) << client.status();
    OnedDecoderResult result;
    ASSERT_TRUE((*client)->Decode(strip.data(), RecognitionOptions(), &result).ok());
    EXPECT_EQ(result.confidence, c.confidence);
    EXPECT_EQ(result.text, c.text);
    EXPECT_EQ(result.format, c.format);
    // The fixture extractor passes the strip's first 22 x 128 bytes through.
    std::vector<uint8_t> seen(strip.begin(), strip.begin() + 704);
    if (c.features_reversed) std::reverse(seen.begin(), seen.end());
    const auto rows = (*client)->image_features();
    ASSERT_EQ(rows.size(), 22u);
    for (int r = 0; r < 5; ++r) {  // the rows within the strip's row 0
      EXPECT_TRUE(std::equal(rows[r].begin(), rows[r].end(), seen.begin() + r * 128)) << r;
    }
  }
}

TEST_F(OnedDecoderFixtureTest, ModelBytesWinOverPaths) {
  OnedDecoderClientOptions options;
  for (const auto& [name, setter] :
       std::vector<std::pair<std::string, void (OnedDecoderClientOptions::*)(const std::string&)>>{
           {"feature_extractor", &OnedDecoderClientOptions::set_feature_extractor_model_buffer},
           {"ar_ab", &OnedDecoderClientOptions::set_auto_regressor_model_buffer}}) {
    std::ifstream in(FixtureDir() + "/" + name + ".tflite", std::ios::binary);
    (options.*setter)(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  options.set_feature_extractor_model_file("/nonexistent/extractor.tflite");
  options.set_auto_regressor_model_file("/nonexistent/regressor.tflite");
  auto client = OnedDecoderClient::CreateFromOptions(options);
  ASSERT_TRUE(client.ok()) << client.status();
  OnedDecoderResult result;
  const std::vector<uint8_t> strip(704 * 32, 7);
  ASSERT_TRUE((*client)->Decode(strip.data(), RecognitionOptions(), &result).ok());
  EXPECT_EQ(result.text, "AB");
}

TEST_F(OnedDecoderFixtureTest, ModelsBreakingTheContractAreRefused) {
  for (const char* model : {"bad_feature_scale", "bad_vocabulary", "bad_window_type"}) {
    SCOPED_TRACE(model);
    auto client = OnedDecoderClient::CreateFromOptions(FixtureOptions(model));
    EXPECT_FALSE(client.ok());
  }
}

TEST(OnedDecoderClientTest, MissingOrBrokenModelsFailCreation) {
  auto none = OnedDecoderClient::CreateFromOptions(OnedDecoderClientOptions());
  ASSERT_FALSE(none.ok());
  EXPECT_THAT(none.status().message(), HasSubstr("client->InitializeTfliteRuntime(options)"));
  EXPECT_THAT(none.status().message(), HasSubstr("BuildFeatureExtractorModel()"));
  EXPECT_THAT(none.status().message(), HasSubstr("!model_file.empty()"));

  OnedDecoderClientOptions garbage;
  garbage.set_feature_extractor_model_buffer(std::string(64, 'x'));
  garbage.set_auto_regressor_model_buffer(std::string(64, 'x'));
  EXPECT_FALSE(OnedDecoderClient::CreateFromOptions(garbage).ok());

  OnedDecoderClientOptions missing_file;
  missing_file.set_feature_extractor_model_file("/nonexistent/extractor.tflite");
  EXPECT_FALSE(OnedDecoderClient::CreateFromOptions(missing_file).ok());
}

// The embedded models must meet the contract the client relies on and use
// only the operators the token loop's interpreters are expected to run.
TEST(OnedDecoderClientTest, EmbeddedModelsMeetTheContract) {
  OnedDecoderClientOptions options;
  options.set_stop_token_threshold(0.5f);
  options.set_ean_token_threshold(0.125f);
  LoadOnedDecoderModel(&options);
  EXPECT_EQ(options.stop_token_threshold(), 0.5f);
  EXPECT_EQ(options.ean_token_threshold(), 0.125f);
  ASSERT_EQ(oned_feature_extractor_mobile_embed_size(), 1u);
  ASSERT_EQ(oned_auto_regressor_mobile_embed_size(), 1u);
  EXPECT_STREQ(oned_feature_extractor_mobile_embed_create()->name,
               "oned_feature_extractor_mobile.tflite");
  EXPECT_STREQ(oned_auto_regressor_mobile_embed_create()->name,
               "oned_auto_regressor_mobile.tflite");
  EXPECT_EQ(oned_feature_extractor_mobile_embed_create()[1].data, nullptr);
  EXPECT_EQ(options.feature_extractor_model_buffer().size(),
            oned_feature_extractor_mobile_embed_create()->size);
  EXPECT_EQ(options.auto_regressor_model_buffer().substr(4, 4), "TFL3");

  // The exporter's operators: int8 convolutions between QUANTIZE nodes in
  // the extractor; the token model's look-up gates positions through a
  // logistic and averages the gated features.
  const std::set<int> extractor_ops = {tflite::BuiltinOperator_QUANTIZE,
                                       tflite::BuiltinOperator_CONV_2D,
                                       tflite::BuiltinOperator_RESHAPE};
  const std::set<int> regressor_ops = {
      tflite::BuiltinOperator_ADD,      tflite::BuiltinOperator_CONV_2D,
      tflite::BuiltinOperator_FULLY_CONNECTED, tflite::BuiltinOperator_GATHER,
      tflite::BuiltinOperator_LOGISTIC, tflite::BuiltinOperator_MEAN,
      tflite::BuiltinOperator_MUL,      tflite::BuiltinOperator_PAD,
      tflite::BuiltinOperator_RESHAPE};
  for (const auto& [bytes, allowed] :
       {std::pair{&options.feature_extractor_model_buffer(), &extractor_ops},
        std::pair{&options.auto_regressor_model_buffer(), &regressor_ops}}) {
    const tflite::Model* model = tflite::GetModel(bytes->data());
    ASSERT_EQ(model->version(), 3u);
    ASSERT_EQ(model->subgraphs()->size(), 1u);
    for (const tflite::OperatorCode* code : *model->operator_codes()) {
      const int op = std::max<int>(code->builtin_code(), code->deprecated_builtin_code());
      EXPECT_TRUE(allowed->count(op)) << "operator " << op;
    }
  }

  auto client = OnedDecoderClient::CreateFromOptions(options);
  ASSERT_TRUE(client.ok()) << client.status();
  EXPECT_EQ((*client)->input_width(), 704);
  EXPECT_EQ((*client)->input_height(), 32);
  EXPECT_EQ((*client)->num_feature_rows(), 22);
  EXPECT_EQ((*client)->feature_size(), 128);
  EXPECT_EQ((*client)->num_previous_tokens(), 9);
  const std::vector<uint8_t> blank(704 * 32, 255);
  OnedDecoderResult result;
  EXPECT_TRUE((*client)->Decode(blank.data(), RecognitionOptions(), &result).ok());
}

// The token interpreter leaves out the nodes that depend on the image
// features alone while they stay the same. Every step of a token loop must
// give the bytes of an interpreter that runs every node, over feature rows
// that the embedded extractor makes from two bar patterns and from one of
// them with one byte changed, on both kernel paths.
TEST(OnedDecoderClientTest, EmbeddedTokenModelLeavesOutOnlyUnchangedWork) {
  OnedDecoderClientOptions options;
  LoadOnedDecoderModel(&options);
  const auto build = [](const std::string& bytes, tflite::ops::builtin::BuiltinOpResolver& resolver,
                        std::unique_ptr<tflite::FlatBufferModel>* model) {
    *model = tflite::FlatBufferModel::BuildFromBuffer(bytes.data(), bytes.size());
    std::unique_ptr<tflite::Interpreter> interpreter;
    EXPECT_NE(*model, nullptr);
    EXPECT_EQ(tflite::InterpreterBuilder(**model, resolver)(&interpreter), kTfLiteOk);
    EXPECT_EQ(interpreter->AllocateTensors(), kTfLiteOk);
    return interpreter;
  };
  tflite::ops::builtin::BuiltinOpResolver resolver;
  std::unique_ptr<tflite::FlatBufferModel> extractor_model, token_model;
  auto extractor = build(options.feature_extractor_model_buffer(), resolver, &extractor_model);
  auto skipping = build(options.auto_regressor_model_buffer(), resolver, &token_model);
  auto full = build(options.auto_regressor_model_buffer(), resolver, &token_model);
  skipping->SetSkipUnchangedNodes(true);

  const auto features = [&](int bar_period) {
    uint8_t* strip = extractor->typed_input_tensor<uint8_t>(0);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 704; ++x) {
        const bool bar = x > 40 && x < 660 && (x * 3 / bar_period + x / 23) % 2 == 0;
        strip[y * 704 + x] = bar ? 40 : 210;
      }
    }
    EXPECT_EQ(extractor->Invoke(), kTfLiteOk);
    const TfLiteTensor* rows = extractor->output_tensor(0);
    return std::vector<uint8_t>(rows->data.uint8, rows->data.uint8 + rows->bytes);
  };
  const std::vector<uint8_t> a = features(7);
  const std::vector<uint8_t> b = features(11);
  ASSERT_NE(a, b);
  std::vector<uint8_t> a_changed = a;
  a_changed[a.size() / 2] ^= 1;

  const auto left_out = [&] {
    int n = 0;
    for (size_t i = 0; i < skipping->nodes_size(); ++i) {
      n += skipping->node_and_registration(static_cast<int>(i))->first.unchanged;
    }
    return n;
  };
  struct Loop {
    const std::vector<uint8_t>* rows;
    bool reference;
  } loops[] = {{&a, false}, {&b, false}, {&a, false}, {&a_changed, false}, {&a_changed, true},
               {&b, true}};
  int loop = 0;
  for (const Loop& l : loops) {
    skipping->SetUseReferenceKernels(l.reference);
    full->SetUseReferenceKernels(l.reference);
    for (int step = 0; step < 6; ++step) {
      SCOPED_TRACE("loop " + std::to_string(loop) + " step " + std::to_string(step));
      for (tflite::Interpreter* interpreter : {skipping.get(), full.get()}) {
        std::copy(l.rows->begin(), l.rows->end(), interpreter->typed_input_tensor<uint8_t>(0));
        int32_t* window = interpreter->typed_input_tensor<int32_t>(1);
        for (int k = 0; k < 9; ++k) window[k] = k + step < 8 ? kPadToken : (step * 37 + k) % 220;
        ASSERT_EQ(interpreter->Invoke(), kTfLiteOk);
      }
      // The first step of a loop has new feature rows or another kernel
      // path; from the second on the rows' projection is left out.
      if (step == 0) {
        EXPECT_EQ(left_out(), 0);
      } else {
        EXPECT_GT(left_out(), 0);
      }
      for (int o = 0; o < 3; ++o) {
        const TfLiteTensor* x = skipping->output_tensor(o);
        const TfLiteTensor* y = full->output_tensor(o);
        ASSERT_EQ(x->bytes, y->bytes);
        EXPECT_EQ(std::memcmp(x->data.raw, y->data.raw, x->bytes), 0) << "output " << o;
      }
    }
    ++loop;
  }
}

// A strip as the engine cuts one from a detection: the bars over the middle
// `fill` (80 %) of the 704 columns with light margins beside them, 32 rows
// tall, blurred by a box `blur` pixels each way, lit by a light that falls by
// `light_fall` gray levels from 200 along the strip, with sensor noise.
absl::StatusOr<pelindor::testing::GrayImage> RenderedStrip(int symbology, const std::string& text,
                                                           int blur, int light_fall,
                                                           float fill = 0.8f) {
  using pelindor::testing::GrayImage;
  absl::StatusOr<pelindor::testing::ModuleMatrix> modules =
      pelindor::testing::EncodeZint(symbology, text);
  if (!modules.ok()) return modules.status();
  pelindor::testing::ZintOptions options;
  options.module_size = fill * 704 / modules->columns;
  options.quiet_zone_modules = 0;
  options.bar_height_modules = 40 / options.module_size;
  const GrayImage bars = pelindor::testing::RenderModules(*modules, options);
  const GrayImage wide = pelindor::testing::Pad(bars, 704, bars.height, (704 - bars.width) / 2, 0);
  GrayImage strip(704, 32);
  const int top = (wide.height - 32) / 2;
  std::copy_n(wide.pixels.begin() + static_cast<ptrdiff_t>(top) * 704, strip.pixels.size(),
              strip.pixels.begin());
  GrayImage blurred = pelindor::testing::BoxBlur(strip, blur);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 704; ++x) {
      uint8_t& p = blurred.at(x, y);
      const int light = 200 - light_fall * x / 704;
      p = static_cast<uint8_t>(40 + (light - 40) * p / 255);
    }
  }
  return pelindor::testing::AddNoise(blurred, 4.0f, 7);
}

// The client of the embedded models.
absl::StatusOr<std::unique_ptr<OnedDecoderClient>> EmbeddedClient() {
  OnedDecoderClientOptions options;
  LoadOnedDecoderModel(&options);
  return OnedDecoderClient::CreateFromOptions(options);
}

// What `client` reads from RenderedStrip(symbology, text, blur, light_fall,
// fill).
absl::StatusOr<OnedDecoderResult> DecodeRenderedStrip(OnedDecoderClient& client, int symbology,
                                                      const std::string& text, int blur,
                                                      int light_fall, float fill = 0.8f) {
  absl::StatusOr<pelindor::testing::GrayImage> strip =
      RenderedStrip(symbology, text, blur, light_fall, fill);
  if (!strip.ok()) return strip.status();
  OnedDecoderResult result;
  const absl::Status decoded = client.Decode(strip->pixels.data(), RecognitionOptions(), &result);
  if (!decoded.ok()) return decoded;
  return result;
}

// Blurred, dimly lit Code 93 strips, whose two check characters guard the
// text: the embedded models read each, some with token probabilities not
// far over the 0.5 the family's tokens need.
TEST(OnedDecoderClientTest, EmbeddedModelsReadBlurredDimCode93Strips) {
  const struct {
    std::string text;
    int blur;
    int light_fall;
  } cases[] = {
      {"B-52", 2, 0},       {"ZX-81", 3, 100}, {"R2D2-C3", 2, 100},  {"Ab/Cd", 3, 0},
      {"B-52", 2, 50},      {"k-19", 1, 100},  {"PKG/2291", 2, 100}, {"ENGINE-128", 1, 50},
  };
  auto client = EmbeddedClient();
  ASSERT_TRUE(client.ok()) << client.status();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " blur " + std::to_string(c.blur) + " light fall " +
                 std::to_string(c.light_fall));
    const absl::StatusOr<OnedDecoderResult> result =
        DecodeRenderedStrip(**client, BARCODE_CODE93, c.text, c.blur, c.light_fall);
    ASSERT_TRUE(result.ok()) << result.status();
    EXPECT_EQ(result->format, CODE_93);
    EXPECT_EQ(result->text, c.text);
  }
}

TEST(OnedDecoderClientTest, TokenThresholdsByFamily) {
  OnedDecoderClient client;
  EXPECT_EQ(client.GetTokenThreshold(1), 0.25f);
  EXPECT_EQ(client.GetTokenThreshold(30), 0.25f);
  EXPECT_EQ(client.GetTokenThreshold(31), 0.25f);
  EXPECT_EQ(client.GetTokenThreshold(137), 0.25f);
  EXPECT_EQ(client.GetTokenThreshold(138), 0.5f);
  EXPECT_EQ(client.GetTokenThreshold(0), 0.5f);
  EXPECT_EQ(client.GetTokenThreshold(241), 0.5f);
}

// Blurred Code 128 strips under falling light: a Code 128 text is kept only
// when the strip read from its other end gives it too, because a mod-103
// check character lets a misread of several symbols through now and then
// (the embedded models read "-ot yWg2934" for "Lot 4471/B" blurred 3 pixels
// under light falling by 100, every token over its threshold).
TEST(OnedDecoderClientTest, EmbeddedModelsReturnNoWrongCode128Text) {
  const std::string texts[] = {"A7",    "B-52", "X1Y2Z3", "PKG/2291", "Lot 4471/B",
                               "ENGINE-128", "q9", "ZX-81", "Box 12", "AB12cd",
                               "M8/X",  "R2D2-C3", "TX 55", "k-19",  "Ab/Cd"};
  auto client = EmbeddedClient();
  ASSERT_TRUE(client.ok()) << client.status();
  int read = 0;
  for (const std::string& text : texts) {
    for (int blur : {1, 2, 3}) {
      for (int light_fall : {0, 50, 100}) {
        SCOPED_TRACE(text + " blur " + std::to_string(blur) + " light fall " +
                     std::to_string(light_fall));
        const absl::StatusOr<OnedDecoderResult> result =
            DecodeRenderedStrip(**client, BARCODE_CODE128, text, blur, light_fall);
        ASSERT_TRUE(result.ok()) << result.status();
        if (result->confidence == 0) continue;
        EXPECT_EQ(result->format, CODE_128);
        EXPECT_EQ(result->text, text);
        ++read;
      }
    }
  }
  // The confirmation declines strips, not the family.
  EXPECT_GT(read, 0);
}

// A text is read only up to a confident stop. The embedded models lose their
// place in an ITF whose digits hold "4949" on some cuts and repeat the pair
// up to the loop's last step ("0275724949494949..."); no check character
// catches that, and without a stop the symbol's end was never seen.
TEST(OnedDecoderClientTest, EmbeddedModelsReturnNoTextThatNeverStopped) {
  auto client = EmbeddedClient();
  ASSERT_TRUE(client.ok()) << client.status();
  for (const std::string text : {"02757249494010", "4949494949"}) {
    for (float fill : {0.8f, 0.82f, 0.84f, 0.86f, 0.88f}) {
      for (int blur : {0, 1, 2}) {
        for (int light_fall : {0, 50}) {
          SCOPED_TRACE(text + " fill " + std::to_string(fill) + " blur " + std::to_string(blur) +
                       " light fall " + std::to_string(light_fall));
          const absl::StatusOr<OnedDecoderResult> result =
              DecodeRenderedStrip(**client, BARCODE_C25INTER, text, blur, light_fall, fill);
          ASSERT_TRUE(result.ok()) << result.status();
          if (result->confidence == 0) continue;
          EXPECT_EQ(result->format, ITF);
          EXPECT_EQ(result->text, text);
        }
      }
    }
  }
}

// Blurred, dimly lit ITF strips: an ITF text carries no check character, so
// it is kept only when the strip read from its other end gives it too.
// Without that the embedded models read each of these wrong, one or two
// digits changed, every token over its threshold and the stop confident;
// from the other end each stops at the first step.
TEST(OnedDecoderClientTest, EmbeddedModelsReturnNoWrongItfText) {
  const struct {
    std::string text;
    float fill;
    int blur;
    int light_fall;
  } cases[] = {
      {"43597080", 0.6f, 1, 0},       {"91264799", 0.55f, 3, 100},
      {"5974041725", 0.8f, 1, 100},   {"76271027", 0.5f, 1, 50},
      {"469217665403", 0.65f, 0, 0},  {"590127294177", 0.8f, 2, 0},
      {"70557089", 0.55f, 0, 50},     {"496182887668", 0.75f, 2, 0},
  };
  auto client = EmbeddedClient();
  ASSERT_TRUE(client.ok()) << client.status();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " fill " + std::to_string(c.fill) + " blur " + std::to_string(c.blur) +
                 " light fall " + std::to_string(c.light_fall));
    const absl::StatusOr<OnedDecoderResult> result =
        DecodeRenderedStrip(**client, BARCODE_C25INTER, c.text, c.blur, c.light_fall, c.fill);
    ASSERT_TRUE(result.ok()) << result.status();
    if (result->confidence == 0) continue;
    EXPECT_EQ(result->format, ITF);
    EXPECT_EQ(result->text, c.text);
  }
}

// Calls `check` on a rendered strip of `text` in each of its variants:
// blurred 0-2 pixels, with and without falling light, turned end for end.
void ForEachStripVariant(int symbology, const std::string& text,
                         const std::function<void(const pelindor::testing::GrayImage&)>& check) {
  for (int blur : {0, 1, 2}) {
    for (int light_fall : {0, 100}) {
      for (bool turned : {false, true}) {
        SCOPED_TRACE("blur " + std::to_string(blur) + " light fall " +
                     std::to_string(light_fall) + (turned ? " turned" : ""));
        absl::StatusOr<pelindor::testing::GrayImage> strip =
            RenderedStrip(symbology, text, blur, light_fall);
        ASSERT_TRUE(strip.ok()) << strip.status();
        if (turned) std::reverse(strip->pixels.begin(), strip->pixels.end());
        check(*strip);
      }
    }
  }
}

// The classical row reader on the rows of rendered EAN-13 and UPC-A strips,
// blurred, under falling light and turned end for end: a strip of another
// number contradicts a decoder's number, a strip of the number itself (in
// its UPC-A or EAN-13 form) does not, and a blank strip says nothing.
TEST(StripRowNumbersTest, RowsOfAnotherNumberContradict) {
  const struct {
    int symbology;
    std::string text;
    std::string decoded;  // the EAN-13 form of the decoder's number
    bool contradicted;
  } cases[] = {
      {BARCODE_UPCA, "036000291452", "0036000291452", false},
      {BARCODE_UPCA, "036000291452", "0012345678905", true},
      {BARCODE_EANX, "4006381333931", "4006381333931", false},
      {BARCODE_EANX, "4006381333931", "4006381333962", true},
      {BARCODE_EANX, "0012345678905", "0012345678905", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " as " + c.decoded);
    ForEachStripVariant(c.symbology, c.text, [&](const pelindor::testing::GrayImage& strip) {
      EXPECT_EQ(StripRowsReadAnotherNumber(strip.pixels.data(), strip.width, strip.height,
                                           c.decoded),
                c.contradicted);
    });
  }
  const std::vector<uint8_t> blank(704 * 32, 128);
  EXPECT_FALSE(StripRowsReadAnotherNumber(blank.data(), 704, 32, "0012345678905"));
}

// The full classical row read on the rows of rendered EAN-8 and UPC-E
// strips, blurred, under falling light and turned end for end: another
// number or another format contradicts the decoder's text, the strip's own
// text does not, and a blank strip says nothing.
TEST(StripRowNumbersTest, RowsOfAnotherShortNumberContradict) {
  const struct {
    int symbology;
    std::string text;
    int decoded_format;
    std::string decoded;
    bool contradicted;
  } cases[] = {
      {BARCODE_EANX, "0124378", EAN_8, "01243789", false},
      {BARCODE_EANX, "0124378", EAN_8, "96385074", true},
      {BARCODE_UPCE, "0123456", UPC_E, "01234565", false},
      {BARCODE_UPCE, "0123456", UPC_E, "01234558", true},
      {BARCODE_UPCE, "0123456", EAN_8, "01234565", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " as " + c.decoded);
    ForEachStripVariant(c.symbology, c.text, [&](const pelindor::testing::GrayImage& strip) {
      EXPECT_EQ(StripRowsReadAnotherShortNumber(strip.pixels.data(), strip.width, strip.height,
                                                c.decoded_format, c.decoded),
                c.contradicted);
    });
  }
  const std::vector<uint8_t> blank(704 * 32, 128);
  EXPECT_FALSE(StripRowsReadAnotherShortNumber(blank.data(), 704, 32, EAN_8, "01243789"));
}

// The decoder's EAN/UPC number is declined where the strip's rows read
// another one that passes the check digit, even when the strip read from its
// other end agrees: each scripted model reads its one number from every
// strip ("012345678905" for EAN-13/UPC-A, "01243789" for EAN-8, the latter
// checked by the full row read).
TEST_F(OnedDecoderFixtureTest, NumbersThatTheStripsRowsContradictAreDeclined) {
  const struct {
    std::string model;
    std::string read;
    int symbology;
    std::string text;
    float confidence;
  } cases[] = {
      {"ar_upca", "012345678905", BARCODE_UPCA, "012345678905", 1},
      {"ar_upca", "012345678905", BARCODE_EANX, "0012345678905", 1},
      {"ar_upca", "012345678905", BARCODE_UPCA, "036000291452", 0},
      {"ar_upca", "012345678905", BARCODE_EANX, "4006381333931", 0},
      {"ar_ean8", "01243789", BARCODE_EANX, "0124378", 1},
      {"ar_ean8", "01243789", BARCODE_EANX, "9638507", 0},
      {"ar_ean8", "01243789", BARCODE_UPCE, "0123456", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + " " + c.text);
    auto client = OnedDecoderClient::CreateFromOptions(FixtureOptions(c.model));
    ASSERT_TRUE(client.ok()) << client.status();
    absl::StatusOr<pelindor::testing::GrayImage> strip =
        RenderedStrip(c.symbology, c.text, /*blur=*/1, /*light_fall=*/50);
    ASSERT_TRUE(strip.ok()) << strip.status();
    OnedDecoderResult result;
    ASSERT_TRUE((*client)->Decode(strip->pixels.data(), RecognitionOptions(), &result).ok());
    EXPECT_EQ(result.confidence, c.confidence);
    EXPECT_EQ(result.text, c.confidence > 0 ? c.read : "");
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
