// A clock that moves only when told, for watchdog tests. Waits return when
// their condition holds, or once the fake time has reached the deadline
// while deadlines are honoured; switching that off lets a test move time
// past a deadline without the waiting thread noticing.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TESTING_FAKE_CLOCK_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TESTING_FAKE_CLOCK_H_

#include <atomic>

#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/time/clock.h"

namespace acceleration::testing {

class FakeClock : public util::Clock {
 public:
  absl::Time TimeNow() override {
    absl::MutexLock lock(&mutex_);
    return now_;
  }
  void Advance(absl::Duration duration) {
    absl::MutexLock lock(&mutex_);
    now_ += duration;
  }
  void Sleep(absl::Duration duration) override { Advance(duration); }
  void SleepUntil(absl::Time wakeup_time) override {
    absl::MutexLock lock(&mutex_);
    if (wakeup_time > now_) now_ = wakeup_time;
  }
  bool AwaitWithDeadline(absl::Mutex* mutex, const absl::Condition& condition,
                         absl::Time deadline) override {
    while (true) {
      if (mutex->AwaitWithTimeout(condition, absl::Milliseconds(1))) return true;
      if (honour_deadlines_.load() && TimeNow() >= deadline) return false;
    }
  }
  void set_honour_deadlines(bool honour) { honour_deadlines_ = honour; }

 private:
  absl::Mutex mutex_;
  absl::Time now_ ABSL_GUARDED_BY(mutex_) = absl::UnixEpoch() + absl::Hours(1);
  std::atomic<bool> honour_deadlines_{true};
};

}  // namespace acceleration::testing

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TESTING_FAKE_CLOCK_H_
