// Analytics of interpreter compilation and execution: every step is an
// event, started with the settings it runs under and ended once with what
// happened. Events go to the receiver registered for the model's namespace,
// or to a shared receiver that does nothing.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ANALYTICS_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ANALYTICS_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "acceleration/acceleration.pb.h"

namespace acceleration {

// Which kind of model an interpreter wrapper serves; carried into every
// event's parameters.
enum EventType : int {
  EVENT_TYPE_UNSPECIFIED = 0,
  EVENT_TYPE_BARCODE_DETECTION = 1,
};

struct EventParams {
  int event_type = 0;
  // 1 for compilation, 2 for execution.
  int stage = 0;
  // -1 for compilation; for execution the number of execution events the
  // wrapper started before this one.
  int execution_number = -1;
};

struct EventResults {
  // Canonical code of the failure of the step as first attempted, or of the
  // failure that made the CPU fallback happen.
  int error_code = 0;
  int int_field_2 = 0;
  int int_field_3 = 0;
  // Canonical code of a failure after the fallback happened.
  int fallback_error_code = 0;
  bool fallback_happened = false;
  int kestrix_errno = 0;
  bool disabled_due_to_crashes = false;
  std::string message;
};

// One started event. Its owner ends it once and then destroys it. `Hang`
// may come from the watchdog's thread while the step runs.
class StartedEvent {
 public:
  virtual void End(const EventResults& results) = 0;
  virtual void Hang(bool crashed, int timeout_ms) = 0;
  virtual ~StartedEvent() = default;
};

class EventHandler {
 public:
  virtual std::unique_ptr<StartedEvent> Start(const Acceleration& acceleration,
                                              const EventParams& params) = 0;
  virtual void NotifyProcessLifecycleState(bool in_background) = 0;
  virtual void MissingEnd(const Acceleration& acceleration, const EventParams& params) = 0;
  virtual void WholeEvent(const Acceleration& acceleration, const EventParams& params,
                          const EventResults& results, absl::Time start,
                          absl::Time end) = 0;
  virtual ~EventHandler() = default;
};

// The outcome of one validation run of a mini-benchmark.
struct ValidationTestResult {
  Acceleration acceleration;
  bool passed = false;
};

class AnalyticsReceiver : public EventHandler {
 public:
  // Whether accelerators should stay off for these settings because of
  // earlier crashes.
  virtual bool ShouldDisableDueToCrashes(const Acceleration& acceleration) = 0;
  virtual int GetStartCount(const Acceleration& acceleration, EventType event_type) = 0;
  virtual std::vector<ValidationTestResult> GetValidationTestResults(
      const Acceleration& acceleration) = 0;

  // The receiver registered for the namespace, else the shared no-op one.
  static AnalyticsReceiver* GetReceiver(const std::string& model_namespace);
  // Takes ownership; a second registration for one namespace is fatal.
  // The receiver is told the current lifecycle state at once.
  static void RegisterReceiver(const std::string& model_namespace,
                               std::unique_ptr<AnalyticsReceiver> receiver);
  // Tells every registered receiver, in namespace order, when the state
  // changes.
  static void SetProcessLifecycleState(bool in_background);
  static bool IsProcessInBackground();
  // Destroys every registered receiver. Must not overlap any other call of
  // the registry.
  static void ClearAllReceiversForTesting();
};

// Called just before a delegate is applied to an interpreter, and around
// invocations; they record nothing in this library.
void LogModifyGraphWithDelegate(const std::string& model_namespace,
                                const std::string& model_id,
                                const std::string& delegate_name);
void LogInvoke(const std::string& model_namespace, const std::string& model_id);

}  // namespace acceleration

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ANALYTICS_H_
