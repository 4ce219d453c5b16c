/*
 * Checks that the real clock is a single shared object, follows Abseil's time, waits on conditions
 * and dies when deleted.
 */
#include "util/time/clock.h"

#include <thread>
#include <vector>

#include "absl/time/clock.h"
#include "gtest/gtest.h"

namespace {

TEST(RealClockTest, IsOneObjectThatTracksRealTime) {
  util::Clock* clock = util::Clock::RealClock();
  ASSERT_EQ(clock, util::Clock::RealClock());
  absl::Time before = absl::Now();
  clock->Sleep(absl::Milliseconds(2));
  absl::Time now = clock->TimeNow();
  EXPECT_GE(now - before, absl::Milliseconds(2));
  clock->SleepUntil(now - absl::Hours(1));  // In the past: returns at once.
}

TEST(RealClockTest, AwaitWithDeadlineSeesConditionOrTimesOut) {
  util::Clock* clock = util::Clock::RealClock();
  absl::Mutex mutex;
  bool ready = false;
  std::thread setter([&] {
    absl::MutexLock lock(&mutex);
    ready = true;
  });
  {
    absl::MutexLock lock(&mutex);
    // Waiting releases the mutex, so the setter can get in whichever thread locks first; the 30
    // seconds are only an upper bound.
    EXPECT_TRUE(clock->AwaitWithDeadline(&mutex, absl::Condition(&ready),
                                         absl::Now() + absl::Seconds(30)));
  }
  setter.join();

  bool never = false;
  absl::MutexLock lock(&mutex);
  EXPECT_FALSE(clock->AwaitWithDeadline(&mutex, absl::Condition(&never),
                                        absl::Now() + absl::Milliseconds(5)));
}

}  // namespace

namespace {

TEST(RealClockTest, ConcurrentFirstCallsShareOneClock) {
  // Sized up front and never resized, so the slot reference each thread writes through stays
  // valid.
  std::vector<util::Clock*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&slot] { slot = util::Clock::RealClock(); });
  }
  for (auto& t : threads) t.join();
  for (util::Clock* c : seen) EXPECT_EQ(c, util::Clock::RealClock());
}

TEST(RealClockDeathTest, DestroyingTheRealClockIsFatal) {
  // The deletion runs in the death test's child process, so the clock this process shares with the
  // other tests survives.
  EXPECT_DEATH(delete util::Clock::RealClock(),
               "RealTimeClock should never be destroyed");
}

}  // namespace
