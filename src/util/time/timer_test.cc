/*
 * Checks the wall-time conversions, the cycle-clock factors, the stopwatch and the run-once
 * helpers. The stopwatch test sleeps on the real clock, so it asserts lower bounds instead of
 * exact spans.
 */
#include "util/time/timer.h"

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "gtest/gtest.h"
#include "util/time/once.h"
#include "util/time/walltime.h"

namespace {

TEST(WallTimeTest, ConvertsBothWays) {
  EXPECT_EQ(base::ToWallTime(absl::UnixEpoch()), 0.0);
  EXPECT_EQ(base::ToWallTime(absl::UnixEpoch() + absl::Milliseconds(1500)), 1.5);
  // Half a second before the epoch is split into second -1 plus 0.5.
  EXPECT_EQ(base::ToWallTime(absl::UnixEpoch() - absl::Milliseconds(500)), -0.5);
  EXPECT_EQ(base::ToWallTime(absl::UnixEpoch() + absl::Nanoseconds(1) / 4), 2.5e-10);
  EXPECT_EQ(base::ToWallTime(absl::InfiniteFuture()),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(base::ToWallTime(absl::InfinitePast()),
            -std::numeric_limits<double>::infinity());
  EXPECT_EQ(base::FromWallTime(1.5), absl::UnixEpoch() + absl::Milliseconds(1500));
  // A NaN has no value to convert, so its sign bit picks the infinite end.
  EXPECT_EQ(base::FromWallTime(std::nan("")), absl::InfiniteFuture());
  EXPECT_EQ(base::FromWallTime(-std::nan("")), absl::InfinitePast());
  EXPECT_EQ(base::FromWallTime(1e300), absl::InfiniteFuture());
  EXPECT_EQ(base::FromWallTime(-1e300), absl::InfinitePast());
  EXPECT_GT(WallTime_CPS(), 0.0);
  EXPECT_DOUBLE_EQ(WallTime_SPC() * WallTime_CPS(), 1.0);
  const double before = base::ToWallTime(absl::Now());
  auto [cycles, wall] = WallTimeConverter::Now();
  EXPECT_GE(wall, before);
  EXPECT_NE(cycles, 0);
}

TEST(TimerTest, FactorsAreConsistent) {
  CycleTimerRoot::Init();
  EXPECT_GT(CycleTimerRoot::cycles_per_second(), 0.0);
  EXPECT_DOUBLE_EQ(CycleTimerRoot::cycles_per_ms() * 1000,
                   CycleTimerRoot::cycles_per_second());
  EXPECT_DOUBLE_EQ(CycleTimerRoot::usec_per_cycle() * CycleTimerRoot::cycles_per_usec(),
                   1.0);
  // Init leaves the control word in its final state, which later calls test before doing anything
  // else.
  EXPECT_EQ(g_cycle_timer_once.load(), kOnceDone);
}

TEST(TimerTest, StopwatchAndScopedWallTime) {
  ElapsedTimer timer;
  EXPECT_TRUE(timer.IsRunning());
  double total = 0;
  {
    // The inner scope ends first and adds at least 5 ms; the outer one then adds a span that
    // contains it.
    ScopedWallTime outer(&total);
    {
      ScopedWallTime inner(&total);
      absl::SleepFor(absl::Milliseconds(5));
    }
  }
  // The inner span is counted twice: once by each scope.
  EXPECT_GE(total, 0.010);
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  const int64_t cycles = timer.ElapsedCycles();
  EXPECT_GT(cycles, 0);
  // A stopped timer no longer reads the clock, so two reads agree.
  EXPECT_EQ(timer.ElapsedCycles(), cycles);
  // The bound is 1 ms below the sleep, which leaves room for the cycle clock and the sleep to
  // disagree slightly.
  EXPECT_GE(timer.ElapsedSeconds(), 0.004);
  timer.Reset();
  EXPECT_EQ(timer.ElapsedCycles(), 0);
}

std::atomic<int> runs{0};
void CountRun() { runs.fetch_add(1); }
void CountRunWithArg(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

TEST(OnceTest, RunsExactlyOnceAcrossThreads) {
  // The counter is global, so it is cleared in case the test runs more than once in a process.
  runs = 0;
  std::atomic<uint32_t> control{0};
  std::atomic<uint32_t> control_with_arg{0};
  std::atomic<int> arg_runs{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads race on both control words; each word guards its own function, so both
    // counters must end at 1.
    threads.emplace_back([&] {
      QuenforOnceInternalInitSchedCoopAndKernel(&control, CountRun);
      QuenforOnceInternalInit(&control_with_arg, nullptr, CountRunWithArg,
                              &arg_runs, absl::base_internal::SCHEDULE_KERNEL_ONLY);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(arg_runs.load(), 1);
  EXPECT_EQ(control.load(), kOnceDone);
}

}  // namespace
