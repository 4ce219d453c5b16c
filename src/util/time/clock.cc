#include "util/time/clock.h"

#include "absl/time/clock.h"

namespace util {
namespace {

class RealTimeClock final : public Clock {
 public:
  absl::Time TimeNow() override { return absl::Now(); }
  void Sleep(absl::Duration duration) override { absl::SleepFor(duration); }
  void SleepUntil(absl::Time wakeup_time) override {
    absl::Duration remaining = wakeup_time - absl::Now();
    if (remaining > absl::ZeroDuration()) absl::SleepFor(remaining);
  }
  bool AwaitWithDeadline(absl::Mutex* mutex, const absl::Condition& condition,
                         absl::Time deadline) override {
    mutex->AssertHeld();
    return mutex->AwaitWithDeadline(condition, deadline);
  }
};

}  // namespace

Clock::~Clock() = default;

Clock* Clock::RealClock() {
  static Clock* const clock = new RealTimeClock;
  return clock;
}

}  // namespace util
