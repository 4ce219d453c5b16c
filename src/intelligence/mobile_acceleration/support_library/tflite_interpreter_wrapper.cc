// Construction, identity and interpreter creation of the wrapper.
#include "intelligence/mobile_acceleration/support_library/tflite_interpreter_wrapper.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "acceleration/proto_to_flatbuffer.h"
#include "intelligence/mobile_acceleration/support_library/analytics_adaptor.h"
#include "intelligence/mobile_acceleration/support_library/hang_detection.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace acceleration::regular {
namespace {

// The same text as the initial value of model_id_ in the header; keep the two equal, so that an id
// never set and an empty one report alike.
constexpr char kUnknownModelId[] = "unknown_model_id";

// Decides whether InitializeWithFallbackInner tries a delegate at all; any other value runs on the
// CPU. PluginBaseName must cover the same values: one listed only here would pass
// InitializeDelegate with OK and leave delegate_ null.
bool IsAcceleratorDelegate(Delegate delegate) {
  switch (delegate) {
    case KESTRIX:
    case GPU:
    case HEXAGON:
    case NEXQUILL:
    case NEXQUILL_BRISANT:
    case XNNPACK:
    case CORE_ML:
      return true;
    default:
      return false;
  }
}

// The plugin base name of each delegate that has one.
const char* PluginBaseName(Delegate delegate) {
  // LoadDelegatePlugin appends "Plugin" to these names, so NEXQUILL_BRISANT is looked up in the
  // registry as "NexquillBrisantPlugin".
  switch (delegate) {
    case KESTRIX:
      return "Kestrix";
    case GPU:
      return "Gpu";
    case HEXAGON:
      return "Hexagon";
    case NEXQUILL:
      return "Nexquill";
    case NEXQUILL_BRISANT:
      return "NexquillBrisant";
    case XNNPACK:
      return "XNNPack";
    case CORE_ML:
      return "CoreML";
    default:
      return nullptr;
  }
}

// RET_CHECK returns from the function it stands in. Kept in a function of its own, its error comes
// back as a value that the caller can still pass through the analytics event.
absl::Status CheckInterpreterMade(const tflite::Interpreter* interpreter_) {
  RET_CHECK(interpreter_ != nullptr);
  return absl::OkStatus();
}

}  // namespace

TfLiteInterpreterWrapper::TfLiteInterpreterWrapper(EventType event_type)
    : TfLiteInterpreterWrapper("unknown_namespace", event_type, util::Clock::RealClock()) {}

TfLiteInterpreterWrapper::TfLiteInterpreterWrapper(const std::string& model_namespace,
                                                   EventType event_type)
    : TfLiteInterpreterWrapper(model_namespace, event_type, util::Clock::RealClock()) {}

// The namespace given here counts only while the settings name none; see ModelNamespace.
TfLiteInterpreterWrapper::TfLiteInterpreterWrapper(std::string model_namespace,
                                                   EventType event_type, util::Clock* clock)
    : event_type_(event_type),
      model_namespace_(std::move(model_namespace)),
      watchdog_(CreateWatchdog(clock)) {}

// Members are destroyed in reverse order of declaration, so the parked and current interpreters go
// before the delegate they may have been built with. Keep delegate_ declared ahead of them.
TfLiteInterpreterWrapper::~TfLiteInterpreterWrapper() = default;

std::string TfLiteInterpreterWrapper::ModelNamespace() const {
  const std::string& from_settings = acceleration_.inference_to_use_for().model_namespace();
  return from_settings.empty() ? model_namespace_ : from_settings;
}

// Settings win over the id held by the wrapper. Returned by value, so the result stays valid while
// acceleration_ is being changed.
std::string TfLiteInterpreterWrapper::ModelID() const {
  const std::string& from_settings =
      acceleration_.inference_to_use_for().model_identifier().model_id();
  return from_settings.empty() ? model_id_ : from_settings;
}

// For KESTRIX the accelerator is part of the name: with accelerator_name "npu0" this gives
// "KESTRIX:npu0", and "KESTRIX:" when none is set.
std::string TfLiteInterpreterWrapper::DelegateName() const {
  const Delegate delegate = acceleration_.tflite_settings().delegate();
  std::string name = Delegate_Name(delegate);
  if (delegate == KESTRIX) {
    name += ":";
    name += acceleration_.tflite_settings().kestrix_settings().accelerator_name();
  }
  return name;
}

// An id already in the settings wins over the argument, as ModelID decides what is written. Called
// before InitializeWithFallback, it supplies the id for settings that carry none.
void TfLiteInterpreterWrapper::SetModelIdForLogging(const std::string& model_id) {
  model_id_ = model_id.empty() ? kUnknownModelId : model_id;
  const std::string id = ModelID();
  acceleration_.mutable_inference_to_use_for()->mutable_model_identifier()->set_model_id(id);
}

EventParams TfLiteInterpreterWrapper::CompilationEventParams() const {
  return EventParams{event_type_, 1, -1};
}

// Each call uses up a number, so call it once per run. The first run after InitializeWithFallback
// gets 0, the next 1, whichever of the two Invoke...Fallback methods starts it, and a run that
// fails early has still taken its number.
EventParams TfLiteInterpreterWrapper::ExecutionEventParams() {
  return EventParams{event_type_, 2, execution_count_++};
}

// Gives 0 once the delegate is destroyed, so the error must be read before DestroyDelegate.
int TfLiteInterpreterWrapper::GetKestrixError() {
  if (!delegate_is_kestrix_ || delegate_ == nullptr || delegate_plugin_ == nullptr) return 0;
  return delegate_plugin_->GetDelegateErrno(delegate_.get());
}

absl::Status TfLiteInterpreterWrapper::InitializeWithFallback(
    InterpreterFactory factory, const Acceleration& acceleration) {
  // A stored factory is the mark of an initialized wrapper.
  if (interpreter_factory_) {
    return util::FailedPreconditionErrorBuilder() << "InitializeWithFallback already called";
  }
  acceleration_.CopyFrom(acceleration);
  if (acceleration_.has_minibenchmark_settings()) {
    mini_benchmark_ = CreateMiniBenchmark(acceleration.minibenchmark_settings(),
                                          ModelNamespace(), ModelID());
    Acceleration best = mini_benchmark_->GetBestAcceleration();
    // Without a recommendation the caller's settings stay. With one, the whole message is
    // replaced, not merged field by field.
    if (best.has_tflite_settings()) {
      acceleration_ = std::move(best);
      // The model's identity survives the recommendation.
      if (acceleration.has_inference_to_use_for()) {
        acceleration_.mutable_inference_to_use_for()->CopyFrom(
            acceleration.inference_to_use_for());
      } else {
        // Drops any identity that came with the recommendation, so ModelNamespace and ModelID fall
        // back to the wrapper's own values.
        acceleration_.clear_inference_to_use_for();
      }
    }
    // Comes after the recommendation was read, so results of the benchmarking started here cannot
    // affect the settings chosen above.
    mini_benchmark_->TriggerMiniBenchmark();
    mini_benchmark_->LogEvents(AnalyticsReceiver::GetReceiver(ModelNamespace()));
  }
  // Runs before the factory is stored, so refused settings leave InitializeWithFallback open to
  // another call. It also runs before the defaults are written, and so still sees
  // HANG_DETECTION_DEFAULT where the caller set nothing.
  RET_CHECK_OK(CheckHangDetectionSupport(acceleration_));
  WriteDefaultsToAccelerationMember();
  interpreter_factory_ = std::move(factory);
  // Copied after the defaults are written, so events of CPU runs carry the same namespace and
  // model id, only without the delegate settings.
  cpu_acceleration_.CopyFrom(acceleration_);
  cpu_acceleration_.clear_tflite_settings();

  // The delegate comes from the effective settings, the cache size from the
  // caller's; they differ only after a mini-benchmark recommendation.
  int32_t requested_capacity = 1;
  const TFLiteSettings& requested = acceleration.tflite_settings();
  switch (acceleration_.tflite_settings().delegate()) {
    case KESTRIX:
      requested_capacity = requested.kestrix_settings().instances_to_cache();
      break;
    case HEXAGON:
      requested_capacity = requested.hexagon_settings().instances_to_cache();
      break;
    default:
      break;
  }
  // The caller's number is bounded before anything is reserved for it.
  cache_capacity_ = std::clamp<int32_t>(requested_capacity, 1, kMaxCacheCapacity);
  // A capacity of 1 means no cache, which is also what delegates without instances_to_cache get. A
  // request of 0 becomes 1, 5 stays 5 and 40 becomes 16.
  if (cache_capacity_ >= 2) interpreter_cache_.reserve(cache_capacity_);

  fallback_happened_ = false;
  execution_count_ = 0;
  const FallbackSettings& fallback = requested.fallback_settings();
  const FallbackSettings& kestrix_fallback = requested.kestrix_settings().fallback_settings();
  // Either message can grant the fallback, and the Kestrix one is read whatever the delegate is.
  // Both come from the caller's settings, so a mini-benchmark recommendation cannot change the
  // permission.
  allow_compilation_fallback_ = fallback.allow_fallback_on_compilation_error() ||
                                kestrix_fallback.allow_fallback_on_compilation_error();
  allow_execution_fallback_ = fallback.allow_fallback_on_execution_error() ||
                              kestrix_fallback.allow_fallback_on_execution_error();
  return InitializeWithFallbackInner();
}

absl::Status TfLiteInterpreterWrapper::InitializeWithFallback(
    InterpreterBuild build, const Acceleration& acceleration) {
  // The lambda is kept as interpreter_factory_ and runs again for a CPU retry and for new cache
  // keys. Whatever `build` captures by reference must therefore live as long as the wrapper can
  // still be resized.
  return InitializeWithFallback(
      [build = std::move(build)](const InterpreterCreationResources& resources,
                                 std::unique_ptr<tflite::Interpreter>* interpreter)
          -> absl::Status {
        RETURN_IF_ERROR(build(interpreter));
        if (*interpreter != nullptr && resources.delegate != nullptr &&
            (*interpreter)->ModifyGraphWithDelegate(resources.delegate) != kTfLiteOk) {
          // The null interpreter is what tells InitializeWithFallbackInner that the delegate
          // failed. Leaving a half-modified interpreter here would suppress the CPU retry.
          interpreter->reset();
          return util::InvalidArgumentErrorBuilder() << "Applying delegate failed";
        }
        // -1 leaves the thread count the interpreter was built with.
        if (*interpreter != nullptr && resources.num_threads != -1 &&
            (*interpreter)->SetNumThreads(resources.num_threads) != kTfLiteOk) {
          return util::InvalidArgumentErrorBuilder() << "Error setting number of threads";
        }
        return absl::OkStatus();
      },
      acceleration);
}

void TfLiteInterpreterWrapper::WriteDefaultsToAccelerationMember() {
  TFLiteSettings* settings = acceleration_.mutable_tflite_settings();
  HangDetectionSettings* compilation = settings->mutable_compilation_hang_detection_settings();
  HangDetectionSettings* execution = settings->mutable_execution_hang_detection_settings();
  for (HangDetectionSettings* stage : {compilation, execution}) {
    // After this no stage is left at DEFAULT: hang detection has to be asked for explicitly.
    if (stage->behaviour() == HANG_DETECTION_DEFAULT) {
      stage->set_behaviour(HANG_DETECTION_NONE);
    }
  }
  // Presence decides: an explicit 0 stays.
  if (!compilation->has_timeout_ms()) compilation->set_timeout_ms(15000);
  if (!execution->has_timeout_ms()) execution->set_timeout_ms(1000);
  // Both are resolved before the message is written, then stored in it, so that events and hang
  // reports given acceleration_ carry the identity even when the caller left it out.
  const std::string model_namespace = ModelNamespace();
  const std::string model_id = ModelID();
  InferenceToUseFor* inference = acceleration_.mutable_inference_to_use_for();
  inference->set_model_namespace(model_namespace);
  inference->mutable_model_identifier()->set_model_id(model_id);
}

absl::Status TfLiteInterpreterWrapper::ReadNumThreads(int32_t* num_threads) const {
  *num_threads = acceleration_.tflite_settings().cpu_settings().num_threads();
  // -1 and 0 pass; -2 is refused.
  if (*num_threads < -1) {
    return util::InvalidArgumentErrorBuilder() << "Invalid number of threads";
  }
  return absl::OkStatus();
}

// The current interpreter must already be gone or have been made without the delegate, since it is
// not touched here. Cache entries keep their key and lose their interpreter, so the next visit to
// such a key builds a new one. With no delegate alive the parked interpreters are CPU ones and
// stay.
void TfLiteInterpreterWrapper::DestroyDelegate() {
  if (delegate_ == nullptr) return;
  for (CacheEntry& entry : interpreter_cache_) entry.interpreter.reset();
  delegate_.reset();
}

// Needed once for each newly made interpreter. A parked one keeps its configuration, so swapping
// it back in does not repeat this.
void TfLiteInterpreterWrapper::ConfigureInterpreter() {
  SetTfLiteCancellation();
  interpreter_->SetAllowFp16PrecisionForFp32(
      acceleration_.tflite_settings().allow_fp16_precision_for_fp32());
}

void TfLiteInterpreterWrapper::SetTfLiteCancellation() {
  // The interpreter keeps the address of cancel_flag_, which holds because the wrapper can be
  // neither copied nor moved. When the check returns true the run ends with kTfLiteError, which
  // the invoke methods turn into CANCELLED if the flag is set.
  interpreter_->SetCancellationFunction(&cancel_flag_, [](void* flag) {
    return static_cast<CancelFlag*>(flag)->Get();
  });
}

void TfLiteInterpreterWrapper::Cancel() { cancel_flag_.Set(true); }

// Makes interpreter_ from the stored factory: the first one for InitializeWithFallback, later ones
// for new cache keys. The order is delegate, factory, CPU retry, configuration, pending resize,
// allocation, and each return passes its status through `event`.
absl::Status TfLiteInterpreterWrapper::InitializeWithFallbackInner() {
  // After a fallback, or for settings without an accelerator, the event
  // reports the settings without the delegate.
  const bool delegate_wanted =
      !fallback_happened_ && IsAcceleratorDelegate(acceleration_.tflite_settings().delegate());
  AnalyticsAdaptor event = AnalyticsAdaptor::StartEvent(
      delegate_wanted ? acceleration_ : cpu_acceleration_, CompilationEventParams());
  // A delegate blamed for crashes stays in the reported settings, but it is neither loaded nor
  // handed to the factory.
  const bool disabled = AnalyticsReceiver::GetReceiver(ModelNamespace())
                            ->ShouldDisableDueToCrashes(acceleration_);
  const bool use_delegate = delegate_wanted && !disabled;
  // Without a delegate to use no plugin is loaded at all.
  if (use_delegate) {
    const absl::Status status = InitializeDelegate();
    if (!status.ok()) return event(util::StatusBuilder(status));
  }
  InterpreterCreationResources resources;
  {
    const absl::Status status = ReadNumThreads(&resources.num_threads);
    if (!status.ok()) return event(status);
  }

  // Declared after `event`, whose started event it uses, so that an early return destroys the
  // detector first.
  std::optional<ScopedHangDetector> hang_detector;
  hang_detector.emplace(watchdog_.get(), acceleration_, ScopedHangDetector::COMPILATION,
                        event.GetEvent());
  if (use_delegate) {
    LogModifyGraphWithDelegate(ModelNamespace(), ModelID(), DelegateName());
    resources.delegate = delegate_.get();
  }
  absl::Status status = interpreter_factory_(resources, &interpreter_);
  // The missing interpreter, not the status, decides that the delegate
  // failed.
  if (interpreter_ == nullptr && use_delegate && delegate_ != nullptr) {
    // Set even when the retry is not permitted. From then on delegate_wanted is false, so
    // interpreters for later cache keys are made on the CPU.
    fallback_happened_ = true;
    // Must precede DestroyDelegate, after which the error reads as 0.
    event.SetKestrixError(GetKestrixError());
    DestroyDelegate();
    if (allow_compilation_fallback_) {
      resources.delegate = nullptr;
      absl::Status retry = interpreter_factory_(resources, &interpreter_);
      // The event gets the delegate's failure as the reason, while the caller gets the outcome of
      // the retry.
      if (retry.ok()) event.FallbackDidHappen(status);
      status = std::move(retry);
    }
  }
  if (disabled && allow_compilation_fallback_) {
    event.FallbackDidHappen(absl::InternalError(""));
  }
  if (!status.ok()) return event(util::StatusBuilder(status));
  {
    // A factory can return OK and still leave no interpreter; ConfigureInterpreter below would
    // dereference null.
    const absl::Status made = CheckInterpreterMade(interpreter_.get());
    if (!made.ok()) return event(made);
  }
  // Stops here, so the detector spans both factory calls but not the resize function or the
  // allocation below.
  hang_detector.reset();

  ConfigureInterpreter();
  // Empty during InitializeWithFallback. For a new cache key it holds the caller's resize, which a
  // fresh interpreter needs before its tensors are allocated.
  if (resize_function_) {
    const absl::Status resized = resize_function_(interpreter_.get());
    if (!resized.ok()) return event(util::StatusBuilder(resized));
  }
  if (delegate_wanted) {
    if (disabled) event.DisabledDueToCrashes();
  } else {
    // Matters after a failed run: InvokeWithFallback sets fallback_happened_ but keeps the
    // delegate. The next new key arrives here with a CPU interpreter in hand, and the delegate and
    // the parked interpreters can go.
    DestroyDelegate();
  }
  if (interpreter_->AllocateTensors() != kTfLiteOk) {
    return event(util::UnknownErrorBuilder() << "AllocateTensors() failed");
  }
  return event(absl::OkStatus());
}

absl::Status TfLiteInterpreterWrapper::InitializeDelegate() {
  // One delegate serves all interpreters of the cache; it is created again only after
  // DestroyDelegate.
  if (delegate_ != nullptr) return absl::OkStatus();
  // Stays false until a Kestrix plugin has loaded, so GetKestrixError does not question another
  // plugin.
  delegate_is_kestrix_ = false;
  // The plugin that took the previous settings table goes before the table
  // is overwritten; the builder holds one settings tree at a time.
  delegate_plugin_.reset();
  flatbuffer_builder_.Clear();
  // Points into flatbuffer_builder_, so it is valid only until the builder is next cleared.
  const tflite::ComputeSettings* settings =
      AccelerationProtoToTfliteFlatbuffer(&flatbuffer_builder_, acceleration_);
  const Delegate delegate = acceleration_.tflite_settings().delegate();
  const char* plugin = PluginBaseName(delegate);
  if (plugin == nullptr) return absl::OkStatus();
  RETURN_IF_ERROR(LoadDelegatePlugin(plugin, *settings->tflite_settings()));
  delegate_is_kestrix_ = delegate == KESTRIX;
  return absl::OkStatus();
}

absl::Status TfLiteInterpreterWrapper::LoadDelegatePlugin(
    const std::string& name, const tflite::TFLiteSettings& settings) {
  delegate_plugin_ =
      tflite::delegates::DelegatePluginRegistry::CreateByName(name + "Plugin", settings);
  RET_CHECK(delegate_plugin_) << "Could not create " << name
                              << " plugin. Have you linked in the " << name
                              << "_plugin target?";
  tflite::TfLiteDelegatePtr created = delegate_plugin_->Create();
  // The deleter is taken along because DelegatePtr has a different deleter type. After release()
  // only delegate_ owns the object, so it is freed once.
  const auto deleter = created.get_deleter();
  delegate_ = DelegatePtr(created.release(), deleter);
  RET_CHECK(delegate_) << "Plugin did not create " << name << " delegate.";
  return absl::OkStatus();
}

std::vector<TfLiteInterpreterWrapper::CacheEntryState>
TfLiteInterpreterWrapper::CacheStateForTesting() const {
  std::vector<CacheEntryState> state;
  for (const CacheEntry& entry : interpreter_cache_) {
    // False both for the interpreter in use and for one dropped with its delegate.
    state.push_back({entry.key, entry.interpreter != nullptr, entry.last_use});
  }
  return state;
}

}  // namespace acceleration::regular
