/*
 * Implements the clock on CLOCK_MONOTONIC, turning absolute deadlines into relative waits.
 */
#include "intelligence/mobile_acceleration/support_library/elapsed_time_clock.h"

#include <time.h>

#include "absl/time/clock.h"

namespace acceleration {

ElapsedTimeClock* ElapsedTimeClock::GetSingleton() {
  static auto* const clock = new ElapsedTimeClock;
  return clock;
}

absl::Time ElapsedTimeClock::TimeNow() {
  timespec now;
  // The wall clock stands in only if the monotonic read fails.
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return absl::Now();
  return absl::TimeFromTimespec(now);
}

void ElapsedTimeClock::Sleep(absl::Duration duration) { absl::SleepFor(duration); }

void ElapsedTimeClock::SleepUntil(absl::Time wakeup_time) {
  const absl::Duration remaining = wakeup_time - TimeNow();
  if (remaining > absl::ZeroDuration()) absl::SleepFor(remaining);
}

bool ElapsedTimeClock::AwaitWithDeadline(absl::Mutex* mutex, const absl::Condition& condition,
                                         absl::Time deadline) {
  // The deadline lies on this clock's timeline, so only the time left is passed on. The mutex's
  // own deadline wait would compare it with the wall clock.
  return mutex->AwaitWithTimeout(condition, deadline - TimeNow());
}

}  // namespace acceleration
