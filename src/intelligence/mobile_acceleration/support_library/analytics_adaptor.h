// Drives one analytics event from its start to its single end, collecting
// the step's failures, fallback and delegate errno on the way.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ANALYTICS_ADAPTOR_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ANALYTICS_ADAPTOR_H_

#include <memory>
#include <string>

#include "absl/status/status.h"
#include "acceleration/acceleration.pb.h"
#include "intelligence/mobile_acceleration/support_library/analytics.h"
#include "util/task/status_builder.h"

namespace acceleration {

class AnalyticsAdaptor {
 public:
  // Starts an event on the receiver of the settings' model namespace.
  static AnalyticsAdaptor StartEvent(const Acceleration& acceleration,
                                     const EventParams& params);
  static AnalyticsAdaptor StartCompilation(const Acceleration& acceleration);
  static AnalyticsAdaptor StartExecution(const Acceleration& acceleration);

  explicit AnalyticsAdaptor(std::unique_ptr<StartedEvent> event);
  AnalyticsAdaptor(AnalyticsAdaptor&& other) noexcept;
  AnalyticsAdaptor& operator=(AnalyticsAdaptor&&) = delete;
  AnalyticsAdaptor(const AnalyticsAdaptor&) = delete;
  AnalyticsAdaptor& operator=(const AnalyticsAdaptor&) = delete;
  // Ending the process when the event was never ended: every path of the
  // caller must end it.
  ~AnalyticsAdaptor();

  // Records a failure, ends the event and returns the status.
  absl::Status operator()(const absl::Status& status);
  absl::Status operator()(util::StatusBuilder builder);

  // A failure's code goes to `fallback_error_code` once the fallback has
  // happened, else to `error_code`.
  void SetError(const absl::Status& status);
  // Records the status that caused the fallback, then marks the fallback.
  void FallbackDidHappen(const absl::Status& status);
  void DisabledDueToCrashes() { results_.disabled_due_to_crashes = true; }
  void SetKestrixError(int kestrix_errno) { results_.kestrix_errno = kestrix_errno; }
  StartedEvent* GetEvent() const { return event_.get(); }
  void EndEvent(const std::string& message);

  const EventResults& results() const { return results_; }

 private:
  std::unique_ptr<StartedEvent> event_;
  EventResults results_;
  bool event_has_ended_ = false;
};

}  // namespace acceleration

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ANALYTICS_ADAPTOR_H_
