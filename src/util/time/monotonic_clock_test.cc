/*
 * Drives monotonic clocks from a simulated clock whose time the tests set by hand, including
 * backwards, and checks the returned times, correction metrics and callback arguments. Clocks
 * sharing a state are checked against each other, once on a caller-owned state and once on the
 * process-wide one over the real clock.
 */
#include "util/time/monotonic_clock.h"

#include <memory>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "util/time/simulated_clock.h"

namespace {

absl::Time At(double seconds) {
  return absl::UnixEpoch() + absl::Seconds(seconds);
}

TEST(MonotonicClockTest, RepeatsTheMaximumAndCountsCorrections) {
  util::SimulatedClock raw(At(10));
  std::unique_ptr<util::MonotonicClock> clock(
      util::MonotonicClock::CreateMonotonicClock(&raw));
  std::vector<std::tuple<absl::Time, absl::Time, absl::Time>> calls;
  clock->set_correction_callback(
      [&](absl::Time r, absl::Time last, absl::Time max) {
        calls.emplace_back(r, last, max);
      });
  EXPECT_EQ(clock->TimeNow(), At(10));
  raw.SetTime(At(12));
  EXPECT_EQ(clock->TimeNow(), At(12));
  // A step back from 12 to 11: the clock repeats 12 and reports raw 11, previous raw 12 and
  // returned 12, a correction of one second.
  raw.SetTime(At(11));
  EXPECT_EQ(clock->TimeNow(), At(12));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_tuple(At(11), At(12), At(12)));
  raw.SetTime(At(11.5));  // Not before the previous raw reading.
  EXPECT_EQ(clock->TimeNow(), At(12));
  raw.SetTime(At(13));
  EXPECT_EQ(clock->TimeNow(), At(13));
  int count = 0;
  double max_correction = 0;
  clock->GetCorrectionMetrics(&count, &max_correction);
  EXPECT_EQ(count, 1);
  EXPECT_DOUBLE_EQ(max_correction, 1.0);
  clock->GetCorrectionMetrics(nullptr, nullptr);
  clock->ResetCorrectionMetrics();
  clock->GetCorrectionMetrics(&count, &max_correction);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(max_correction, 0.0);
  // Neither the readings at 11.5 and 13 nor the metrics reset called the callback again.
  EXPECT_EQ(calls.size(), 1u);
}

TEST(MonotonicClockTest, ClocksSharingAStateNeverGoBelowEachOther) {
  util::SimulatedClock raw(At(12));
  auto* state = util::monotonic_clock_internal::CreateMonotonicClockState(&raw);
  std::unique_ptr<util::MonotonicClock> first(
      util::monotonic_clock_internal::CreateMonotonicClock(state));
  std::unique_ptr<util::MonotonicClock> second(
      util::monotonic_clock_internal::CreateMonotonicClock(state));
  EXPECT_EQ(first->TimeNow(), At(12));
  raw.SetTime(At(11));
  // The second clock has no earlier reading of its own, so its 12 can come only from the maximum
  // the first clock left in the state.
  EXPECT_EQ(second->TimeNow(), At(12));
  // The clocks do not own the state, so they go before it is deleted.
  first.reset();
  second.reset();
  util::monotonic_clock_internal::DeleteMonotonicClockState(state);
  util::monotonic_clock_internal::DeleteMonotonicClockState(nullptr);
}

TEST(MonotonicClockTest, SleepAndAwaitFollowTheUnderlyingClock) {
  util::SimulatedClock raw(At(10));
  std::unique_ptr<util::MonotonicClock> clock(
      util::MonotonicClock::CreateMonotonicClock(&raw));
  absl::Mutex mu;
  bool flag = true;
  absl::MutexLock lock(&mu);
  // No other thread moves the simulated time from 10, so each call here must return without
  // blocking: this one because the flag is set, the next because its deadline of 5 has passed.
  EXPECT_TRUE(clock->AwaitWithDeadline(&mu, absl::Condition(&flag), At(20)));
  flag = false;
  EXPECT_FALSE(clock->AwaitWithDeadline(&mu, absl::Condition(&flag), At(5)));
  clock->SleepUntil(At(9));  // Already past: returns at once.
}

TEST(MonotonicClockTest, SynchronizedClocksShareOneMaximum) {
  std::unique_ptr<util::MonotonicClock> a(
      util::MonotonicClock::CreateSynchronizedMonotonicClock());
  std::unique_ptr<util::MonotonicClock> b(
      util::MonotonicClock::CreateSynchronizedMonotonicClock());
  for (int i = 0; i < 100; ++i) {
    absl::Time ta = a->TimeNow();
    // The second reading starts after the first has raised the shared maximum to at least ta, so
    // it cannot be lower.
    EXPECT_GE(b->TimeNow(), ta);
  }
}

}  // namespace
