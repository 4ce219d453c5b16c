// An abstract clock, so code that waits or measures time can be driven by a
// simulated clock in tests.
#ifndef UTIL_TIME_CLOCK_H_
#define UTIL_TIME_CLOCK_H_

#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"

namespace util {

class Clock {
 public:
  virtual ~Clock();

  virtual absl::Time TimeNow() = 0;
  virtual void Sleep(absl::Duration duration) = 0;
  virtual void SleepUntil(absl::Time wakeup_time) = 0;
  // Waits until `condition` holds or `deadline` passes; the caller holds
  // `mutex`. Returns whether the condition holds on return.
  virtual bool AwaitWithDeadline(absl::Mutex* mutex,
                                 const absl::Condition& condition,
                                 absl::Time deadline) = 0;

  // The process-wide real-time clock; made on first use, never destroyed.
  static Clock* RealClock();
};

}  // namespace util

#endif  // UTIL_TIME_CLOCK_H_
