// A clock that reads the monotonic clock, so waits are not disturbed when
// the wall clock is set; its times count as if from the epoch.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ELAPSED_TIME_CLOCK_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ELAPSED_TIME_CLOCK_H_

#include "util/time/clock.h"

namespace acceleration {

class ElapsedTimeClock : public util::Clock {
 public:
  // The process-wide instance; made on first use, never destroyed.
  static ElapsedTimeClock* GetSingleton();

  absl::Time TimeNow() override;
  void Sleep(absl::Duration duration) override;
  void SleepUntil(absl::Time wakeup_time) override;
  bool AwaitWithDeadline(absl::Mutex* mutex, const absl::Condition& condition,
                         absl::Time deadline) override;
};

}  // namespace acceleration

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_ELAPSED_TIME_CLOCK_H_
