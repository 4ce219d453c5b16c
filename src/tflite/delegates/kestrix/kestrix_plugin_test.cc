/*
 * Checks the plugin from lookup by name to fallback, using a small model and a CPU-only
 * interpreter as the reference. The fixture resets the shared control and loads the model, Build
 * makes an interpreter with or without a delegate, and Run fills the input, invokes with CPU
 * fallback and returns the output bytes. One test compares delegated with plain results; the other
 * turns on one failure after another and ends with a recovered run.
 */
#include "tflite/delegates/kestrix/kestrix_plugin.h"

#include <cstring>
#include <memory>
#include <vector>

#include "flatbuffers/flatbuffers.h"
#include "gtest/gtest.h"
#include "tflite/acceleration/configuration/configuration_generated.h"
#include "tflite/delegates/delegate_plugin.h"
#include "tflite/delegates/interpreter_utils.h"
#include "tflite/interpreter_builder.h"
#include "tflite/model_builder.h"
#include "tflite/testing/small_model.h"
#include "tflite/testing/test_resolver.h"

namespace tflite::delegates::kestrix {
namespace {

// An all-default settings table.
const TFLiteSettings& NoSettings() {
  // The builder is never deleted because the returned reference points into its buffer.
  static auto* const builder = [] {
    auto* b = new flatbuffers::FlatBufferBuilder;
    b->Finish(CreateTFLiteSettings(*b));
    return b;
  }();
  return *flatbuffers::GetRoot<TFLiteSettings>(builder->GetBufferPointer());
}

class KestrixPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestControl();
    bytes_ = testing::BuildSmallModel();
    model_ = FlatBufferModel::BuildFromBuffer(reinterpret_cast<const char*>(bytes_.data()),
                                              bytes_.size());
    ASSERT_NE(model_, nullptr);
  }
  // The control outlives each test, so knobs left set, such as fail_invoke below, would otherwise
  // reach later tests in the process.
  void TearDown() override { ResetTestControl(); }

  // Ownership of the delegate stays with the caller, who must keep it alive longer than the
  // interpreter. Null builds for the CPU alone, and a failed build returns null.
  std::unique_ptr<Interpreter> Build(TfLiteDelegate* delegate) {
    InterpreterBuilder builder(*model_, resolver_);
    if (delegate != nullptr) builder.AddDelegate(delegate);
    std::unique_ptr<Interpreter> interpreter;
    if (builder(&interpreter) != kTfLiteOk) return nullptr;
    return interpreter;
  }

  static std::vector<uint8_t> Run(Interpreter* interpreter, TfLiteStatus* status) {
    EXPECT_EQ(interpreter->AllocateTensors(), kTfLiteOk);
    uint8_t* input = interpreter->typed_input_tensor<uint8_t>(0);
    // The cast wraps modulo 256, so i = 7 gives 259 - 256 = 3. As 37 is odd, the 64 values are all
    // different.
    for (int i = 0; i < 64; ++i) input[i] = static_cast<uint8_t>(i * 37);
    *status = InterpreterUtils::InvokeWithCPUFallback(interpreter);
    const TfLiteTensor* output = interpreter->output_tensor(0);
    return std::vector<uint8_t>(output->data.uint8, output->data.uint8 + output->bytes);
  }

  // Declared before model_ and so destroyed after it, since the model reads these bytes in place.
  std::vector<uint8_t> bytes_;
  std::unique_ptr<FlatBufferModel> model_;
  MutableOpResolver resolver_ = testing::ConvNetResolver();
};

TEST_F(KestrixPluginTest, RegisteredByNameAndRunsConvolutionsAsTheCpuDoes) {
  auto plugin = DelegatePluginRegistry::CreateByName("KestrixPlugin", NoSettings());
  ASSERT_NE(plugin, nullptr);
  TfLiteDelegatePtr delegate = plugin->Create();
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(GetTestControl().live_delegates.load(), 1);

  std::unique_ptr<Interpreter> cpu = Build(nullptr);
  std::unique_ptr<Interpreter> accelerated = Build(delegate.get());
  ASSERT_NE(accelerated, nullptr);
  // The convolution became a delegate node; the depthwise one stayed.
  ASSERT_EQ(accelerated->execution_plan().size(), 2u);
  EXPECT_EQ(accelerated->node_and_registration(accelerated->execution_plan()[0])->first.delegate,
            delegate.get());
  EXPECT_EQ(accelerated->node_and_registration(accelerated->execution_plan()[1])->first.delegate,
            nullptr);

  TfLiteStatus cpu_status, accelerated_status;
  EXPECT_EQ(Run(accelerated.get(), &accelerated_status), Run(cpu.get(), &cpu_status));
  EXPECT_EQ(accelerated_status, kTfLiteOk);
  // One delegate node invoked once; the CPU interpreter has no delegate nodes and adds nothing.
  EXPECT_EQ(GetTestControl().delegate_node_invocations.load(), 1);
  // The interpreter goes first because its nodes still point to the delegate.
  accelerated.reset();
  delegate.reset();
  EXPECT_EQ(GetTestControl().live_delegates.load(), 0);
}

TEST_F(KestrixPluginTest, ControlMakesEachStageFail) {
  auto plugin = DelegatePluginRegistry::CreateByName("KestrixPlugin", NoSettings());
  TestControl& control = GetTestControl();

  // Each knob before fail_invoke is cleared again so that the next stage can be reached.
  control.fail_create = true;
  EXPECT_EQ(plugin->Create(), nullptr);
  control.fail_create = false;

  TfLiteDelegatePtr delegate = plugin->Create();
  control.fail_prepare = true;
  EXPECT_EQ(Build(delegate.get()), nullptr);
  control.fail_prepare = false;

  // The delegate whose preparation just failed is used again, which shows that the failure leaves
  // no lasting state in it.
  std::unique_ptr<Interpreter> interpreter = Build(delegate.get());
  ASSERT_NE(interpreter, nullptr);
  control.fail_allocation = true;
  EXPECT_NE(interpreter->AllocateTensors(), kTfLiteOk);
  control.fail_allocation = false;

  // Stays set during the retry, which can succeed only because the plan no longer holds delegate
  // nodes. The reference interpreter has none either, so the knob does not affect it.
  control.fail_invoke = true;
  TfLiteStatus status;
  const std::vector<uint8_t> after_fallback = Run(interpreter.get(), &status);
  EXPECT_EQ(status, kTfLiteDelegateError);
  TfLiteStatus cpu_status;
  EXPECT_EQ(after_fallback, Run(Build(nullptr).get(), &cpu_status));

  control.delegate_errno = 5;
  EXPECT_EQ(plugin->GetDelegateErrno(delegate.get()), 5);
}

}  // namespace
}  // namespace tflite::delegates::kestrix
