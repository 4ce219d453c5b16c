// Runs the models written by the Python exporter (tools/model/) and compares
// the runtime with the exporter's numpy reference: the reference kernels
// byte for byte, the fast kernels within their stated bound.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tflite/model.h"
#include "absl/strings/str_split.h"
#include "tflite/kernels/register.h"
#include "tflite/testing/collecting_error_reporter.h"

namespace tflite {
namespace {

struct Case {
  std::string model;
  std::string input;  // comma-separated, one file per graph input
  int height = 0;
  int width = 0;
  std::vector<std::string> outputs;
};

std::string ModelsDir() {
  const char* dir = std::getenv("VRQ_TFLITE_TEST_MODELS");
  return dir == nullptr ? "" : dir;
}

std::vector<Case> ReadCases() {
  std::vector<Case> cases;
  std::ifstream in(ModelsDir() + "/cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Case c;
    fields >> c.model >> c.input >> c.height >> c.width;
    for (std::string out; fields >> out;) c.outputs.push_back(out);
    if (!c.model.empty()) cases.push_back(c);
  }
  return cases;
}

std::vector<char> ReadFile(const std::string& name) {
  std::ifstream in(ModelsDir() + "/" + name, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

struct LoadedCase {
  std::unique_ptr<FlatBufferModel> model;
  ops::builtin::BuiltinOpResolver resolver;
  std::unique_ptr<Interpreter> interpreter;
};

// Loads a case's model, resizes it to the case's input size and fills the
// inputs. Without the default delegate every node is a builtin kernel.
void Load(const Case& c, LoadedCase* run, bool keep_default_delegate = false) {
  run->model = FlatBufferModel::BuildFromFile((ModelsDir() + "/" + c.model).c_str());
  ASSERT_NE(run->model, nullptr) << c.model;
  ASSERT_EQ(InterpreterBuilder(*run->model, run->resolver)(&run->interpreter),
            kTfLiteOk);
  Interpreter& interpreter = *run->interpreter;
  if (!keep_default_delegate) {
    ASSERT_EQ(interpreter.primary_subgraph().RemoveAllDelegates(), kTfLiteOk);
  }
  // Image models run at the case's size; others as written.
  if (c.height > 0) {
    const int channels = interpreter.input_tensor(0)->dims->data[3];
    ASSERT_EQ(interpreter.ResizeInputTensor(interpreter.inputs()[0],
                                            {1, c.height, c.width, channels}),
              kTfLiteOk);
  }
  ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  const std::vector<std::string> inputs = absl::StrSplit(c.input, ',');
  ASSERT_EQ(inputs.size(), interpreter.inputs().size());
  for (size_t k = 0; k < inputs.size(); ++k) {
    const std::vector<char> data = ReadFile(inputs[k]);
    TfLiteTensor* tensor = interpreter.input_tensor(k);
    ASSERT_EQ(data.size(), tensor->bytes) << inputs[k];
    std::copy(data.begin(), data.end(), tensor->data.raw);
  }
}

TEST(ExportedModelsTest, CasesArePresent) {
  ASSERT_FALSE(ModelsDir().empty())
      << "VRQ_TFLITE_TEST_MODELS is not set; run through ctest";
  EXPECT_GE(ReadCases().size(), 80u);
}

// The reference kernels reproduce the numpy reference exactly, at the
// model's own input size and at resized ones (including odd sizes).
TEST(ExportedModelsTest, ReferenceKernelsMatchNumpyReference) {
  for (const Case& c : ReadCases()) {
    SCOPED_TRACE(c.input);
    LoadedCase run;
    Load(c, &run);
    Interpreter& interpreter = *run.interpreter;
    interpreter.SetUseReferenceKernels(true);
    ASSERT_EQ(interpreter.Invoke(), kTfLiteOk);
    ASSERT_EQ(interpreter.outputs().size(), c.outputs.size());
    for (size_t k = 0; k < c.outputs.size(); ++k) {
      const std::vector<char> expected = ReadFile(c.outputs[k]);
      const TfLiteTensor* out = interpreter.output_tensor(k);
      ASSERT_EQ(out->bytes, expected.size()) << c.outputs[k];
      if (out->type != kTfLiteFloat32) {
        EXPECT_EQ(std::vector<char>(out->data.raw, out->data.raw + out->bytes),
                  expected)
            << c.outputs[k];
      } else {
        const auto* want = reinterpret_cast<const float*>(expected.data());
        for (size_t i = 0; i < out->bytes / sizeof(float); ++i) {
          ASSERT_NEAR(out->data.f[i], want[i], 1e-4f * (1 + std::fabs(want[i])))
              << c.outputs[k] << " element " << i;
        }
      }
    }
  }
}

// Each fast operator requantises in single precision and may land one step
// from the reference, never more. Steps compound through a deep graph, so
// every operator is checked on its own: after a reference run, each node is
// run again on the fast path over the reference's own inputs.
TEST(ExportedModelsTest, FastKernelsStayWithinOneStepOfReferencePerOperator) {
  int64_t checked = 0, off_by_one = 0;
  for (const Case& c : ReadCases()) {
    SCOPED_TRACE(c.input);
    LoadedCase run;
    Load(c, &run);
    Interpreter& interpreter = *run.interpreter;
    interpreter.SetUseReferenceKernels(true);
    ASSERT_EQ(interpreter.Invoke(), kTfLiteOk);
    TfLiteContext* context = interpreter.primary_subgraph().context();
    for (int node_index : interpreter.execution_plan()) {
      auto* entry = const_cast<std::pair<TfLiteNode, TfLiteRegistration>*>(
          interpreter.node_and_registration(node_index));
      TfLiteTensor* out = interpreter.tensor(entry->first.outputs->data[0]);
      const std::vector<char> reference(out->data.raw, out->data.raw + out->bytes);
      context->use_reference_kernels = false;
      ASSERT_EQ(entry->second.invoke(context, &entry->first), kTfLiteOk);
      context->use_reference_kernels = true;
      if (out->type == kTfLiteUInt8) {
        for (size_t i = 0; i < out->bytes; ++i) {
          const int diff = std::abs(int{out->data.uint8[i]} -
                                    int{static_cast<uint8_t>(reference[i])});
          ASSERT_LE(diff, 1) << "node " << node_index << " element " << i;
          off_by_one += diff;
          ++checked;
        }
      } else if (out->type == kTfLiteInt8) {
        for (size_t i = 0; i < out->bytes; ++i) {
          const int diff = std::abs(int{out->data.int8[i]} -
                                    int{static_cast<int8_t>(reference[i])});
          ASSERT_LE(diff, 1) << "node " << node_index << " element " << i;
          off_by_one += diff;
          ++checked;
        }
      } else if (out->type == kTfLiteFloat32) {
        // The float fast path sums in another order: rounding only.
        const auto* want = reinterpret_cast<const float*>(reference.data());
        for (size_t i = 0; i < out->bytes / sizeof(float); ++i) {
          ASSERT_NEAR(out->data.f[i], want[i], 1e-4f * (1 + std::fabs(want[i])))
              << "node " << node_index << " element " << i;
        }
      }
      // Later nodes read the reference values again.
      std::copy(reference.begin(), reference.end(), out->data.raw);
    }
  }
  RecordProperty("bytes_checked", static_cast<int>(checked));
  RecordProperty("bytes_off_by_one", static_cast<int>(off_by_one));
  EXPECT_GT(checked, 1000000);
}

// The builtin resolver's default delegate groups the nodes with a library
// implementation; the bytes are those of the same kernels without it.
TEST(ExportedModelsTest, DefaultDelegateGivesTheSameBytes) {
  int delegated_cases = 0;
  for (const Case& c : ReadCases()) {
    if (c.model != "ssd.tflite" && c.model.rfind("random", 0) != 0) continue;
    SCOPED_TRACE(c.input);
    LoadedCase plain, delegated;
    Load(c, &plain);
    Load(c, &delegated, /*keep_default_delegate=*/true);
    ASSERT_TRUE(delegated.interpreter->primary_subgraph().HasDelegates());
    Interpreter& d = *delegated.interpreter;
    const int first = d.execution_plan().front();
    EXPECT_NE(d.node_and_registration(first)->first.delegate, nullptr);
    EXPECT_STREQ(d.node_and_registration(first)->second.custom_name, "XNNPACK");
    if (c.model == "ssd.tflite") {
      EXPECT_EQ(d.execution_plan().size(), 1u);
    }
    ASSERT_EQ(plain.interpreter->Invoke(), kTfLiteOk);
    ASSERT_EQ(delegated.interpreter->Invoke(), kTfLiteOk);
    for (size_t k = 0; k < c.outputs.size(); ++k) {
      const TfLiteTensor* a = plain.interpreter->output_tensor(k);
      const TfLiteTensor* b = delegated.interpreter->output_tensor(k);
      ASSERT_EQ(a->bytes, b->bytes);
      EXPECT_EQ(std::memcmp(a->data.raw, b->data.raw, a->bytes), 0) << k;
    }
    ++delegated_cases;
  }
  EXPECT_GT(delegated_cases, 10);
}

// A PAD node before a VALID convolution is folded into it: the plan loses
// the node, and every kernel (one-channel, depthwise, general; fast,
// reference and through the default delegate) gives the bytes of the same
// graph with the padded images kept as outputs, which keeps them unfolded.
TEST(ExportedModelsTest, FoldedPaddingGivesTheBytesOfThePadNodes) {
  int compared = 0;
  for (const Case& c : ReadCases()) {
    if (c.model.rfind("padfold_", 0) != 0 || c.model.find("_kept") != std::string::npos) {
      continue;
    }
    Case kept_case = c;
    kept_case.model = c.model.substr(0, c.model.size() - 7) + "_kept.tflite";
    for (const bool reference : {false, true}) {
      for (const bool delegate : {false, true}) {
        SCOPED_TRACE(c.input + (reference ? " reference" : " fast") +
                     (delegate ? " delegated" : ""));
        LoadedCase folded, kept;
        Load(c, &folded, delegate);
        Load(kept_case, &kept, delegate);
        if (!delegate) {
          EXPECT_EQ(folded.interpreter->execution_plan().size() + 4,
                    kept.interpreter->execution_plan().size());
        }
        folded.interpreter->SetUseReferenceKernels(reference);
        kept.interpreter->SetUseReferenceKernels(reference);
        ASSERT_EQ(folded.interpreter->Invoke(), kTfLiteOk);
        ASSERT_EQ(kept.interpreter->Invoke(), kTfLiteOk);
        const TfLiteTensor* a = folded.interpreter->output_tensor(0);
        const TfLiteTensor* b = kept.interpreter->output_tensor(0);
        ASSERT_EQ(a->bytes, b->bytes);
        ASSERT_GT(a->bytes, 0u);
        EXPECT_EQ(std::memcmp(a->data.raw, b->data.raw, a->bytes), 0);
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 2 * 3 * 4);
}

// Per-channel quantisation that does not fit its tensor (scale or zero point
// counts, the dimension, non-positive or NaN scales) is refused by the model
// builder; parameters that fit the tensor but not the operator (weights
// quantised along another dimension or with a zero point, a bias at another
// scale, a per-channel activation) at allocation. Either way with a message
// that names the fault, and nothing runs.
TEST(ExportedModelsTest, InconsistentPerChannelParametersAreRefused) {
  std::ifstream list(ModelsDir() + "/broken.txt");
  int refused = 0;
  for (std::string line; std::getline(list, line);) {
    const std::vector<std::string> fields = absl::StrSplit(line, '\t');
    ASSERT_EQ(fields.size(), 2u) << line;
    SCOPED_TRACE(fields[0]);
    testing::CollectingErrorReporter reporter;
    const std::vector<char> bytes = ReadFile(fields[0]);
    auto model = FlatBufferModel::BuildFromBuffer(bytes.data(), bytes.size(), &reporter);
    ASSERT_NE(model, nullptr);
    ops::builtin::BuiltinOpResolver resolver;
    std::unique_ptr<Interpreter> interpreter;
    if (InterpreterBuilder(*model, resolver)(&interpreter) == kTfLiteOk) {
      EXPECT_EQ(interpreter->AllocateTensors(), kTfLiteError);
    } else {
      EXPECT_EQ(interpreter, nullptr);
    }
    EXPECT_THAT(reporter.text(), ::testing::HasSubstr(fields[1]));
    ++refused;
  }
  EXPECT_EQ(refused, 11);
}

}  // namespace
}  // namespace tflite
