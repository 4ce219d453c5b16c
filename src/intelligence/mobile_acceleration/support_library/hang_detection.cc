/*
 * Validates the hang settings and arms a watchdog around one step. The detector's constructor
 * picks the settings of its stage and, when detection applies, gives the watchdog a callback that
 * passes the outcome to ReportHang. That function always tells the event, and in crash mode it may
 * then abort the process. CheckHangDetectionSupport is a separate step that the constructor does
 * not run, so callers have to make it themselves.
 */
#include "intelligence/mobile_acceleration/support_library/hang_detection.h"

#include <cstdlib>

#include "absl/random/random.h"
#include "absl/strings/str_format.h"
#include "util/task/status_builder.h"

namespace acceleration {
namespace {

bool PercentageValid(int percentage) { return percentage >= 0 && percentage <= 100; }

// Reports a hang on the event; under the crash behaviour a step still
// running at its deadline may end the process, so that a crash report shows
// where it hung.
void ReportHang(HangDetectionBehaviour behaviour, int timeout_ms,
                int crash_trigger_percentage, StartedEvent* event,
                WatchdogInterface::CallbackState state) {
  // Any state other than TIMED_OUT is still reported as a hang, but never crashes, whatever the
  // behaviour.
  if (state != WatchdogInterface::TIMED_OUT ||
      behaviour != HANG_DETECTION_CRASH_PROCESS) {
    event->Hang(false, timeout_ms);
    return;
  }
  bool crash = true;
  // The draw is a whole number from 1 to 99, both included. A percentage of 0 is below every draw
  // and never crashes, 25 crashes on 25 of the 99 values, and 100 skips the draw and always
  // crashes.
  if (crash_trigger_percentage <= 99) {
    absl::BitGen random;
    crash = absl::Uniform<int>(absl::IntervalClosed, random, 1, 99) <=
            crash_trigger_percentage;
  }
  // The event has to be told first, since nothing after abort would run.
  event->Hang(crash, timeout_ms);
  if (crash) std::abort();
}

}  // namespace

absl::Status CheckHangDetectionSupport(const Acceleration& acceleration) {
  const TFLiteSettings& settings = acceleration.tflite_settings();
  const HangDetectionSettings& compilation = settings.compilation_hang_detection_settings();
  const HangDetectionSettings& execution = settings.execution_hang_detection_settings();
  if (compilation.behaviour() == HANG_DETECTION_ABANDON_THREAD) {
    return util::InvalidArgumentErrorBuilder()
           << "Requested HANG_DETECTION_ABANDON_THREAD for compilation, which is not "
              "(yet) supported";
  }
  if (execution.behaviour() == HANG_DETECTION_ABANDON_THREAD) {
    return util::InvalidArgumentErrorBuilder()
           << "Requested HANG_DETECTION_ABANDON_THREAD for execution, which is not "
              "(yet) supported";
  }
  // Percentages are checked whatever the behaviour is, so a bad value is refused even where
  // crashing was not asked for. Only the first problem found is returned.
  if (!PercentageValid(compilation.crash_trigger_percentage())) {
    return util::InvalidArgumentErrorBuilder()
           << absl::StrFormat("Requested invalid compilation crash_trigger_percentage %d",
                              compilation.crash_trigger_percentage());
  }
  if (!PercentageValid(execution.crash_trigger_percentage())) {
    return util::InvalidArgumentErrorBuilder()
           << absl::StrFormat("Requested invalid execution crash_trigger_percentage %d",
                              execution.crash_trigger_percentage());
  }
  return absl::OkStatus();
}

ScopedHangDetector::ScopedHangDetector(WatchdogInterface* watchdog,
                                       const Acceleration& acceleration, Stage stage,
                                       StartedEvent* event) {
  const TFLiteSettings& settings = acceleration.tflite_settings();
  const HangDetectionSettings& stage_settings =
      stage == COMPILATION ? settings.compilation_hang_detection_settings()
                           : settings.execution_hang_detection_settings();
  const HangDetectionBehaviour behaviour = stage_settings.behaviour();
  // Returning here leaves scoped_watchdog_ null, which is what armed() reports. The comparison
  // relies on the numeric order of the behaviour enum.
  if (behaviour < HANG_DETECTION_LOG_ONLY || settings.delegate() == DELEGATE_NONE) return;
  const int timeout_ms = stage_settings.timeout_ms();
  const int crash_trigger_percentage = stage_settings.crash_trigger_percentage();
  scoped_watchdog_ = std::make_unique<ScopedWatchdog>(
      watchdog, absl::Milliseconds(timeout_ms),
      [behaviour, timeout_ms, crash_trigger_percentage,
       event](WatchdogInterface::CallbackState state) {
        ReportHang(behaviour, timeout_ms, crash_trigger_percentage, event, state);
      });
}

}  // namespace acceleration
