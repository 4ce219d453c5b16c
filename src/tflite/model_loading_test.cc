// Loading and building from damaged or hostile model bytes: every case ends
// in a null model or a failed build/prepare with a message, never a crash.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tflite/model.h"
#include "tflite/testing/collecting_error_reporter.h"
#include "tflite/testing/small_model.h"
#include "tflite/testing/test_resolver.h"

namespace tflite {
namespace {

using ::testing::HasSubstr;
using testing::BuildSmallModel;
using testing::CollectingErrorReporter;
using testing::SmallModelOptions;

// Listed in the order a model passes through them. There is no stage for a failing Invoke: that is
// a test failure instead.
enum class Stage { kLoad, kBuild, kAllocate, kOk };

// Runs the bytes as far as they go and returns the first stage that failed.
Stage RunAsFarAsItGoes(const std::vector<uint8_t>& bytes, CollectingErrorReporter* reporter) {
  // The model uses the bytes in place, so the caller's vector must stay unchanged until this
  // function returns.
  auto model = FlatBufferModel::BuildFromBuffer(
      reinterpret_cast<const char*>(bytes.data()), bytes.size(), reporter);
  if (model == nullptr) return Stage::kLoad;
  const MutableOpResolver resolver = testing::ConvNetResolver();
  std::unique_ptr<Interpreter> interpreter;
  if (InterpreterBuilder(*model, resolver)(&interpreter) != kTfLiteOk) {
    // A failed build must also leave the output pointer null.
    EXPECT_EQ(interpreter, nullptr);
    return Stage::kBuild;
  }
  EXPECT_NE(interpreter, nullptr);
  // Damaged shapes may ask for huge tensors; they must be refused cleanly.
  interpreter->SetTensorMemoryLimit(size_t{1} << 22);
  if (interpreter->AllocateTensors() != kTfLiteOk) return Stage::kAllocate;
  // A model that allocates is expected to run. This also covers the byte-flip test, which ignores
  // the returned stage.
  EXPECT_EQ(interpreter->Invoke(), kTfLiteOk);
  return Stage::kOk;
}

// The baseline for the damaged cases: with default options the model gets through every stage, so
// a failure elsewhere comes from the damage.
TEST(ModelLoadingTest, ValidModelRuns) {
  CollectingErrorReporter reporter;
  EXPECT_EQ(RunAsFarAsItGoes(BuildSmallModel(), &reporter), Stage::kOk) << reporter.text();
}

// One change to the valid model, the stage that must refuse it, and a fragment that the reported
// text must contain.
struct BadModelCase {
  const char* name;
  std::function<void(SmallModelOptions*)> damage;
  Stage stage;
  const char* message;
};

// These models are well-formed flatbuffers with wrong values, so loading accepts them and the
// refusal comes from building or allocating. Checking the exact stage catches a check that moves
// or disappears even when a later one would still fail.
TEST(ModelLoadingTest, BadModelsFailWithMessage) {
  // The conv weights have shape {2, 3, 3, 1} and need 18 bytes, so three extra give the 21 in the
  // message and -1 gives 17. Two input channels enlarge shape and data together to 36 bytes; the
  // build therefore passes, and the mismatch with the one-channel input shows only in
  // AllocateTensors. The zero point 300 lies outside the uint8 range 0 to 255.
  const BadModelCase cases[] = {
      {"schema version 2", [](SmallModelOptions* s) { s->schema_version = 2; },
       Stage::kBuild, "schema version 2"},
      {"operator input out of range",
       [](SmallModelOptions* s) { s->conv_input_tensor = 17; }, Stage::kBuild,
       "tensor 17"},
      {"negative operator input",
       [](SmallModelOptions* s) { s->conv_input_tensor = -5; }, Stage::kBuild,
       "tensor -5"},
      {"buffer out of range", [](SmallModelOptions* s) { s->weights_buffer = 9; },
       Stage::kBuild, "buffer 9"},
      {"opcode out of range",
       [](SmallModelOptions* s) { s->conv_opcode_index = 5; }, Stage::kBuild,
       "opcode 5"},
      {"buffer larger than its shape",
       [](SmallModelOptions* s) { s->weights_extra_bytes = 3; }, Stage::kBuild,
       "21 bytes of data; its shape and type need 18"},
      {"buffer smaller than its shape",
       [](SmallModelOptions* s) { s->weights_extra_bytes = -1; }, Stage::kBuild,
       "need 18"},
      {"negative dimension",
       [](SmallModelOptions* s) { s->input_shape = {1, -8, 8, 1}; }, Stage::kBuild,
       "negative dimension"},
      {"overflowing dimensions",
       [](SmallModelOptions* s) { s->input_shape = {65536, 65536, 65536, 1}; },
       Stage::kBuild, "more than"},
      {"unsupported type",
       [](SmallModelOptions* s) { s->input_type = TensorType_STRING; },
       Stage::kBuild, "unsupported type STRING"},
      {"graph input out of range",
       [](SmallModelOptions* s) { s->graph_input_tensor = 40; }, Stage::kBuild,
       "tensor 40"},
      {"operator version not registered",
       [](SmallModelOptions* s) { s->conv_version = 4; }, Stage::kBuild,
       "'CONV_2D' (3) version '4'"},
      {"operators out of dependency order",
       [](SmallModelOptions* s) { s->depthwise_first = true; }, Stage::kBuild,
       "dependency order"},
      {"zero point out of range",
       [](SmallModelOptions* s) { s->output_zero_point = 300; }, Stage::kAllocate,
       "zero point 300"},
      {"channel mismatch",
       [](SmallModelOptions* s) { s->weights_input_channels = 2; },
       Stage::kAllocate, "!= input_depth"},
      {"float input to uint8 weights",
       [](SmallModelOptions* s) { s->input_type = TensorType_FLOAT32; },
       Stage::kAllocate, "filter->type != kTfLiteFloat32"},
  };
  for (const BadModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Options and reporter are fresh for each case, so neither damage nor messages carry over to
    // the next.
    SmallModelOptions options;
    c.damage(&options);
    CollectingErrorReporter reporter;
    EXPECT_EQ(RunAsFarAsItGoes(BuildSmallModel(options), &reporter), c.stage);
    EXPECT_THAT(reporter.text(), HasSubstr(c.message));
  }
}

TEST(ModelLoadingTest, WrongIdentifierIsRefused) {
  std::vector<uint8_t> bytes = BuildSmallModel();
  // The identifier sits in bytes 4 to 7, after the 4-byte root offset. The replacement is
  // printable, so the message shows it unchanged.
  std::memcpy(bytes.data() + 4, "XYZ3", 4);
  CollectingErrorReporter reporter;
  EXPECT_EQ(RunAsFarAsItGoes(bytes, &reporter), Stage::kLoad);
  EXPECT_THAT(reporter.text(), HasSubstr("identifier 'XYZ3', should be 'TFL3'"));
}

// Every proper prefix must be refused at load. Sizes 0 to 7 fail the length check; longer ones
// still carry the identifier and depend on the flatbuffer verifier. The full size is left out
// because it is valid.
TEST(ModelLoadingTest, EveryTruncationIsRefusedOrHarmless) {
  const std::vector<uint8_t> bytes = BuildSmallModel();
  for (size_t size = 0; size < bytes.size(); ++size) {
    // A copy of exactly `size` bytes, so reads past it are caught.
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + size);
    CollectingErrorReporter reporter;
    EXPECT_EQ(RunAsFarAsItGoes(prefix, &reporter), Stage::kLoad) << size;
  }
}

TEST(ModelLoadingTest, EveryByteFlipEndsCleanly) {
  const std::vector<uint8_t> bytes = BuildSmallModel();
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::vector<uint8_t> damaged = bytes;
    // XOR with a nonzero mask changes every byte, for example 0x00 to 0xA5.
    damaged[i] ^= 0xA5;
    CollectingErrorReporter reporter;
    // The stage is not compared, as a flip may hit a weight and leave a model that still runs.
    // What counts is that the process survives and the expectations inside the helper hold.
    RunAsFarAsItGoes(damaged, &reporter);
  }
}

TEST(ModelLoadingTest, UnalignedBytesAreRefused) {
  const std::vector<uint8_t> bytes = BuildSmallModel();
  // The vector's storage is aligned for 4-byte access, so starting one byte in breaks the
  // alignment while the content stays a valid model.
  std::vector<uint8_t> shifted(bytes.size() + 1);
  std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
  CollectingErrorReporter reporter;
  EXPECT_EQ(FlatBufferModel::BuildFromBuffer(
                reinterpret_cast<const char*>(shifted.data() + 1), bytes.size(),
                &reporter),
            nullptr);
  EXPECT_THAT(reporter.text(), HasSubstr("not 4-byte aligned"));
}

TEST(ModelLoadingTest, BuildFromFileReadsAndRefuses) {
  const std::string path = ::testing::TempDir() + "/small.tflite";
  const std::vector<uint8_t> bytes = BuildSmallModel();
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // One reporter serves both calls: its text explains a failure of the first and must hold the
  // message of the second.
  CollectingErrorReporter reporter;
  auto model = FlatBufferModel::BuildFromFile(path.c_str(), &reporter);
  ASSERT_NE(model, nullptr) << reporter.text();
  EXPECT_EQ(model->GetModel()->version(), 3u);
  EXPECT_EQ(FlatBufferModel::BuildFromFile("/nonexistent/model.tflite", &reporter),
            nullptr);
  EXPECT_THAT(reporter.text(), HasSubstr("Could not open"));
}

TEST(ModelLoadingTest, BuilderResetsOutputOnFailure) {
  SmallModelOptions options;
  // The loader does not look at operator versions, so the model loads and the failure comes from
  // the builder.
  options.conv_version = 9;
  const std::vector<uint8_t> bytes = BuildSmallModel(options);
  CollectingErrorReporter reporter;
  auto model = FlatBufferModel::BuildFromBuffer(
      reinterpret_cast<const char*>(bytes.data()), bytes.size(), &reporter);
  ASSERT_NE(model, nullptr);
  const MutableOpResolver resolver = testing::ConvNetResolver();
  // Starts with a live interpreter: a null pointer afterwards shows that the builder cleared it,
  // not that it was never set.
  auto interpreter = std::make_unique<Interpreter>();
  EXPECT_NE(InterpreterBuilder(*model, resolver)(&interpreter), kTfLiteOk);
  EXPECT_EQ(interpreter, nullptr);
}

}  // namespace
}  // namespace tflite
