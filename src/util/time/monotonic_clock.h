// A clock over another clock that never reports time going backwards:
// when the underlying clock steps back, it repeats the largest time already
// returned and records the correction.
#ifndef UTIL_TIME_MONOTONIC_CLOCK_H_
#define UTIL_TIME_MONOTONIC_CLOCK_H_

#include "absl/functional/any_invocable.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/time/clock.h"

namespace util {

class MonotonicClock : public Clock {
 public:
  // Called after a correction with (raw reading, previous raw reading,
  // time returned instead).
  using CorrectionCallback = absl::AnyInvocable<void(absl::Time, absl::Time,
                                                     absl::Time)>;

  virtual void set_correction_callback(CorrectionCallback cb) = 0;
  // Installs the callback new clocks start with, which does nothing.
  virtual void set_default_correction_callback() = 0;
  // Either pointer may be null.
  virtual void GetCorrectionMetrics(int* count,
                                    double* max_correction_seconds) = 0;
  virtual void ResetCorrectionMetrics() = 0;

  // A new clock over `clock`, which stays the caller's and must outlive it.
  static MonotonicClock* CreateMonotonicClock(Clock* clock);
  // A new clock over the real clock sharing one process-wide maximum with
  // every other synchronized clock.
  static MonotonicClock* CreateSynchronizedMonotonicClock();
};

namespace monotonic_clock_internal {

// The largest time returned by any clock built on it.
struct State {
  explicit State(Clock* clock) : clock(clock) {}
  Clock* const clock;
  absl::Mutex mutex;
  absl::Time max_time ABSL_GUARDED_BY(mutex) = absl::UnixEpoch();
};

State* CreateMonotonicClockState(Clock* clock);
void DeleteMonotonicClockState(State* state);
// A clock over the caller's `state`, which it does not own.
MonotonicClock* CreateMonotonicClock(State* state);
// Sets the shared state's maximum back to the epoch; only for a process in
// which no synchronized clock has read the time.
void SynchronizedMonotonicClockReset();

}  // namespace monotonic_clock_internal
}  // namespace util

#endif  // UTIL_TIME_MONOTONIC_CLOCK_H_
