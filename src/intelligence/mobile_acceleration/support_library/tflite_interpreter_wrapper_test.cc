/*
 * Drives a TfLiteInterpreterWrapper through initialization, resizing, running and cancelling, and
 * checks which interpreter it ends up with, what it reports and what it logs. The fixture supplies
 * the factory and resize callbacks and counts their use, so a test can tell a rebuilt interpreter
 * from a reused one. Failures are provoked through the process-wide Kestrix test control or
 * through the fixture's own refusal switches, usually after the step that still has to succeed.
 * Outputs are compared with those of a separate CPU interpreter fed the same input, and logged
 * events are read back from a recording receiver registered under the wrapper's namespace.
 */
#include "intelligence/mobile_acceleration/support_library/tflite_interpreter_wrapper.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "intelligence/mobile_acceleration/support_library/testing/recording_receiver.h"
#include "tflite/delegates/kestrix/kestrix_plugin.h"
#include "tflite/interpreter_builder.h"
#include "tflite/model_builder.h"
#include "tflite/testing/test_resolver.h"
#include "util/registration/registry.h"

namespace acceleration::regular {
namespace {

using ::testing::HasSubstr;
using testing::EventLog;
using testing::RecordedEvent;
using testing::RecordingReceiver;
using tflite::delegates::kestrix::GetTestControl;
using tflite::delegates::kestrix::ResetTestControl;

// The fixture registers its receiver under this name before each test, so wrappers made with the
// default argument log there.
constexpr char kNamespace[] = "wrapper_test";
// Kept apart from the fixture's namespace so that one test can attach a receiver that disables
// accelerators without touching the receiver from SetUp.
constexpr char kCrashyNamespace[] = "wrapper_test_crashy";

// DEPTHWISE_CONV_2D, CONV_2D, PAD, DEPTHWISE_CONV_2D on a uint8 [1, 8, 8, 1]
// input: with the Kestrix delegate the plan is CPU, delegate, CPU.
std::vector<char> ReadModel() {
  // Without the variable the path is taken relative to the working directory.
  const char* root = std::getenv("VRQ_SOURCE_DIR");
  const std::string path =
      std::string(root != nullptr ? root : ".") +
      "/src/intelligence/mobile_acceleration/support_library/testdata/partitioned.tflite";
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened yields an empty vector rather than an error; SetUp turns that into
  // a test failure.
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Both fallback flags are written even when false, and they are independent: the first covers
// building and allocating with the delegate, the second covers a failing run. An instance count of
// 0 ends up as a cache capacity of 1, which means no caching.
Acceleration KestrixSettings(bool compilation_fallback = false, bool execution_fallback = false,
                             int instances_to_cache = 0) {
  Acceleration acceleration;
  TFLiteSettings* settings = acceleration.mutable_tflite_settings();
  settings->set_delegate(KESTRIX);
  settings->mutable_kestrix_settings()->set_instances_to_cache(instances_to_cache);
  FallbackSettings* fallback = settings->mutable_fallback_settings();
  fallback->set_allow_fallback_on_compilation_error(compilation_fallback);
  fallback->set_allow_fallback_on_execution_error(execution_fallback);
  return acceleration;
}

// Passed as the input callback of InvokeWithFallback. It takes the interpreter as an argument
// instead of remembering one, so it can fill the replacement when a run falls back to the CPU.
absl::Status FillInput(tflite::Interpreter* interpreter) {
  const TfLiteTensor* input = interpreter->input_tensor(0);
  for (size_t i = 0; i < input->bytes; ++i) {
    // The cast keeps the value modulo 256: byte 0 is 3, byte 1 is 32, byte 8 is 235 and byte 9 is
    // 264 - 256 = 8. The pattern depends only on the index, so two interpreters of the same input
    // size get identical input.
    input->data.uint8[i] = static_cast<uint8_t>(i * 29 + 3);
  }
  return absl::OkStatus();
}

std::vector<uint8_t> Output(tflite::Interpreter* interpreter) {
  const TfLiteTensor* output = interpreter->output_tensor(0);
  // Copies the bytes, so the result stays valid after the interpreter runs again, is resized or is
  // destroyed.
  return std::vector<uint8_t>(output->data.uint8, output->data.uint8 + output->bytes);
}

// Holds the model and the callbacks' counters. The callbacks capture the fixture, which works
// because the wrappers are locals of the test bodies and are gone before the fixture is.
class WrapperTest : public ::testing::Test {
 protected:
  // What one factory call was offered, noted before the factory decides whether to refuse or
  // build.
  struct FactoryCall {
    bool with_delegate;
    int num_threads;
  };

  void SetUp() override {
    // The control is shared by the whole process, so switches left by an earlier test would
    // otherwise leak into this one.
    ResetTestControl();
    bytes_ = ReadModel();
    ASSERT_FALSE(bytes_.empty());
    // The model refers to the buffer instead of copying it, so bytes_ must stay unchanged for as
    // long as model_ is used.
    model_ = tflite::FlatBufferModel::BuildFromBuffer(bytes_.data(), bytes_.size());
    ASSERT_NE(model_, nullptr);
    // Shared with the receiver, which is handed over to the registry; the test keeps its own
    // reference to read the events.
    log_ = std::make_shared<EventLog>();
    AnalyticsReceiver::RegisterReceiver(kNamespace, std::make_unique<RecordingReceiver>(log_));
  }

  void TearDown() override {
    ResetTestControl();
    // Receivers are registered globally, so they are removed here, including those that a test
    // added itself.
    AnalyticsReceiver::ClearAllReceiversForTesting();
  }

  // Builds through InterpreterBuilder with the resources the wrapper passes in. Each call is
  // recorded, refused ones included, so the size of calls_ counts attempts and not interpreters.
  TfLiteInterpreterWrapper::InterpreterFactory Factory() {
    return [this](const InterpreterCreationResources& resources,
                  std::unique_ptr<tflite::Interpreter>* interpreter) -> absl::Status {
      calls_.push_back({resources.delegate != nullptr, resources.num_threads});
      // Setting the counter to 1 refuses just the next call; later calls build normally. The
      // output is reset so that a refusal leaves no interpreter behind.
      if (refuse_factory_calls_ > 0) {
        --refuse_factory_calls_;
        interpreter->reset();
        return absl::UnavailableError("factory refused");
      }
      tflite::InterpreterBuilder builder(*model_, resolver_);
      // Hands the delegate and the other creation resources to the builder, so a delegate that
      // fails to prepare makes the build itself fail.
      resources.ApplyTo(&builder);
      if (builder(interpreter) != kTfLiteOk) {
        // The quiet variant claims success although the build failed, which makes the wrapper find
        // out from the missing interpreter instead of from the status.
        return quiet_build_failures_ ? absl::OkStatus() : absl::InternalError("build failed");
      }
      return absl::OkStatus();
    };
  }

  // Only changes the input shape and leaves allocation to the wrapper method it is passed to. The
  // shape is batch 1, height, width, 1 channel.
  TfLiteInterpreterWrapper::ResizeFunction Resize(int height, int width) {
    return [this, height, width](tflite::Interpreter* interpreter) -> absl::Status {
      // Counted before the resize is tried. An unchanged count after a wrapper call means that an
      // already sized interpreter was reused.
      ++resizes_;
      if (interpreter->ResizeInputTensor(interpreter->inputs()[0], {1, height, width, 1}) !=
          kTfLiteOk) {
        return absl::InvalidArgumentError("resize failed");
      }
      return absl::OkStatus();
    };
  }

  std::unique_ptr<TfLiteInterpreterWrapper> MakeWrapper(const char* name = kNamespace) {
    return std::make_unique<TfLiteInterpreterWrapper>(name, EVENT_TYPE_BARCODE_DETECTION);
  }

  // The output of the model on the CPU kernels alone, for the filled input.
  std::vector<uint8_t> CpuOutput(int height = 8, int width = 8) {
    // Goes to the builder directly and not through Factory(), so computing the expected output
    // leaves calls_ and resizes_ as they were.
    tflite::InterpreterBuilder builder(*model_, resolver_);
    std::unique_ptr<tflite::Interpreter> interpreter;
    EXPECT_EQ(builder(&interpreter), kTfLiteOk);
    // The size must match the one the wrapper was last resized to, or both the input pattern and
    // the output length would differ.
    interpreter->ResizeInputTensor(interpreter->inputs()[0], {1, height, width, 1});
    EXPECT_EQ(interpreter->AllocateTensors(), kTfLiteOk);
    EXPECT_TRUE(FillInput(interpreter.get()).ok());
    EXPECT_EQ(interpreter->Invoke(), kTfLiteOk);
    return Output(interpreter.get());
  }

  // Declared before model_, so it is destroyed after the model that points into it.
  std::vector<char> bytes_;
  std::unique_ptr<tflite::FlatBufferModel> model_;
  tflite::MutableOpResolver resolver_ = tflite::testing::ConvNetResolver();
  std::shared_ptr<EventLog> log_;
  std::vector<FactoryCall> calls_;
  // How many of the next factory calls are to be refused; it counts down to zero.
  int refuse_factory_calls_ = 0;
  // Makes a failed build return OK from the factory, with no interpreter.
  bool quiet_build_failures_ = false;
  int resizes_ = 0;
};

TEST_F(WrapperTest, DefaultSettingsBuildOnceOnTheCpuWithDefaultsWrittenIn) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), Acceleration()).ok());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_FALSE(calls_[0].with_delegate);
  // With no CPU settings given, the factory is passed -1, the lowest thread count the wrapper
  // accepts.
  EXPECT_EQ(calls_[0].num_threads, -1);
  EXPECT_NE(wrapper->get(), nullptr);
  EXPECT_FALSE(wrapper->has_delegate());
  EXPECT_EQ(GetTestControl().live_delegates.load(), 0);
  EXPECT_EQ(wrapper->cache_capacity(), 1);
  EXPECT_TRUE(wrapper->ResizingIsFast());
  EXPECT_EQ(wrapper->CountNumberOfPartitions(), 1);

  const TFLiteSettings& settings = wrapper->acceleration().tflite_settings();
  // From here on the wrapper's own copy of the settings is read. The caller's message was empty,
  // so these values were filled in during initialization.
  EXPECT_EQ(settings.compilation_hang_detection_settings().behaviour(), HANG_DETECTION_NONE);
  EXPECT_EQ(settings.execution_hang_detection_settings().behaviour(), HANG_DETECTION_NONE);
  EXPECT_EQ(settings.compilation_hang_detection_settings().timeout_ms(), 15000);
  EXPECT_EQ(settings.execution_hang_detection_settings().timeout_ms(), 1000);
  EXPECT_EQ(wrapper->ModelNamespace(), kNamespace);
  EXPECT_EQ(wrapper->ModelID(), "unknown_model_id");

  const std::vector<RecordedEvent> events = log_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ends, 1);
  EXPECT_EQ(events[0].params.stage, 1);
  EXPECT_EQ(events[0].params.event_type, 1);
  // The event shows the settings without the filled-in defaults, although the model namespace was
  // added to it.
  EXPECT_FALSE(events[0].acceleration.has_tflite_settings());
  EXPECT_EQ(events[0].acceleration.inference_to_use_for().model_namespace(), kNamespace);
  EXPECT_EQ(events[0].results.error_code, 0);
  EXPECT_FALSE(events[0].results.fallback_happened);

  // Nothing is armed, so the watchdog never starts its thread.
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput());
  EXPECT_FALSE(dynamic_cast<Watchdog*>(wrapper->watchdog())->ThreadStartedForTesting());
}

// Initialization stops at the plugin lookup for these delegates, and the error names the plugin
// target that has to be linked in.
TEST_F(WrapperTest, DelegatesWithoutARegisteredPluginFailWithTheirNames) {
  const struct {
    Delegate delegate;
    const char* name;
  } cases[] = {{GPU, "Gpu"},
               {HEXAGON, "Hexagon"},
               {NEXQUILL, "Nexquill"},
               {NEXQUILL_BRISANT, "NexquillBrisant"},
               {XNNPACK, "XNNPack"},
               {CORE_ML, "CoreML"}};
  for (const auto& c : cases) {
    auto wrapper = MakeWrapper();
    // Even with the compilation fallback: a missing plugin is not a
    // delegate that failed to build.
    Acceleration acceleration = KestrixSettings(/*compilation_fallback=*/true);
    acceleration.mutable_tflite_settings()->set_delegate(c.delegate);
    const absl::Status status = wrapper->InitializeWithFallback(Factory(), acceleration);
    EXPECT_EQ(status.code(), absl::StatusCode::kInternal) << c.name;
    const std::string text = std::string("delegate_plugin_ Could not create ") + c.name +
                             " plugin. Have you linked in the " + c.name + "_plugin target?";
    EXPECT_THAT(std::string(status.message()), HasSubstr(text));
    EXPECT_THAT(std::string(status.message()), HasSubstr("RET_CHECK failure"));
    EXPECT_EQ(wrapper->get(), nullptr) << c.name;
    // 13 is the numeric value of absl's kInternal; the event carries the same code as the returned
    // status.
    EXPECT_EQ(log_->Events().back().results.error_code, 13) << c.name;
  }
  // The lookup comes before the factory, so none of the cases got as far as building an
  // interpreter.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WrapperTest, DelegatesWithoutAPluginRunOnTheCpu) {
  for (Delegate delegate : {DELEGATE_NONE, ARMNN, MTK_NEURON}) {
    auto wrapper = MakeWrapper();
    Acceleration acceleration;
    acceleration.mutable_tflite_settings()->set_delegate(delegate);
    EXPECT_TRUE(wrapper->InitializeWithFallback(Factory(), acceleration).ok())
        << Delegate_Name(delegate);
    EXPECT_FALSE(calls_.back().with_delegate);
    // The answer depends on the requested setting and not on whether a delegate is in use: ARMNN
    // and MTK_NEURON also run on the CPU here, yet resizing is not reported as fast.
    EXPECT_EQ(wrapper->ResizingIsFast(), delegate == DELEGATE_NONE);
  }
  EXPECT_EQ(GetTestControl().live_delegates.load(), 0);
}

TEST_F(WrapperTest, KestrixDelegateTakesItsNodesAndNamesItsAccelerator) {
  auto wrapper = MakeWrapper();
  Acceleration acceleration = KestrixSettings();
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), acceleration).ok());
  EXPECT_TRUE(calls_.at(0).with_delegate);
  EXPECT_TRUE(wrapper->has_delegate());
  // The middle nodes became one delegate node, with a CPU part before and after it. A plan without
  // the delegate counts as 1.
  EXPECT_EQ(wrapper->CountNumberOfPartitions(), 3);
  EXPECT_FALSE(wrapper->ResizingIsFast());
  // The part after the colon is the accelerator name, which is not set yet; the second wrapper
  // below sets it to npu.
  EXPECT_EQ(wrapper->DelegateName(), "KESTRIX:");
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput());
  // The delegate's nodes are merged into one, so a single run invokes it once. The CPU reference
  // run adds nothing to the count.
  EXPECT_EQ(GetTestControl().delegate_node_invocations.load(), 1);
  const RecordedEvent execution = log_->Events().back();
  EXPECT_EQ(execution.params.stage, 2);
  // Runs are numbered from 0, and initialization does not use up a number.
  EXPECT_EQ(execution.params.execution_number, 0);
  EXPECT_EQ(execution.acceleration.tflite_settings().delegate(), KESTRIX);

  auto named = MakeWrapper();
  acceleration.mutable_tflite_settings()->mutable_kestrix_settings()->set_accelerator_name("npu");
  ASSERT_TRUE(named->InitializeWithFallback(Factory(), acceleration).ok());
  EXPECT_EQ(named->DelegateName(), "KESTRIX:npu");
  // Each wrapper holds its own delegate, so the live count reaches 0 only once both are gone.
  wrapper.reset();
  named.reset();
  EXPECT_EQ(GetTestControl().live_delegates.load(), 0);
}

// Crosses two choices: whether the settings allow the fallback, and whether the factory reports
// the failed build or hides it behind an OK status.
TEST_F(WrapperTest, DelegateThatFailsToBuildFallsBackToTheCpuWhenAllowed) {
  const struct {
    const char* name;
    bool allow_fallback;
    bool quiet_failure;
    absl::StatusCode code;
    const char* message;
    // The code on the logged event, which can differ from the returned one. With the fallback
    // allowed, the caller sees OK while the event keeps the factory's 13, or 0 if the factory
    // reported no error.
    int event_error_code;
  } cases[] = {
      {"allowed", true, false, absl::StatusCode::kOk, "", 13},
      {"allowed, factory said OK", true, true, absl::StatusCode::kOk, "", 0},
      {"not allowed", false, false, absl::StatusCode::kInternal, "build failed", 13},
      {"not allowed, factory said OK", false, true, absl::StatusCode::kInternal,
       "interpreter_ != nullptr", 13},
  };
  for (const auto& c : cases) {
    ResetTestControl();
    calls_.clear();
    quiet_build_failures_ = c.quiet_failure;
    // Set after the reset at the top of the loop, which would clear it again.
    GetTestControl().fail_prepare = true;
    GetTestControl().delegate_errno = 17;
    auto wrapper = MakeWrapper();
    const absl::Status status =
        wrapper->InitializeWithFallback(Factory(), KestrixSettings(c.allow_fallback));
    EXPECT_EQ(status.code(), c.code) << c.name;
    // The OK rows have an empty text, which matches whatever the message is.
    EXPECT_THAT(std::string(status.message()), HasSubstr(c.message)) << c.name;
    // The wrapper's flag is set once the delegate has failed, even if no fallback was allowed. The
    // flag on the event, checked below, is true only if the CPU really took over.
    EXPECT_TRUE(wrapper->fallback_happened()) << c.name;
    EXPECT_FALSE(wrapper->has_delegate()) << c.name;
    EXPECT_EQ(GetTestControl().live_delegates.load(), 0) << c.name;
    // The second call is the CPU attempt. Without permission there is only the failed one.
    ASSERT_EQ(calls_.size(), c.allow_fallback ? 2u : 1u) << c.name;
    EXPECT_TRUE(calls_[0].with_delegate);
    if (c.allow_fallback) {
      EXPECT_FALSE(calls_[1].with_delegate);
    }
    const RecordedEvent event = log_->Events().back();
    EXPECT_EQ(event.results.fallback_happened, c.allow_fallback) << c.name;
    EXPECT_EQ(event.results.error_code, c.event_error_code) << c.name;
    // The delegate's own error number must reach the event although the delegate is already
    // destroyed by the time it is read here.
    EXPECT_EQ(event.results.kestrix_errno, 17) << c.name;
    if (c.allow_fallback) {
      EXPECT_EQ(wrapper->CountNumberOfPartitions(), 1);
      ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
      EXPECT_EQ(Output(wrapper->get()), CpuOutput());
    }
  }
}

// The settings' half-precision switch is what the interpreter runs with,
// on the CPU, with the delegate, and after a fallback from a delegate that
// failed to build.
TEST_F(WrapperTest, HalfPrecisionSettingReachesTheInterpreter) {
  const struct {
    const char* name;
    bool delegate;
    bool fail_delegate;
  } paths[] = {
      {"cpu", false, false},
      {"delegate", true, false},
      {"fallback", true, true},
  };
  for (const auto& path : paths) {
    for (bool allow_fp16 : {false, true}) {
      SCOPED_TRACE(::testing::Message() << path.name << " fp16 " << allow_fp16);
      ResetTestControl();
      GetTestControl().fail_prepare = path.fail_delegate;
      // Compilation fallback is allowed on both delegate paths, so the only difference between
      // them is the prepare switch.
      Acceleration acceleration =
          path.delegate ? KestrixSettings(/*compilation_fallback=*/true) : Acceleration();
      acceleration.mutable_tflite_settings()->set_allow_fp16_precision_for_fp32(allow_fp16);
      auto wrapper = MakeWrapper();
      ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), acceleration).ok());
      EXPECT_EQ(wrapper->fallback_happened(), path.fail_delegate);
      EXPECT_EQ(wrapper->has_delegate(), path.delegate && !path.fail_delegate);
      // On the fallback path this is the second interpreter the factory made, so the setting has
      // to be applied to that one as well.
      EXPECT_EQ(wrapper->get()->GetAllowFp16PrecisionForFp32(), allow_fp16);
    }
  }
}

// The plugin is found but returns no delegate. As with a missing plugin, this is an error even
// with the compilation fallback allowed, and the factory is not called.
TEST_F(WrapperTest, PluginThatMakesNoDelegateFails) {
  GetTestControl().fail_create = true;
  auto wrapper = MakeWrapper();
  const absl::Status status = wrapper->InitializeWithFallback(Factory(), KestrixSettings(true));
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(std::string(status.message()),
              HasSubstr("delegate_ Plugin did not create Kestrix delegate."));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WrapperTest, ThreadCountsBelowMinusOneAreRefusedAfterTheDelegateStep) {
  const struct {
    Delegate delegate;
    int threads;
    absl::StatusCode code;
    const char* message;
  } cases[] = {
      {DELEGATE_NONE, -1, absl::StatusCode::kOk, ""},
      {DELEGATE_NONE, 2, absl::StatusCode::kOk, ""},
      {DELEGATE_NONE, -2, absl::StatusCode::kInvalidArgument, "Invalid number of threads"},
      {GPU, -2, absl::StatusCode::kInternal, "Could not create Gpu plugin"},
  };
  for (const auto& c : cases) {
    // Cleared so that at(0) below is this case's call and not one from an earlier row.
    calls_.clear();
    auto wrapper = MakeWrapper();
    Acceleration acceleration;
    acceleration.mutable_tflite_settings()->set_delegate(c.delegate);
    acceleration.mutable_tflite_settings()->mutable_cpu_settings()->set_num_threads(c.threads);
    const absl::Status status = wrapper->InitializeWithFallback(Factory(), acceleration);
    EXPECT_EQ(status.code(), c.code) << c.threads;
    EXPECT_THAT(std::string(status.message()), HasSubstr(c.message));
    if (status.ok()) {
      EXPECT_EQ(calls_.at(0).num_threads, c.threads);
    }
  }
}

TEST_F(WrapperTest, SecondInitializationFailsAndChangesNothing) {
  for (bool first_succeeds : {true, false}) {
    // In the second round the first initialization fails inside the factory. That attempt still
    // counts, so the wrapper can't be initialized again after it.
    refuse_factory_calls_ = first_succeeds ? 0 : 1;
    auto wrapper = MakeWrapper();
    EXPECT_EQ(wrapper->InitializeWithFallback(Factory(), Acceleration()).ok(), first_succeeds);
    // Null in the round where the factory refused; the second call must leave it null.
    tflite::Interpreter* before = wrapper->get();
    const size_t calls_before = calls_.size();
    const absl::Status again = wrapper->InitializeWithFallback(Factory(), KestrixSettings());
    EXPECT_EQ(again.code(), absl::StatusCode::kFailedPrecondition);
    EXPECT_EQ(again.message(), "InitializeWithFallback already called");
    EXPECT_EQ(wrapper->get(), before);
    EXPECT_EQ(calls_.size(), calls_before);
    // The second call asked for KESTRIX, so finding DELEGATE_NONE shows that the stored settings
    // were not overwritten.
    EXPECT_EQ(wrapper->acceleration().tflite_settings().delegate(), DELEGATE_NONE);
  }
}

TEST_F(WrapperTest, UnsupportedHangSettingsFailBeforeTheFactoryIsStored) {
  auto wrapper = MakeWrapper();
  Acceleration acceleration;
  acceleration.mutable_tflite_settings()
      ->mutable_execution_hang_detection_settings()
      ->set_behaviour(HANG_DETECTION_ABANDON_THREAD);
  const absl::Status status = wrapper->InitializeWithFallback(Factory(), acceleration);
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(std::string(status.message()), HasSubstr("CheckHangDetectionSupport(acceleration_)"));
  EXPECT_THAT(std::string(status.message()),
              HasSubstr("Requested HANG_DETECTION_ABANDON_THREAD for execution"));
  // Not stored, so the wrapper may try again.
  EXPECT_TRUE(wrapper->InitializeWithFallback(Factory(), Acceleration()).ok());
}

// The last two columns of settings are read only for the delegate they belong to, and the result
// is kept between 1 and kMaxCacheCapacity. For KESTRIX, 3 stays 3, -5 becomes 1 and 1 << 30 is cut
// to the maximum; with DELEGATE_NONE the same 3 is ignored and gives 1.
TEST_F(WrapperTest, CacheCapacityComesFromTheChosenDelegatesSettingsWithinBounds) {
  const struct {
    Delegate delegate;
    int kestrix_instances;
    int hexagon_instances;
    int capacity;
  } cases[] = {
      {KESTRIX, 3, 0, 3},
      {KESTRIX, -5, 0, 1},
      {KESTRIX, 1 << 30, 0, TfLiteInterpreterWrapper::kMaxCacheCapacity},
      {DELEGATE_NONE, 3, 0, 1},
      {ARMNN, 3, 3, 1},
  };
  for (const auto& c : cases) {
    auto wrapper = MakeWrapper();
    Acceleration acceleration = KestrixSettings(false, false, c.kestrix_instances);
    acceleration.mutable_tflite_settings()->set_delegate(c.delegate);
    acceleration.mutable_tflite_settings()->mutable_hexagon_settings()->set_instances_to_cache(
        c.hexagon_instances);
    ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), acceleration).ok());
    EXPECT_EQ(wrapper->cache_capacity(), c.capacity) << c.kestrix_instances;
  }
}

// The default timeout is filled in only where the field is absent, not where it is zero. The
// compilation timeout keeps its explicit 0, while the untouched execution timeout becomes 1000.
TEST_F(WrapperTest, ExplicitZeroTimeoutStays) {
  auto wrapper = MakeWrapper();
  Acceleration acceleration;
  acceleration.mutable_tflite_settings()->mutable_compilation_hang_detection_settings()->set_timeout_ms(0);
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), acceleration).ok());
  const TFLiteSettings& settings = wrapper->acceleration().tflite_settings();
  EXPECT_EQ(settings.compilation_hang_detection_settings().timeout_ms(), 0);
  EXPECT_EQ(settings.execution_hang_detection_settings().timeout_ms(), 1000);
}

TEST_F(WrapperTest, ReceiverThatDisablesAcceleratorsKeepsTheDelegateOff) {
  // A log of its own, so that the events read below come from the disabling receiver alone.
  auto log = std::make_shared<EventLog>();
  AnalyticsReceiver::RegisterReceiver(
      kCrashyNamespace, std::make_unique<RecordingReceiver>(log, /*disable=*/true));
  auto wrapper = MakeWrapper(kCrashyNamespace);
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), KestrixSettings(true)).ok());
  // This is already the first factory call: the delegate is dropped before building, not after a
  // failed try.
  EXPECT_FALSE(calls_.at(0).with_delegate);
  EXPECT_EQ(GetTestControl().live_delegates.load(), 0);
  const RecordedEvent event = log->Events().back();
  EXPECT_TRUE(event.results.fallback_happened);
  // The run is reported like a delegate failure with an internal error; the extra flag below tells
  // the two apart.
  EXPECT_EQ(event.results.error_code, 13);
  EXPECT_TRUE(event.results.disabled_due_to_crashes);
}

// This callback gets only the output pointer and no creation resources, so it can't install the
// delegate itself. The wrapper has to apply the delegate to the finished interpreter.
TEST_F(WrapperTest, BuildOnlyFunctionGetsTheDelegateApplied) {
  auto wrapper = MakeWrapper();
  TfLiteInterpreterWrapper::InterpreterBuild build =
      [this](std::unique_ptr<tflite::Interpreter>* interpreter) {
        tflite::InterpreterBuilder builder(*model_, resolver_);
        return builder(interpreter) == kTfLiteOk ? absl::OkStatus()
                                                 : absl::InternalError("build failed");
      };
  ASSERT_TRUE(wrapper->InitializeWithFallback(build, KestrixSettings()).ok());
  EXPECT_EQ(wrapper->CountNumberOfPartitions(), 3);

  GetTestControl().fail_prepare = true;
  auto failing = MakeWrapper();
  const absl::Status status = failing->InitializeWithFallback(build, KestrixSettings());
  // The build succeeded and applying the delegate failed afterwards, hence a different code and
  // text than the factory's "build failed".
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Applying delegate failed");
}

TEST_F(WrapperTest, WithoutCacheEveryResizeRunsAndReallocates) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), Acceleration()).ok());
  // The default capacity is 1, so the repeated key is not recognised: both calls run the resize on
  // the one interpreter, and nothing is parked.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("12:10:1", Resize(12, 10)).ok());
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("12:10:1", Resize(12, 10)).ok());
  EXPECT_EQ(resizes_, 2);
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(wrapper->CacheStateForTesting().empty());
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput(12, 10));
}

// Follows a cache of capacity 2 through the keys A, A, B, A, C, D. The interpreter in use is not
// among the parked ones, so up to three can exist at once. The last_use number grows by one with
// each parking, and the lowest one is evicted first.
TEST_F(WrapperTest, CacheKeepsOneInterpreterPerKeyAndEvictsTheLeastRecentlyParked) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(
      wrapper->InitializeWithFallback(Factory(), KestrixSettings(false, false, 2)).ok());
  using State = TfLiteInterpreterWrapper::CacheEntryState;
  // Flattens the entries to key, whether an interpreter is parked there, and last_use, so that
  // they can be compared as a whole. The comparison also depends on their order.
  auto state = [&] {
    std::vector<std::tuple<std::string, bool, int>> out;
    for (const State& s : wrapper->CacheStateForTesting()) {
      out.emplace_back(s.key, s.holds_interpreter, s.last_use);
    }
    return out;
  };
  using Entries = std::vector<std::tuple<std::string, bool, int>>;
  tflite::Interpreter* initial = wrapper->get();

  // The first key takes over the interpreter from initialization, so no second one is built and
  // nothing is parked.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("A", Resize(8, 8)).ok());
  EXPECT_EQ(wrapper->get(), initial);
  EXPECT_EQ(resizes_, 1);
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(state(), Entries{});

  // Asking for the current key again does nothing: the resize callback is not even called.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("A", Resize(8, 8)).ok());
  EXPECT_EQ(resizes_, 1);

  // A new key parks A's interpreter with last_use 1 and has the factory build another for B.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("B", Resize(6, 6)).ok());
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(resizes_, 2);
  EXPECT_EQ(state(), (Entries{{"A", true, 1}}));
  tflite::Interpreter* for_b = wrapper->get();

  // Takes A's interpreter back, still sized and allocated, and parks B with 2. A's entry remains
  // with its old number but no longer holds an interpreter.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("A", Resize(8, 8)).ok());
  EXPECT_EQ(wrapper->get(), initial);
  EXPECT_EQ(resizes_, 2);
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(state(), (Entries{{"A", false, 1}, {"B", true, 2}}));
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput(8, 8));

  // Parking A a second time renews its number from 1 to 3, so B, with 2, is now the older entry.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("C", Resize(5, 7)).ok());
  EXPECT_EQ(calls_.size(), 3u);
  EXPECT_EQ(resizes_, 3);
  EXPECT_EQ(state(), (Entries{{"A", true, 3}, {"B", true, 2}}));
  EXPECT_NE(wrapper->get(), for_b);

  // Parking C with 4 would make three entries, so B goes, having the lowest number. Had A kept its
  // first number, A would have gone instead.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("D", Resize(4, 4)).ok());
  EXPECT_EQ(state(), (Entries{{"A", true, 3}, {"C", true, 4}}));
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput(4, 4));
}

TEST_F(WrapperTest, EmptyKeyIsNeverParked) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(
      wrapper->InitializeWithFallback(Factory(), KestrixSettings(false, false, 2)).ok());
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("", Resize(8, 8)).ok());
  // Caching is on, yet this call resizes the same interpreter in place: the factory count stays at
  // 1 and the cache stays empty.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("", Resize(6, 6)).ok());
  EXPECT_EQ(resizes_, 2);
  EXPECT_TRUE(wrapper->CacheStateForTesting().empty());
  EXPECT_EQ(calls_.size(), 1u);
}

// A refused build leaves the wrapper on key B with no interpreter. Coming back to B later must not
// be mistaken for a cache hit.
TEST_F(WrapperTest, ReturningToAKeyWithoutInterpreterMakesOneInsteadOfReportingSuccess) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(
      wrapper->InitializeWithFallback(Factory(), KestrixSettings(false, false, 2)).ok());
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("A", Resize(8, 8)).ok());
  refuse_factory_calls_ = 1;
  EXPECT_EQ(wrapper->ResizeAndAllocateTensorsWithFallback("B", Resize(6, 6)).code(),
            absl::StatusCode::kUnavailable);
  EXPECT_EQ(wrapper->get(), nullptr);
  // A's interpreter was parked before the refused build, so the wrapper can recover from having
  // none.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("A", Resize(8, 8)).ok());
  // Goes to the factory again, which no longer refuses. Checking only the status would miss an OK
  // with a null interpreter, so get() is checked as well.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("B", Resize(6, 6)).ok());
  ASSERT_NE(wrapper->get(), nullptr);
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput(6, 6));
}

TEST_F(WrapperTest, ParkedInterpretersDoNotOutliveTheirDelegate) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(
      wrapper->InitializeWithFallback(Factory(), KestrixSettings(false, false, 2)).ok());
  // A failed allocation without the compilation fallback keeps the delegate
  // and its interpreter, but later interpreters are made on the CPU.
  GetTestControl().fail_allocation = true;
  const absl::Status failed = wrapper->ResizeAndAllocateTensorsWithFallback("A", Resize(8, 8));
  EXPECT_EQ(failed.code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(failed.message(), "AllocateTensors() failed");
  // Set although nothing was replaced: it records the delegate's failure, and later interpreters
  // are made without the delegate because of it.
  EXPECT_TRUE(wrapper->fallback_happened());
  EXPECT_TRUE(wrapper->has_delegate());
  GetTestControl().fail_allocation = false;

  // B is made on the CPU without loading the plugin again; the delegate
  // goes, and with it A's interpreter.
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("B", Resize(6, 6)).ok());
  EXPECT_FALSE(calls_.back().with_delegate);
  EXPECT_EQ(GetTestControl().delegates_created.load(), 1);
  EXPECT_FALSE(wrapper->has_delegate());
  // A parked interpreter still refers to the delegate's kernels, so it has to be destroyed no
  // later than the delegate.
  EXPECT_EQ(GetTestControl().live_delegates.load(), 0);
  // Entries may remain in the cache, but they must be empty.
  for (const auto& entry : wrapper->CacheStateForTesting()) {
    EXPECT_FALSE(entry.holds_interpreter) << entry.key;
  }
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("A", Resize(8, 8)).ok());
  // A single partition shows that A was rebuilt on the CPU rather than brought back with its
  // delegate node.
  EXPECT_EQ(wrapper->CountNumberOfPartitions(), 1);
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput(8, 8));
}

TEST_F(WrapperTest, FailedReallocationFallsBackToACancellableCpuInterpreter) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), KestrixSettings(true)).ok());
  // Left on for the rest of the test. The CPU interpreters allocate all the same, so the switch
  // affects only the delegate.
  GetTestControl().fail_allocation = true;
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithFallback("7:9:1", Resize(7, 9)).ok());
  EXPECT_TRUE(wrapper->fallback_happened());
  EXPECT_FALSE(wrapper->has_delegate());
  EXPECT_EQ(GetTestControl().live_delegates.load(), 0);
  EXPECT_FALSE(calls_.back().with_delegate);
  EXPECT_EQ(wrapper->CountNumberOfPartitions(), 1);
  const RecordedEvent event = log_->Events().back();
  EXPECT_TRUE(event.results.fallback_happened);
  EXPECT_EQ(event.results.error_code, 13);
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  // The replacement starts with the model's own input size, so the resize must have been applied
  // to it again; otherwise the output would not match that of a 7 by 9 input.
  EXPECT_EQ(Output(wrapper->get()), CpuOutput(7, 9));
  wrapper->Cancel();
  // Plain Invoke honours a cancellation made before it, unlike InvokeWithFallback, which forgets
  // it. The new CPU interpreter must therefore have been made cancellable too.
  EXPECT_EQ(wrapper->Invoke(), kTfLiteError);
}

TEST_F(WrapperTest, DelegateFailingDuringARun) {
  const struct {
    const char* name;
    bool execution_fallback;
    bool ok;
  } cases[] = {{"fallback allowed", true, true}, {"no fallback", false, false}};
  for (const auto& c : cases) {
    ResetTestControl();
    auto wrapper = MakeWrapper();
    ASSERT_TRUE(
        wrapper->InitializeWithFallback(Factory(), KestrixSettings(false, c.execution_fallback))
            .ok());
    // Switched on only after initialization, so the delegate is installed normally and fails in
    // the run.
    GetTestControl().fail_invoke = true;
    const absl::Status status = wrapper->InvokeWithFallback(FillInput);
    EXPECT_EQ(status.ok(), c.ok) << c.name;
    EXPECT_TRUE(wrapper->fallback_happened()) << c.name;
    const RecordedEvent event = log_->Events().back();
    EXPECT_EQ(event.results.fallback_happened, c.ok) << c.name;
    if (c.ok) {
      // The input has to be filled a second time for this to match, because the CPU interpreter
      // that finished the run is a new one.
      EXPECT_EQ(Output(wrapper->get()), CpuOutput());
      EXPECT_EQ(wrapper->CountNumberOfPartitions(), 1);
    } else {
      // The 2 is TFLite's kTfLiteDelegateError, as opposed to 1 for a general error.
      EXPECT_THAT(std::string(status.message()), HasSubstr("status == kTfLiteOk (2 vs. 0)"));
    }
  }
}

TEST_F(WrapperTest, CancelDuringARunGivesCancelled) {
  // Both ways of running must give the same result. The one without fallback takes no input
  // callback and reuses the input left by the run before it.
  for (bool with_fallback_call : {true, false}) {
    ResetTestControl();
    auto wrapper = MakeWrapper();
    // Execution fallback is allowed on purpose: a cancelled run must not be taken for a failing
    // delegate and repeated on the CPU.
    ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), KestrixSettings(false, true)).ok());
    // A cancellation before the run is forgotten.
    wrapper->Cancel();
    ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());

    // The delegate node cancels the run it is part of; the CPU node after
    // it must not run.
    GetTestControl().on_invoke_arg = wrapper.get();
    // The callback captures nothing and gets the wrapper through the argument set above.
    GetTestControl().on_invoke = [](void* running) {
      static_cast<TfLiteInterpreterWrapper*>(running)->Cancel();
    };
    const absl::Status status = with_fallback_call ? wrapper->InvokeWithFallback(FillInput)
                                                   : wrapper->InvokeWithoutFallback();
    // Drops the pointer to the wrapper before the wrapper goes out of scope, and before a failed
    // check could end the loop.
    ResetTestControl();
    EXPECT_EQ(status.code(), absl::StatusCode::kCancelled) << with_fallback_call;
    // 1 is the numeric value of absl's kCancelled.
    EXPECT_EQ(log_->Events().back().results.error_code, 1);
    EXPECT_FALSE(wrapper->fallback_happened());
  }
}

TEST_F(WrapperTest, ExecutionHangIsReportedOnTheEvent) {
  auto wrapper = MakeWrapper();
  Acceleration acceleration = KestrixSettings();
  HangDetectionSettings* execution =
      acceleration.mutable_tflite_settings()->mutable_execution_hang_detection_settings();
  // Hangs are only logged, so the slow run below still finishes with OK.
  execution->set_behaviour(HANG_DETECTION_LOG_ONLY);
  execution->set_timeout_ms(10);
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), acceleration).ok());
  // Only execution is watched, so building the interpreter does not start the thread yet.
  EXPECT_FALSE(dynamic_cast<Watchdog*>(wrapper->watchdog())->ThreadStartedForTesting());
  // The delegate sleeps for 100 ms against a limit of 10 ms, a wide margin that keeps the report
  // from depending on exact timing.
  GetTestControl().invoke_sleep_ms = 100;
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  const RecordedEvent event = log_->Events().back();
  // Exactly one report, carrying the configured limit of 10 and not the time the run took.
  EXPECT_EQ(event.hangs, (std::vector<std::pair<bool, int>>{{false, 10}}));
  EXPECT_EQ(event.ends, 1);
}

TEST_F(WrapperTest, OperationsWithoutAnInterpreterFailTheirCheck) {
  auto wrapper = MakeWrapper();
  // Initialization fails and leaves the wrapper without an interpreter, the state in which the
  // calls below are made.
  refuse_factory_calls_ = 1;
  EXPECT_FALSE(wrapper->InitializeWithFallback(Factory(), Acceleration()).ok());
  for (const absl::Status& status :
       {wrapper->ResizeAndAllocateTensorsWithFallback("k", Resize(8, 8)),
        wrapper->ResizeAndAllocateTensorsWithoutFallback(Resize(8, 8)),
        wrapper->InvokeWithFallback(FillInput)}) {
    EXPECT_THAT(std::string(status.message()), HasSubstr("interpreter_.get() != nullptr"));
  }
  EXPECT_FALSE(wrapper->InvokeWithoutFallback().ok());
  EXPECT_EQ(wrapper->Invoke(), kTfLiteError);
  EXPECT_EQ(wrapper->AllocateTensors(), kTfLiteError);
  // An operation that fails its check early must still close its event, and close it only once.
  for (const RecordedEvent& event : log_->Events()) EXPECT_EQ(event.ends, 1);
}

TEST_F(WrapperTest, ModelIdentityPrefersTheSettings) {
  auto wrapper = MakeWrapper();
  EXPECT_EQ(wrapper->ModelID(), "unknown_model_id");
  // Used for lack of an id in the settings, and written into them by the initialization below.
  wrapper->SetModelIdForLogging("before");
  EXPECT_EQ(wrapper->ModelID(), "before");
  Acceleration acceleration;
  acceleration.mutable_inference_to_use_for()->set_model_namespace("settings_namespace");
  ASSERT_TRUE(wrapper->InitializeWithFallback(Factory(), acceleration).ok());
  // The namespace in the settings takes the place of the one given to the constructor.
  EXPECT_EQ(wrapper->ModelNamespace(), "settings_namespace");
  // The id written at initialization wins over a later one.
  wrapper->SetModelIdForLogging("after");
  EXPECT_EQ(wrapper->ModelID(), "before");
  wrapper->SetModelIdForLogging("");
  // Reads the stored settings directly, to show that the later calls did not change them.
  EXPECT_EQ(wrapper->acceleration().inference_to_use_for().model_identifier().model_id(),
            "before");
}

// The compilation fallback is allowed and the capacity is 2, yet this method uses neither: it
// takes no key, and a failure is simply returned.
TEST_F(WrapperTest, ResizeWithoutFallbackKeepsTheDelegateAndTheCache) {
  auto wrapper = MakeWrapper();
  ASSERT_TRUE(
      wrapper->InitializeWithFallback(Factory(), KestrixSettings(true, false, 2)).ok());
  ASSERT_TRUE(wrapper->ResizeAndAllocateTensorsWithoutFallback(Resize(9, 9)).ok());
  ASSERT_TRUE(wrapper->InvokeWithFallback(FillInput).ok());
  EXPECT_EQ(Output(wrapper->get()), CpuOutput(9, 9));
  GetTestControl().fail_allocation = true;
  const absl::Status status = wrapper->ResizeAndAllocateTensorsWithoutFallback(Resize(8, 8));
  EXPECT_EQ(status.code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(status.message(), "AllocateTensors() failed");
  EXPECT_TRUE(wrapper->has_delegate());
  // Differs from the keyed resize, where the same allocation failure sets the flag and makes later
  // interpreters CPU-only.
  EXPECT_FALSE(wrapper->fallback_happened());
  EXPECT_TRUE(wrapper->CacheStateForTesting().empty());
  EXPECT_EQ(log_->Events().back().acceleration.tflite_settings().delegate(), KESTRIX);
}

// A mini-benchmark that recommends the Kestrix delegate and notes its calls.
struct BenchmarkCalls {
  std::string model_namespace;
  std::string model_id;
  int triggers = 0;
  int logs = 0;
};
// Set only while the mini-benchmark test runs, and points to a local of that test. The benchmark
// object and its registered factory report through it because the test can't reach the object that
// the wrapper obtains.
BenchmarkCalls* g_benchmark_calls = nullptr;

class RecommendingMiniBenchmark : public MiniBenchmark {
 public:
  Acceleration GetBestAcceleration() override {
    Acceleration best;
    best.mutable_tflite_settings()->set_delegate(KESTRIX);
    return best;
  }
  void TriggerMiniBenchmark() override { ++g_benchmark_calls->triggers; }
  void LogEvents(EventHandler* handler) override {
    // Only calls with a handler count, so the test's expected count of 1 also proves that a
    // handler was passed.
    if (handler != nullptr) ++g_benchmark_calls->logs;
  }
  void SetEventTimeoutForTesting(int64_t) override {}
  int NumRemainingAccelerationTests() override { return 0; }
};

TEST_F(WrapperTest, MiniBenchmarkRecommendationIsTakenWithTheCallersIdentity) {
  Acceleration acceleration;
  // Merely accessing the mutable field marks the mini-benchmark settings as present, although they
  // stay empty.
  acceleration.mutable_minibenchmark_settings();
  acceleration.mutable_inference_to_use_for()->mutable_model_identifier()->set_model_id("m1");

  // Nothing registered: the no-op mini-benchmark recommends nothing.
  auto plain = MakeWrapper();
  ASSERT_TRUE(plain->InitializeWithFallback(Factory(), acceleration).ok());
  EXPECT_EQ(plain->acceleration().tflite_settings().delegate(), DELEGATE_NONE);
  // The no-op implementation answers -1, which can't be confused with the 0 of a benchmark that
  // has no tests left.
  EXPECT_EQ(CreateMiniBenchmark({}, "", "")->NumRemainingAccelerationTests(), -1);

  BenchmarkCalls calls;
  // Must be set before the initialization below, since the factory writes through it without
  // checking for null.
  g_benchmark_calls = &calls;
  ASSERT_TRUE(MiniBenchmarkFactoryRegisterer::Register(
      kMiniBenchmarkImplName,
      [](const MinibenchmarkSettings&, const std::string& model_namespace,
         const std::string& model_id) -> MiniBenchmark* {
        g_benchmark_calls->model_namespace = model_namespace;
        g_benchmark_calls->model_id = model_id;
        return new RecommendingMiniBenchmark;
      },
      __FILE__));
  auto benchmarked = MakeWrapper();
  ASSERT_TRUE(benchmarked->InitializeWithFallback(Factory(), acceleration).ok());
  EXPECT_EQ(benchmarked->acceleration().tflite_settings().delegate(), KESTRIX);
  // The recommendation holds only a delegate, so the id must have been carried over from the
  // caller's settings.
  EXPECT_EQ(benchmarked->ModelID(), "m1");
  EXPECT_EQ(benchmarked->CountNumberOfPartitions(), 3);
  // The caller gave no namespace, so the benchmark receives the one from the wrapper's
  // constructor.
  EXPECT_EQ(calls.model_namespace, kNamespace);
  EXPECT_EQ(calls.model_id, "m1");
  EXPECT_EQ(calls.triggers, 1);
  EXPECT_EQ(calls.logs, 1);
  // Registration is global to the process, so the entry is taken out again and its factory object
  // deleted; otherwise wrappers in other tests would find this benchmark too.
  delete static_cast<MiniBenchmarkFactoryRegisterer::Factory*>(
      util_registration::internal::GetRegistry<MiniBenchmarkFactoryRegisterer::Factory>().Erase(
          kMiniBenchmarkImplName));
  g_benchmark_calls = nullptr;
}

}  // namespace
}  // namespace acceleration::regular
