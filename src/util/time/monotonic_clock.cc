/*
 * Wraps a clock so that its readings do not fall when the wrapped clock steps back. The largest
 * time returned is kept in a State, which several clocks may share, and each reading compares the
 * raw time with it under the state's mutex. A raw time below this clock's previous one also
 * updates the metrics and then calls the callback. Sleeps and waits loop on these corrected
 * readings.
 */
#include "util/time/monotonic_clock.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "base/logging.h"
#include "util/time/once.h"

namespace util {
namespace {

using monotonic_clock_internal::State;

class MonotonicClockImpl final : public MonotonicClock {
 public:
  MonotonicClockImpl(State* state, bool state_owned)
      : state_(state), state_owned_(state_owned) {
    set_default_correction_callback();
  }
  ~MonotonicClockImpl() override {
    // A state passed in by the caller or shared process-wide is left alone, as other clocks may
    // still use it.
    if (state_owned_) monotonic_clock_internal::DeleteMonotonicClockState(state_);
  }

  absl::Time TimeNow() override;
  void Sleep(absl::Duration d) override { SleepUntil(TimeNow() + d); }
  // Measured in corrected time: with a maximum of 12 and a raw time of 11, sleeping until 11.5
  // returns at once.
  void SleepUntil(absl::Time t) override {
    while (TimeNow() < t) state_->clock->SleepUntil(t);
  }
  bool AwaitWithDeadline(absl::Mutex* mu, const absl::Condition& cond,
                         absl::Time deadline) override {
    // The condition comes first, so one that already holds succeeds even after the deadline. The
    // loop waits again if the wrapped clock returns before the corrected time gets there.
    while (!cond.Eval() && TimeNow() < deadline) {
      state_->clock->AwaitWithDeadline(mu, cond, deadline);
    }
    return cond.Eval();
  }

  void set_correction_callback(CorrectionCallback cb) override {
    absl::MutexLock lock(&callback_lock_);
    callback_ = std::move(cb);
  }
  void set_default_correction_callback() override {
    set_correction_callback(&ReportCorrection);
  }
  void GetCorrectionMetrics(int* count, double* max_correction_seconds) override {
    absl::MutexLock lock(&state_->mutex);
    if (count != nullptr) *count = correction_count_;
    if (max_correction_seconds != nullptr) {
      *max_correction_seconds = absl::ToDoubleSeconds(max_correction_);
    }
  }
  void ResetCorrectionMetrics() override {
    absl::MutexLock lock(&state_->mutex);
    correction_count_ = 0;
    max_correction_ = absl::ZeroDuration();
  }

 private:
  static void ReportCorrection(absl::Time, absl::Time, absl::Time) {}

  State* const state_;
  const bool state_owned_;
  // Belongs to this clock alone, unlike the maximum, so each clock detects steps back against its
  // own readings.
  absl::Time last_raw_time_ = absl::UnixEpoch();  // Guarded by state_->mutex.
  int correction_count_ = 0;                       // Guarded by state_->mutex.
  absl::Duration max_correction_;                  // Guarded by state_->mutex.
  absl::Mutex callback_lock_;
  CorrectionCallback callback_ ABSL_GUARDED_BY(callback_lock_);
};

absl::Time MonotonicClockImpl::TimeNow() {
  absl::Time raw, previous_raw, max_time;
  {
    absl::MutexLock lock(&state_->mutex);
    // Every path below leaves the stored raw time at or under the maximum, so this fails only if
    // the maximum was lowered after this clock read it.
    CHECK(last_raw_time_ <= state_->max_time)
        << "non-monotonic behavior: last_raw_time_=" << last_raw_time_
        << ", max_time=" << state_->max_time;
    raw = state_->clock->TimeNow();
    if (raw >= state_->max_time) {
      last_raw_time_ = state_->max_time = raw;
      return raw;
    }
    max_time = state_->max_time;
    // Below the maximum but not below this clock's last reading, so no new step back: with maximum
    // 12 and last reading 11, a raw 11.5 returns 12 uncounted.
    if (raw >= last_raw_time_) {
      last_raw_time_ = raw;
      return max_time;
    }
    ++correction_count_;
    const absl::Duration delta = max_time - raw;
    CHECK(absl::ZeroDuration() < delta);
    if (delta > max_correction_) max_correction_ = delta;
    // Storing the lower reading means one step back is counted once, not again on each reading
    // until the maximum is reached.
    previous_raw = std::exchange(last_raw_time_, raw);
  }
  // The state's mutex is already released, so a slow callback does not block other clocks on the
  // state. This lock is held during the call, so the callback must not replace itself.
  absl::MutexLock lock(&callback_lock_);
  if (callback_) callback_(raw, previous_raw, max_time);
  return max_time;
}

std::atomic<uint32_t> sync_state_once{0};
State* sync_state = nullptr;

}  // namespace

namespace monotonic_clock_internal {

void InitSyncState() { sync_state = new State(Clock::RealClock()); }

State* CreateMonotonicClockState(Clock* clock) { return new State(clock); }

void DeleteMonotonicClockState(State* state) { delete state; }

MonotonicClock* CreateMonotonicClock(State* state) {
  return new MonotonicClockImpl(state, /*state_owned=*/false);
}

void SynchronizedMonotonicClockReset() {
  // Until the shared state is made there is nothing to reset, as it starts at the epoch.
  if (sync_state_once.load(std::memory_order_acquire) != kOnceDone) return;
  absl::MutexLock lock(&sync_state->mutex);
  sync_state->max_time = absl::UnixEpoch();
}

}  // namespace monotonic_clock_internal

MonotonicClock* MonotonicClock::CreateMonotonicClock(Clock* clock) {
  return new MonotonicClockImpl(
      monotonic_clock_internal::CreateMonotonicClockState(clock),
      /*state_owned=*/true);
}

MonotonicClock* MonotonicClock::CreateSynchronizedMonotonicClock() {
  if (sync_state_once.load(std::memory_order_acquire) != kOnceDone) {
    QuenforOnceInternalInitSchedCoopAndKernel(
        &sync_state_once, monotonic_clock_internal::InitSyncState);
  }
  return monotonic_clock_internal::CreateMonotonicClock(sync_state);
}

}  // namespace util
