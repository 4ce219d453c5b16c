/*
 * Runs real threads that block on the simulated clock while the test thread moves the time.
 * WaitUntilThreadsAsleep is the handshake between them: once it returns, the expected sleeps have
 * been counted and the time may move. SetTime and AdvanceTime then tell how many sleepers were
 * woken, and joining the threads shows that they came back. A sleeper that is not woken shows up
 * as a hang in join, not as a failed expectation.
 */
#include "util/time/simulated_clock.h"

#include <thread>

#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"

namespace {

const absl::Time kStart = absl::FromUnixSeconds(1000);

TEST(SimulatedClockTest, AwaitAtTheDeadlineReturnsAtOnceAndCounts) {
  util::SimulatedClock clock(kStart);
  absl::Mutex mu;
  bool flag = false;
  absl::MutexLock lock(&mu);
  // The deadline equals the current time, so the call gives up at once; nothing in this test moves
  // the clock to end a real wait.
  EXPECT_FALSE(clock.AwaitWithDeadline(&mu, absl::Condition(&flag), kStart));
  flag = true;
  EXPECT_TRUE(clock.AwaitWithDeadline(&mu, absl::Condition(&flag),
                                      kStart + absl::Hours(1)));
  clock.WaitUntilThreadsAsleep(2);  // Both calls were counted.
  // Calls that return without waiting leave no wakeup entry behind.
  EXPECT_EQ(clock.GetEarliestWakeupTime(), std::nullopt);
}

TEST(SimulatedClockTest, SleepersWakeWhenTheirDeadlineIsReached) {
  util::SimulatedClock clock(kStart);
  std::thread late([&] { clock.SleepUntil(kStart + absl::Seconds(6)); });
  clock.WaitUntilThreadsAsleep(1);
  std::thread early([&] { clock.SleepUntil(kStart + absl::Seconds(5)); });
  clock.WaitUntilThreadsAsleep(1);
  std::thread due([&] { clock.SleepUntil(kStart); });  // No sleep at all.
  // A sleep whose deadline is already reached is still counted; otherwise this wait would hang.
  clock.WaitUntilThreadsAsleep(1);
  due.join();
  EXPECT_EQ(clock.GetEarliestWakeupTime(), kStart + absl::Seconds(5));
  EXPECT_EQ(clock.AdvanceTime(absl::Seconds(4)), 0);
  // The clock goes from 4 to 5 seconds past the start and lands exactly on the first deadline,
  // which is enough to wake its sleeper.
  EXPECT_EQ(clock.AdvanceTime(absl::Seconds(1)), 1);
  early.join();
  EXPECT_EQ(clock.GetEarliestWakeupTime(), kStart + absl::Seconds(6));
  // Moving back in time wakes nobody.
  EXPECT_EQ(clock.SetTime(kStart), 0);
  EXPECT_EQ(clock.TimeNow(), kStart);
  EXPECT_EQ(clock.SetTime(kStart + absl::Seconds(6)), 1);
  late.join();
  EXPECT_EQ(clock.GetEarliestWakeupTime(), std::nullopt);
}

TEST(SimulatedClockTest, AdvanceByZeroWakesSleepersDueNow) {
  util::SimulatedClock clock(kStart);
  std::thread sleeper([&] { clock.SleepUntil(kStart + absl::Seconds(1)); });
  clock.WaitUntilThreadsAsleep(1);
  clock.SetTime(kStart + absl::Seconds(1) - absl::Nanoseconds(1));
  std::thread late([&] {
    absl::Mutex mu;
    bool never = false;
    absl::MutexLock lock(&mu);
    // The main thread does not move the time until this call is counted, so TimeNow gives one
    // nanosecond before the sleeper's deadline and the two deadlines coincide.
    clock.AwaitWithDeadline(&mu, absl::Condition(&never),
                            clock.TimeNow() + absl::Nanoseconds(1));
  });
  clock.WaitUntilThreadsAsleep(1);
  // The deadline now equals the clock's time only after this step.
  EXPECT_EQ(clock.AdvanceTime(absl::Nanoseconds(1)), 2);
  sleeper.join();
  late.join();
  EXPECT_EQ(clock.AdvanceTime(absl::ZeroDuration()), 0);
}

TEST(SimulatedClockTest, ConditionBecomingTrueEndsTheWaitBeforeTheDeadline) {
  util::SimulatedClock clock(kStart);
  absl::Mutex mu;
  bool ready = false;
  bool result = false;
  std::thread waiter([&] {
    absl::MutexLock lock(&mu);
    result = clock.AwaitWithDeadline(&mu, absl::Condition(&ready),
                                     kStart + absl::Seconds(10));
  });
  clock.WaitUntilThreadsAsleep(1);
  {
    absl::MutexLock lock(&mu);
    ready = true;
  }
  waiter.join();
  EXPECT_TRUE(result);
  // The entry stays until the time passes its deadline; waking it then is
  // harmless.
  EXPECT_EQ(clock.GetEarliestWakeupTime(), kStart + absl::Seconds(10));
  EXPECT_EQ(clock.AdvanceTime(absl::Seconds(10)), 1);
  EXPECT_EQ(clock.GetEarliestWakeupTime(), std::nullopt);
}

TEST(SimulatedClockTest, WaitingForSleepersAlreadyAsleepDoesNotHang) {
  util::SimulatedClock clock(kStart);
  std::thread a([&] { clock.Sleep(absl::Seconds(1)); });
  std::thread b([&] { clock.Sleep(absl::Seconds(1)); });
  // Either may be counted before the wait begins.
  clock.WaitUntilThreadsAsleep(2);
  std::thread c([&] { clock.Sleep(absl::Seconds(1)); });
  std::thread d([&] { clock.Sleep(absl::Seconds(1)); });
  // The first wait used up the calls of a and b, so this one returns only after c and d have made
  // theirs.
  clock.WaitUntilThreadsAsleep(2);
  clock.AdvanceTime(absl::Seconds(1));
  for (std::thread* t : {&a, &b, &c, &d}) t->join();
}

TEST(SimulatedClockTest, SurplusSleepersDoNotCarryOverToTheNextWait) {
  util::SimulatedClock clock(kStart);
  absl::Mutex mu;
  bool ready = true;
  {
    absl::MutexLock lock(&mu);
    // Two counted calls; a wait for one returns at once and uses up both.
    clock.AwaitWithDeadline(&mu, absl::Condition(&ready), kStart + absl::Hours(1));
    clock.AwaitWithDeadline(&mu, absl::Condition(&ready), kStart + absl::Hours(1));
  }
  clock.WaitUntilThreadsAsleep(1);
  absl::Notification third_asleep;
  std::thread watcher([&] {
    clock.WaitUntilThreadsAsleep(1);  // Waits for a third.
    third_asleep.Notify();
  });
  // This wait is in real time: the watcher must still be blocked after 200 ms, since no call has
  // been counted after the earlier wait.
  EXPECT_FALSE(third_asleep.WaitForNotificationWithTimeout(absl::Milliseconds(200)));
  std::thread c([&] { clock.Sleep(absl::Seconds(1)); });
  third_asleep.WaitForNotification();
  watcher.join();
  clock.AdvanceTime(absl::Seconds(1));
  c.join();
}

TEST(SimulatedClockTest, DestroyingTheClockWakesSleepers) {
  auto clock = std::make_unique<util::SimulatedClock>(kStart);
  std::thread sleeper([&clock] {
    util::Clock* c = clock.get();
    c->Sleep(absl::Hours(1));
  });
  // The thread must have read the pointer and entered Sleep before reset clears it.
  clock->WaitUntilThreadsAsleep(1);
  // The simulated hour never passes, so only the destructor can let the sleeper return.
  clock.reset();
  sleeper.join();
}

}  // namespace
