// Owns one model's interpreter and everything needed to run it under an
// acceleration settings message: the delegate the settings choose and the
// plugin that made it, CPU fallback when the delegate fails, an analytics
// event and a hang detector around every compilation and invocation, an
// optional mini-benchmark, a cancel flag, and a cache of interpreters by
// input shape.
//
// The caller never builds the interpreter itself: it hands the wrapper a
// factory, which the wrapper calls with the delegate and thread count to
// use, and again without the delegate when that yields no interpreter.
//
//   TfLiteInterpreterWrapper wrapper(EVENT_TYPE_BARCODE_DETECTION);
//   RETURN_IF_ERROR(wrapper.InitializeWithFallback(
//       [&](const InterpreterCreationResources& resources,
//           std::unique_ptr<tflite::Interpreter>* interpreter) {
//         tflite::InterpreterBuilder builder(*model, resolver);
//         resources.ApplyTo(&builder);
//         return builder(interpreter) == kTfLiteOk
//                    ? absl::OkStatus() : absl::InternalError("build failed");
//       },
//       acceleration));
//   RETURN_IF_ERROR(wrapper.ResizeAndAllocateTensorsWithFallback(
//       "320:320:1", [](tflite::Interpreter* interpreter) { ... }));
//
// Not thread-safe: the owner serialises every call except Cancel.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TFLITE_INTERPRETER_WRAPPER_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TFLITE_INTERPRETER_WRAPPER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "acceleration/acceleration.pb.h"
#include "flatbuffers/flatbuffers.h"
#include "intelligence/mobile_acceleration/support_library/analytics.h"
#include "intelligence/mobile_acceleration/support_library/interpreter_creation_resources.h"
#include "intelligence/mobile_acceleration/support_library/mini_benchmark.h"
#include "intelligence/mobile_acceleration/support_library/watchdog.h"
#include "tflite/acceleration/configuration/configuration_generated.h"
#include "tflite/delegates/delegate_plugin.h"
#include "tflite/interpreter.h"
#include "util/time/clock.h"

namespace acceleration::regular {

class TfLiteInterpreterWrapper {
 public:
  using InterpreterFactory = std::function<absl::Status(
      const InterpreterCreationResources& resources,
      std::unique_ptr<tflite::Interpreter>* interpreter)>;
  using InterpreterBuild =
      std::function<absl::Status(std::unique_ptr<tflite::Interpreter>* interpreter)>;
  using ResizeFunction = std::function<absl::Status(tflite::Interpreter* interpreter)>;
  using PrepareFunction = std::function<absl::Status(tflite::Interpreter* interpreter)>;

  // The most interpreters the cache keeps, whatever the settings ask for:
  // each holds a whole set of tensors.
  static constexpr int32_t kMaxCacheCapacity = 16;

  explicit TfLiteInterpreterWrapper(EventType event_type);
  TfLiteInterpreterWrapper(const std::string& model_namespace, EventType event_type);
  // The clock is borrowed and must outlive the wrapper.
  TfLiteInterpreterWrapper(std::string model_namespace, EventType event_type,
                           util::Clock* clock);
  TfLiteInterpreterWrapper(const TfLiteInterpreterWrapper&) = delete;
  TfLiteInterpreterWrapper& operator=(const TfLiteInterpreterWrapper&) = delete;
  virtual ~TfLiteInterpreterWrapper();

  // Stores the settings and the factory and makes the first interpreter,
  // with the chosen delegate and, when allowed, on the CPU after the
  // delegate fails. May be called once; once the factory is stored (even
  // when making the interpreter then fails) a second call returns
  // FAILED_PRECONDITION.
  absl::Status InitializeWithFallback(InterpreterFactory factory,
                                      const Acceleration& acceleration);
  // For a caller whose function only builds the interpreter: the wrapper
  // applies the delegate and thread count to what it builds.
  absl::Status InitializeWithFallback(InterpreterBuild build,
                                      const Acceleration& acceleration);

  // Applies a new input shape through `resize` and allocates tensors,
  // falling back to the CPU when the delegate fails and that is allowed.
  // When the settings ask for a cache, an interpreter is kept per `key` and
  // returning to a known key swaps it in without resizing anything.
  absl::Status ResizeAndAllocateTensorsWithFallback(const std::string& key,
                                                    ResizeFunction resize);
  absl::Status ResizeAndAllocateTensorsWithoutFallback(ResizeFunction resize);

  // Runs `prepare` (e.g. to fill the inputs), then the interpreter; a run
  // interrupted by Cancel returns CANCELLED.
  absl::Status InvokeWithFallback(const PrepareFunction& prepare);
  absl::Status InvokeWithoutFallback();

  // The interpreter's own calls, without events or hang detection;
  // kTfLiteError when there is no interpreter.
  TfLiteStatus AllocateTensors();
  TfLiteStatus Invoke();

  // Installs the cancellation check on the current interpreter.
  void SetTfLiteCancellation();
  // May be called from any thread, also during an invocation; a running
  // invocation stops at its next operator. An invocation started later
  // clears it.
  void Cancel();

  // True when the settings name no delegate.
  bool ResizingIsFast() const;
  // Runs of consecutive nodes with the same delegate (CPU counting as one
  // kind) along the execution plan; 1 without nodes.
  int CountNumberOfPartitions() const;

  std::string ModelNamespace() const;
  std::string ModelID() const;
  std::string DelegateName() const;
  void SetModelIdForLogging(const std::string& model_id);

  // Null until InitializeWithFallback has succeeded.
  tflite::Interpreter* get() const { return interpreter_.get(); }
  tflite::Interpreter* operator->() const { return interpreter_.get(); }

  // Observers for tests and diagnostics.
  const Acceleration& acceleration() const { return acceleration_; }
  bool fallback_happened() const { return fallback_happened_; }
  bool has_delegate() const { return delegate_ != nullptr; }
  int32_t cache_capacity() const { return cache_capacity_; }
  struct CacheEntryState {
    std::string key;
    bool holds_interpreter;
    int32_t last_use;
  };
  std::vector<CacheEntryState> CacheStateForTesting() const;
  WatchdogInterface* watchdog() const { return watchdog_.get(); }

 private:
  // Polled before every operator of every run: a lock there cost more than
  // some small operators. Nothing else is published through the flag.
  class CancelFlag {
   public:
    void Set(bool value) { cancelled_.store(value, std::memory_order_relaxed); }
    bool Get() const { return cancelled_.load(std::memory_order_relaxed); }

   private:
    std::atomic<bool> cancelled_{false};
  };

  struct CacheEntry {
    std::string key;
    // Null while this is the interpreter in use.
    std::unique_ptr<tflite::Interpreter> interpreter;
    int32_t last_use = 0;
  };

  using DelegatePtr = std::unique_ptr<TfLiteDelegate, std::function<void(TfLiteDelegate*)>>;

  absl::Status InitializeWithFallbackInner();
  absl::Status InitializeDelegate();
  absl::Status LoadDelegatePlugin(const std::string& name,
                                  const tflite::TFLiteSettings& settings);
  void WriteDefaultsToAccelerationMember();
  // Destroys the delegate, and first every parked interpreter, any of which
  // may have been built with it.
  void DestroyDelegate();
  // Gives the current interpreter the cancellation check and the settings'
  // half-precision switch.
  void ConfigureInterpreter();
  // The thread count of the settings, or INVALID_ARGUMENT below -1.
  absl::Status ReadNumThreads(int32_t* num_threads) const;

  void StoreCurrentInterpreterToCache();
  int FindFromCache(const std::string& key) const;

  EventParams CompilationEventParams() const;
  EventParams ExecutionEventParams();
  int GetKestrixError();

  DelegatePtr delegate_;
  std::unique_ptr<tflite::delegates::DelegatePluginInterface> delegate_plugin_;
  InterpreterFactory interpreter_factory_;
  bool delegate_is_kestrix_ = false;
  ResizeFunction resize_function_;
  std::string current_cache_key_;
  Acceleration acceleration_;
  Acceleration cpu_acceleration_;
  flatbuffers::FlatBufferBuilder flatbuffer_builder_{1024};
  const EventType event_type_;
  bool fallback_happened_ = false;
  bool allow_compilation_fallback_ = false;
  bool allow_execution_fallback_ = false;
  int32_t execution_count_ = 0;
  std::string model_namespace_;
  std::string model_id_ = "unknown_model_id";
  std::unique_ptr<tflite::Interpreter> interpreter_;
  int32_t cache_use_counter_ = 0;
  int32_t cache_capacity_ = 1;
  std::vector<CacheEntry> interpreter_cache_;
  std::unique_ptr<WatchdogInterface> watchdog_;
  CancelFlag cancel_flag_;
  std::unique_ptr<MiniBenchmark> mini_benchmark_;
};

}  // namespace acceleration::regular

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TFLITE_INTERPRETER_WRAPPER_H_
