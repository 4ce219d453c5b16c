/*
 * Implements the process-wide real-time clock on Abseil's time, sleep and mutex calls. RealClock()
 * runs InitClock once, on the first call, and hands every caller the same heap object.
 */
#include "util/time/clock.h"

#include <atomic>
#include <cstdint>

#include "absl/time/clock.h"
#include "base/logging.h"
#include "util/time/once.h"

namespace util {
namespace {

class RealTimeClock final : public Clock {
 public:
  ~RealTimeClock() override {
    LOG(FATAL) << "RealTimeClock should never be destroyed";
  }
  absl::Time TimeNow() override { return absl::Now(); }
  // absl::SleepFor sleeps through the process's scheduling hooks.
  void Sleep(absl::Duration duration) override { absl::SleepFor(duration); }
  void SleepUntil(absl::Time wakeup_time) override {
    absl::Duration remaining = wakeup_time - absl::Now();
    // A wake-up time already reached leaves nothing to sleep for, so the call returns at once.
    if (remaining > absl::ZeroDuration()) absl::SleepFor(remaining);
  }
  bool AwaitWithDeadline(absl::Mutex* mutex, const absl::Condition& condition,
                         absl::Time deadline) override {
    mutex->AssertReaderHeld();
    return mutex->AwaitWithDeadline(condition, deadline);
  }
};

std::atomic<uint32_t> real_clock_once{0};
Clock* real_clock = nullptr;

void InitClock() { real_clock = new RealTimeClock; }

}  // namespace

Clock::~Clock() = default;

Clock* Clock::RealClock() {
  // The acquire load makes the pointer written by InitClock visible to a thread that sees
  // kOnceDone without entering the once routine.
  if (real_clock_once.load(std::memory_order_acquire) != kOnceDone) {
    QuenforOnceInternalInitSchedCoopAndKernel(&real_clock_once, InitClock);
  }
  return real_clock;
}

}  // namespace util
