// Hang detection around accelerated compilation and execution: when the
// settings ask for it and a delegate is configured, a step that outlives
// its stage's timeout is reported on its analytics event and, under
// HANG_DETECTION_CRASH_PROCESS, may end the process.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_HANG_DETECTION_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_HANG_DETECTION_H_

#include <memory>

#include "absl/status/status.h"
#include "acceleration/acceleration.pb.h"
#include "intelligence/mobile_acceleration/support_library/analytics.h"
#include "intelligence/mobile_acceleration/support_library/watchdog.h"

namespace acceleration {

// INVALID_ARGUMENT for settings this library cannot honour: abandoning the
// thread, or a crash percentage outside 0 to 100, for either stage.
absl::Status CheckHangDetectionSupport(const Acceleration& acceleration);

class ScopedHangDetector {
 public:
  enum Stage { COMPILATION = 0, EXECUTION = 1 };

  // Arms `watchdog` with the stage's timeout unless the stage's behaviour is
  // below HANG_DETECTION_LOG_ONLY or no delegate is configured. The event
  // must outlive the detector.
  ScopedHangDetector(WatchdogInterface* watchdog, const Acceleration& acceleration,
                     Stage stage, StartedEvent* event);
  ScopedHangDetector(const ScopedHangDetector&) = delete;
  ScopedHangDetector& operator=(const ScopedHangDetector&) = delete;

  bool armed() const { return scoped_watchdog_ != nullptr; }

 private:
  std::unique_ptr<ScopedWatchdog> scoped_watchdog_;
};

}  // namespace acceleration

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_HANG_DETECTION_H_
