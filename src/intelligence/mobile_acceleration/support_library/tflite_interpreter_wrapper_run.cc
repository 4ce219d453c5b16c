// Resizing with the interpreter cache, invocation and the plan queries of
// the wrapper.
#include <optional>
#include <utility>

#include "base/logging.h"
#include "intelligence/mobile_acceleration/support_library/analytics_adaptor.h"
#include "intelligence/mobile_acceleration/support_library/hang_detection.h"
#include "intelligence/mobile_acceleration/support_library/tflite_interpreter_wrapper.h"
#include "tflite/delegates/interpreter_utils.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace acceleration::regular {
namespace {

// Separate from its callers so that InvokeWithFallback can pass the RET_CHECK error through its
// event instead of returning past it.
absl::Status CheckInterpreterHeld(const std::unique_ptr<tflite::Interpreter>& interpreter_) {
  RET_CHECK(interpreter_.get() != nullptr);
  return absl::OkStatus();
}

// Maps each status other than kTfLiteOk, a delegate error included, to an internal error.
absl::Status CheckInvoked(TfLiteStatus status) {
  RET_CHECK_EQ(status, kTfLiteOk);
  return absl::OkStatus();
}

absl::Status AllocationFailed() {
  return util::UnknownErrorBuilder() << "AllocateTensors() failed";
}

}  // namespace

// With a cache, a known key swaps its interpreter in and an unknown one goes to
// InitializeWithFallbackInner. Without a cache, or for the first key, the current interpreter is
// resized in place, and a failed delegate allocation may be repeated on a new CPU interpreter.
absl::Status TfLiteInterpreterWrapper::ResizeAndAllocateTensorsWithFallback(
    const std::string& key, ResizeFunction resize) {
  // Stored before anything else, because InitializeWithFallbackInner applies it to an interpreter
  // made for a new key.
  resize_function_ = std::move(resize);
  if (cache_capacity_ >= 2) {
    // No key is set before the first keyed resize, so the interpreter from InitializeWithFallback
    // is not parked but taken over by that key. Keys must not be empty, since an empty one reads
    // as no key.
    if (!current_cache_key_.empty()) {
      if (current_cache_key_ == key) return absl::OkStatus();
      StoreCurrentInterpreterToCache();
    }
    const int index = FindFromCache(key);
    // An entry whose interpreter could not be made, or was dropped with its
    // delegate, holds none: the key then gets a new interpreter like an
    // unknown one, never an OK without an interpreter.
    if (index >= 0 && interpreter_cache_[index].interpreter != nullptr) {
      // Leaves the entry in place with a null interpreter; parking this key later refills the same
      // entry.
      interpreter_ = std::move(interpreter_cache_[index].interpreter);
      current_cache_key_ = key;
      return absl::OkStatus();
    }
    current_cache_key_ = key;
    // True once the previous interpreter was parked above. The first key still has one and goes on
    // to resize it.
    if (interpreter_ == nullptr) return InitializeWithFallbackInner();
  }

  RETURN_IF_ERROR(CheckInterpreterHeld(interpreter_));
  // Runs before the event starts, so a failing resize function is returned without being reported
  // as a compilation.
  RETURN_IF_ERROR(resize_function_(interpreter_.get()));
  // Goes by the live delegate, not the settings, so that work after a fallback is reported as CPU
  // work.
  const Acceleration& reported = delegate_ != nullptr ? acceleration_ : cpu_acceleration_;
  AnalyticsAdaptor event = AnalyticsAdaptor::StartEvent(reported, CompilationEventParams());
  std::optional<ScopedHangDetector> hang_detector;
  hang_detector.emplace(watchdog_.get(), reported, ScopedHangDetector::COMPILATION,
                        event.GetEvent());
  if (delegate_ != nullptr) {
    LogModifyGraphWithDelegate(ModelNamespace(), ModelID(), DelegateName());
  }
  const TfLiteStatus allocated = interpreter_->AllocateTensors();
  // Read while the delegate still exists; the fallback below destroys it.
  event.SetKestrixError(GetKestrixError());
  hang_detector.reset();
  if (allocated == kTfLiteOk) return event(absl::OkStatus());
  // Without a delegate this already was the CPU attempt, so there is nothing to fall back to.
  if (delegate_ == nullptr) return event(AllocationFailed());

  // The delegate failed: every later interpreter is made on the CPU.
  fallback_happened_ = true;
  if (!allow_compilation_fallback_) return event(AllocationFailed());
  event.FallbackDidHappen(absl::InternalError(""));
  InterpreterCreationResources resources;
  {
    const absl::Status status = ReadNumThreads(&resources.num_threads);
    if (!status.ok()) return event(status);
  }
  {
    // Replaces the failed interpreter in interpreter_. The delegate must survive until then,
    // because the old interpreter may still refer to it.
    const absl::Status status = interpreter_factory_(resources, &interpreter_);
    if (!status.ok()) return event(util::StatusBuilder(status));
  }
  if (interpreter_ == nullptr) return event(AllocationFailed());
  {
    // The new interpreter has the model's original shapes, so the caller's resize has to be
    // applied again.
    const absl::Status status = resize_function_(interpreter_.get());
    if (!status.ok()) return event(util::StatusBuilder(status));
  }
  // Only now is the interpreter that used the delegate gone.
  DestroyDelegate();
  // The CPU interpreter can be cancelled like the one it replaces.
  ConfigureInterpreter();
  if (interpreter_->AllocateTensors() != kTfLiteOk) return event(AllocationFailed());
  return event(absl::OkStatus());
}

// Works on the current interpreter alone: the cache, current_cache_key_ and fallback_happened_
// stay as they are, and a failed allocation is returned without a retry.
absl::Status TfLiteInterpreterWrapper::ResizeAndAllocateTensorsWithoutFallback(
    ResizeFunction resize) {
  resize_function_ = std::move(resize);
  RETURN_IF_ERROR(CheckInterpreterHeld(interpreter_));
  RETURN_IF_ERROR(resize_function_(interpreter_.get()));
  AnalyticsAdaptor event = AnalyticsAdaptor::StartEvent(acceleration_, CompilationEventParams());
  std::optional<ScopedHangDetector> hang_detector;
  hang_detector.emplace(watchdog_.get(), acceleration_, ScopedHangDetector::COMPILATION,
                        event.GetEvent());
  if (delegate_ != nullptr) {
    LogModifyGraphWithDelegate(ModelNamespace(), ModelID(), DelegateName());
  }
  const TfLiteStatus allocated = interpreter_->AllocateTensors();
  event.SetKestrixError(GetKestrixError());
  hang_detector.reset();
  return event(allocated == kTfLiteOk ? absl::OkStatus() : AllocationFailed());
}

// With capacity 2 and keys A, B, A, C, D: going to B parks A at 1, back to A parks B at 2, C parks
// A again at 3, and D finds the cache full when parking C at 4, so B with 2 is evicted.
void TfLiteInterpreterWrapper::StoreCurrentInterpreterToCache() {
  const int32_t now = ++cache_use_counter_;
  const int existing = FindFromCache(current_cache_key_);
  if (existing >= 0) {
    // The entry was emptied when its interpreter was swapped in, so nothing live is overwritten.
    interpreter_cache_[existing].interpreter = std::move(interpreter_);
    interpreter_cache_[existing].last_use = now;
  } else if (static_cast<int32_t>(interpreter_cache_.size()) < cache_capacity_) {
    interpreter_cache_.push_back({current_cache_key_, std::move(interpreter_), now});
  } else {
    // Evict the least recently parked; the earliest entry wins a tie.
    size_t oldest = 0;
    for (size_t i = 1; i < interpreter_cache_.size(); ++i) {
      if (interpreter_cache_[i].last_use < interpreter_cache_[oldest].last_use) oldest = i;
    }
    interpreter_cache_[oldest] = {current_cache_key_, std::move(interpreter_), now};
  }
  interpreter_.reset();
}

// Returns the entry's index or -1. A found entry may hold no interpreter, so callers must check
// before using it. A linear search is enough for at most kMaxCacheCapacity entries.
int TfLiteInterpreterWrapper::FindFromCache(const std::string& key) const {
  for (size_t i = 0; i < interpreter_cache_.size(); ++i) {
    if (interpreter_cache_[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

absl::Status TfLiteInterpreterWrapper::InvokeWithFallback(const PrepareFunction& prepare) {
  // Remembered from before the run, as it decides below whether a failure counts against the
  // delegate.
  const bool had_delegate = delegate_ != nullptr;
  AnalyticsAdaptor event = AnalyticsAdaptor::StartEvent(
      had_delegate ? acceleration_ : cpu_acceleration_, ExecutionEventParams());
  {
    const absl::Status held = CheckInterpreterHeld(interpreter_);
    if (!held.ok()) return event(held);
    // Runs before the hang detector starts, so time spent filling the inputs does not count
    // towards the execution timeout.
    const absl::Status prepared = prepare(interpreter_.get());
    if (!prepared.ok()) return event(util::StatusBuilder(prepared));
  }
  std::optional<ScopedHangDetector> hang_detector;
  hang_detector.emplace(watchdog_.get(), acceleration_, ScopedHangDetector::EXECUTION,
                        event.GetEvent());
  // A cancellation asked for before this run is forgotten.
  cancel_flag_.Set(false);
  // InvokeWithCPUFallback reports kTfLiteDelegateError when the delegate failed but the repeated
  // CPU run succeeded, which is why that status can become OK below.
  TfLiteStatus status =
      allow_execution_fallback_
          ? tflite::delegates::InterpreterUtils::InvokeWithCPUFallback(interpreter_.get())
          : interpreter_->Invoke();
  event.SetKestrixError(GetKestrixError());
  // Both conditions are needed: a run that finished before it noticed the cancellation keeps its
  // result. Returning here also keeps a cancelled run from being counted as a delegate failure.
  if (status == kTfLiteError && cancel_flag_.Get()) {
    return event(util::CancelledErrorBuilder());
  }
  hang_detector.reset();
  if (had_delegate && status != kTfLiteOk) {
    // Affects interpreters made from now on; InitializeWithFallbackInner will build them without
    // the delegate.
    fallback_happened_ = true;
    // Only a run repeated on the CPU kernels has outputs to trust; without
    // the execution fallback a failed delegate is a failed run.
    if (status == kTfLiteDelegateError && allow_execution_fallback_) {
      event.FallbackDidHappen(absl::InternalError(""));
      status = kTfLiteOk;
    }
  }
  return event(CheckInvoked(status));
}

// Takes no prepare function, so the inputs must be filled already. A delegate error is returned as
// a failure, and fallback_happened_ is left unchanged.
absl::Status TfLiteInterpreterWrapper::InvokeWithoutFallback() {
  AnalyticsAdaptor event = AnalyticsAdaptor::StartEvent(
      delegate_ != nullptr ? acceleration_ : cpu_acceleration_, ExecutionEventParams());
  ScopedHangDetector hang_detector(watchdog_.get(), acceleration_,
                                   ScopedHangDetector::EXECUTION, event.GetEvent());
  cancel_flag_.Set(false);
  // A missing interpreter becomes kTfLiteError, so it still ends in a reported error and not in a
  // null dereference.
  const TfLiteStatus status = interpreter_ != nullptr ? interpreter_->Invoke() : kTfLiteError;
  event.SetKestrixError(GetKestrixError());
  if (status == kTfLiteError && cancel_flag_.Get()) {
    return event(util::CancelledErrorBuilder());
  }
  return event(CheckInvoked(status));
}

TfLiteStatus TfLiteInterpreterWrapper::AllocateTensors() {
  return interpreter_ != nullptr ? interpreter_->AllocateTensors() : kTfLiteError;
}

// Takes no execution number and leaves cancel_flag_ as it stands.
TfLiteStatus TfLiteInterpreterWrapper::Invoke() {
  return interpreter_ != nullptr ? interpreter_->Invoke() : kTfLiteError;
}

bool TfLiteInterpreterWrapper::ResizingIsFast() const {
  // Reads the settings rather than delegate_, so the answer stays the same after a CPU fallback.
  return acceleration_.tflite_settings().delegate() == DELEGATE_NONE;
}

int TfLiteInterpreterWrapper::CountNumberOfPartitions() const {
  // Needs an interpreter; the process aborts without one.
  CHECK(interpreter_ != nullptr);
  int partitions = 1;
  bool first = true;
  const TfLiteDelegate* previous = nullptr;
  for (size_t s = 0; s < interpreter_->subgraphs_size(); ++s) {
    const tflite::Subgraph* graph = interpreter_->subgraph(static_cast<int>(s));
    for (int node_index : graph->execution_plan()) {
      const TfLiteDelegate* delegate = graph->node_and_registration(node_index)->first.delegate;
      // For nodes CPU, CPU, D, CPU the delegate changes twice, giving 3. The `first` test keeps a
      // plan that starts with D from counting a change against the initial null. `previous`
      // carries over between subgraphs, so a run may continue across their boundary.
      if (!first && delegate != previous) ++partitions;
      previous = delegate;
      first = false;
    }
  }
  return partitions;
}

}  // namespace acceleration::regular
