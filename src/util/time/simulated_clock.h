// A clock whose time moves only when told to, so code that sleeps or waits
// with deadlines can be tested without waiting.
#ifndef UTIL_TIME_SIMULATED_CLOCK_H_
#define UTIL_TIME_SIMULATED_CLOCK_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/time/clock.h"

namespace util {

class SimulatedClock : public Clock {
 public:
  explicit SimulatedClock(absl::Time start = absl::UnixEpoch());
  SimulatedClock(const SimulatedClock&) = delete;
  SimulatedClock& operator=(const SimulatedClock&) = delete;
  // Wakes every sleeper still waiting.
  ~SimulatedClock() override;

  absl::Time TimeNow() override;
  void Sleep(absl::Duration d) override;
  // Returns only once the simulated time reaches `t`.
  void SleepUntil(absl::Time t) override;
  bool AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                         absl::Time deadline) override;

  // Set or advance the time and wake every sleeper whose deadline has been
  // reached, in deadline order (equal deadlines in the order they slept).
  // Return how many were woken.
  int64_t SetTime(absl::Time t);
  int64_t AdvanceTime(absl::Duration d);

  // Waits until `n` more AwaitWithDeadline calls have been made since the
  // previous wait (or CatchUpThreadsAsleep), counting calls whose condition
  // already held; calls made before this one started count too. Every call
  // counted when it returns, however many, is used up: the next wait counts
  // only later calls.
  void WaitUntilThreadsAsleep(int n);
  // Forgets every call counted so far.
  void CatchUpThreadsAsleep();

  // The earliest deadline of a sleeper not yet woken by the time passing;
  // empty when there is none.
  std::optional<absl::Time> GetEarliestWakeupTime() const;

 private:
  class WakeUpInfo;
  using WakeUpMap = std::multimap<absl::Time, std::shared_ptr<WakeUpInfo>>;

  int64_t WakeReached(absl::Time now) ABSL_UNLOCK_FUNCTION(lock_);

  mutable absl::Mutex lock_;
  absl::Time now_ ABSL_GUARDED_BY(lock_);
  std::unique_ptr<WakeUpMap> wake_ups_ ABSL_GUARDED_BY(lock_);
  int64_t await_count_ ABSL_GUARDED_BY(lock_) = 0;
  int64_t await_checkpoint_ ABSL_GUARDED_BY(lock_) = 0;
};

}  // namespace util

#endif  // UTIL_TIME_SIMULATED_CLOCK_H_
