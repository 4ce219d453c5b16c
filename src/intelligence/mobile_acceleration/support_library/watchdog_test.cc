/*
 * Exercises the watchdog on a fake clock that the tests advance by hand, so deadlines pass without
 * real waiting. The hang detector is mostly tested against a recording watchdog that fires only
 * when told to, which separates the decision to arm or crash from the timing. Real time is used
 * where a process must really abort and where the elapsed-time clock itself is checked. Callbacks
 * keep pointers to their recorders, so recorders are declared before the watchdog or detector and
 * destroyed after it.
 */
#include "intelligence/mobile_acceleration/support_library/watchdog.h"

#include <csignal>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"
#include "intelligence/mobile_acceleration/support_library/elapsed_time_clock.h"
#include "intelligence/mobile_acceleration/support_library/hang_detection.h"
#include "intelligence/mobile_acceleration/support_library/testing/fake_clock.h"

namespace acceleration {
namespace {

using testing::FakeClock;
using State = WatchdogInterface::CallbackState;

// Collects callback states from any thread.
class Reports {
 public:
  // The lambda captures `this`, so the object must outlive each watch armed with it. The lock is
  // needed because TIMED_OUT arrives on the watchdog's thread while the test reads.
  WatchdogInterface::Callback Callback() {
    return [this](State state) {
      absl::MutexLock lock(&mutex_);
      states_.push_back(state);
    };
  }
  // Waits (real time, polling) for at least `count` reports.
  std::vector<State> WaitFor(size_t count) {
    // A report that never comes ends the wait after ten seconds, so the caller's comparison fails
    // instead of the test hanging.
    const absl::Time give_up = absl::Now() + absl::Seconds(10);
    while (Now().size() < count && absl::Now() < give_up) {
      absl::SleepFor(absl::Milliseconds(1));
    }
    // Returns all reports, not just `count` of them, so a surplus report also fails an equality
    // check.
    return Now();
  }
  std::vector<State> Now() {
    absl::MutexLock lock(&mutex_);
    return states_;
  }

 private:
  absl::Mutex mutex_;
  std::vector<State> states_;
};

TEST(WatchdogTest, StepStillRunningAtTheDeadlineIsReportedOnceFromTheThread) {
  FakeClock clock;
  Reports reports;
  Watchdog watchdog(&clock);
  watchdog.Watch(absl::Milliseconds(100), reports.Callback());
  clock.Advance(absl::Milliseconds(150));
  EXPECT_EQ(reports.WaitFor(1), std::vector<State>({WatchdogInterface::TIMED_OUT}));
  watchdog.Stop();
  // Stop ran at 150 ms, past the 100 ms deadline, yet adds no ENDED_LATE because the thread had
  // already replaced the callback.
  EXPECT_EQ(reports.Now().size(), 1u);
}

TEST(WatchdogTest, StepStoppedLateIsReportedByStop) {
  FakeClock clock;
  Reports reports;
  Watchdog watchdog(&clock);
  // Keeps the thread from reporting the deadline first, so that Stop is the one to find it passed.
  clock.set_honour_deadlines(false);
  watchdog.Watch(absl::Milliseconds(100), reports.Callback());
  // Lands exactly on the deadline: the comparison is >=, so 100 ms of 100 ms already counts as
  // late.
  clock.Advance(absl::Milliseconds(100));
  watchdog.Stop();
  clock.set_honour_deadlines(true);
  EXPECT_EQ(reports.Now(), std::vector<State>({WatchdogInterface::ENDED_LATE}));
}

TEST(WatchdogTest, StepEndingInTimeIsNotReportedAndANewWatchKeepsItsOwnCallback) {
  FakeClock clock;
  Reports first;
  Reports second;
  Watchdog watchdog(&clock);
  watchdog.Watch(absl::Milliseconds(100), first.Callback());
  // One millisecond short of the deadline, so Stop has nothing to report.
  clock.Advance(absl::Milliseconds(99));
  watchdog.Stop();
  // The new deadline is 99 + 100 = 199 ms after the start, which the next advance reaches exactly.
  // The thread may still be waking from the first watch at this point.
  watchdog.Watch(absl::Milliseconds(100), second.Callback());
  clock.Advance(absl::Milliseconds(100));
  EXPECT_EQ(second.WaitFor(1), std::vector<State>({WatchdogInterface::TIMED_OUT}));
  watchdog.Stop();
  EXPECT_TRUE(first.Now().empty());
}

TEST(WatchdogTest, NoThreadUntilTheFirstWatch) {
  FakeClock clock;
  {
    // Leaving the block also checks that destruction returns when there is no thread to wait for.
    Watchdog never_armed(&clock);
    EXPECT_FALSE(never_armed.ThreadStartedForTesting());
  }
  Watchdog watchdog(&clock);
  watchdog.Watch(absl::Seconds(1), [](State) {});
  EXPECT_TRUE(watchdog.ThreadStartedForTesting());
  watchdog.Stop();
}

TEST(WatchdogTest, SecondWatchWhileArmedIsFatal) {
  // The threadsafe style runs the death test in a freshly executed process, which suits code that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The clock never advances, so the first watch is still armed when the second arrives. The
  // pattern matches the condition text printed by the failed CHECK.
  EXPECT_DEATH(
      {
        FakeClock clock;
        Watchdog watchdog(&clock);
        watchdog.Watch(absl::Seconds(1), [](State) {});
        watchdog.Watch(absl::Seconds(1), [](State) {});
      },
      "state_ == Idle");
}

TEST(HangDetectionTest, UnsupportedSettingsAreRejectedNamingStageAndValue) {
  struct Case {
    void (*set)(TFLiteSettings*);
    const char* message;
  };
  // Each case changes a single setting, so the expected message can only come from that one.
  // Messages are compared in full, which makes their wording part of what is tested.
  const Case cases[] = {
      {[](TFLiteSettings* s) {
         s->mutable_compilation_hang_detection_settings()->set_behaviour(
             HANG_DETECTION_ABANDON_THREAD);
       },
       "Requested HANG_DETECTION_ABANDON_THREAD for compilation, which is not (yet) supported"},
      {[](TFLiteSettings* s) {
         s->mutable_execution_hang_detection_settings()->set_behaviour(
             HANG_DETECTION_ABANDON_THREAD);
       },
       "Requested HANG_DETECTION_ABANDON_THREAD for execution, which is not (yet) supported"},
      {[](TFLiteSettings* s) {
         // -1 here and 101 below lie one step outside the range from 0 to 100, whose two ends the
         // detector tests use.
         s->mutable_compilation_hang_detection_settings()->set_crash_trigger_percentage(-1);
       },
       "Requested invalid compilation crash_trigger_percentage -1"},
      {[](TFLiteSettings* s) {
         s->mutable_execution_hang_detection_settings()->set_crash_trigger_percentage(101);
       },
       "Requested invalid execution crash_trigger_percentage 101"},
  };
  for (const Case& c : cases) {
    Acceleration acceleration;
    c.set(acceleration.mutable_tflite_settings());
    const absl::Status status = CheckHangDetectionSupport(acceleration);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.message;
    EXPECT_EQ(status.message(), c.message);
  }
  // Settings left entirely unset must pass.
  EXPECT_TRUE(CheckHangDetectionSupport(Acceleration()).ok());
}

// Records what a hang detector arms, and lets the test fire the callback.
class RecordingWatchdog : public WatchdogInterface {
 public:
  void Watch(absl::Duration timeout, Callback callback) override {
    timeouts.push_back(timeout);
    callback_ = std::move(callback);
  }
  void Stop() override { ++stops; }
  // Runs the callback on the calling thread. Watch must come first, since calling an empty
  // std::function throws.
  void Fire(State state) { callback_(state); }

  std::vector<absl::Duration> timeouts;
  int stops = 0;

 private:
  Callback callback_;
};

// Keeps each hang as a pair of crashed flag and timeout in milliseconds, and ignores normal ends.
class HangRecorder : public StartedEvent {
 public:
  void End(const EventResults&) override {}
  void Hang(bool crashed, int timeout_ms) override { hangs.emplace_back(crashed, timeout_ms); }
  std::vector<std::pair<bool, int>> hangs;
};

// Fills in only the execution stage, with a 40 ms timeout; the compilation settings stay absent,
// which one test relies on.
Acceleration HangSettings(Delegate delegate, HangDetectionBehaviour behaviour,
                          int crash_trigger_percentage) {
  Acceleration acceleration;
  TFLiteSettings* settings = acceleration.mutable_tflite_settings();
  settings->set_delegate(delegate);
  HangDetectionSettings* execution = settings->mutable_execution_hang_detection_settings();
  execution->set_behaviour(behaviour);
  execution->set_timeout_ms(40);
  execution->set_crash_trigger_percentage(crash_trigger_percentage);
  return acceleration;
}

TEST(HangDetectionTest, ArmsOnlyWithADelegateFromLogOnlyUpwards) {
  // The first row shows that without a delegate even the strongest behaviour here does not arm.
  const struct {
    Delegate delegate;
    HangDetectionBehaviour behaviour;
    bool armed;
  } cases[] = {
      {DELEGATE_NONE, HANG_DETECTION_CRASH_PROCESS, false},
      {KESTRIX, HANG_DETECTION_DEFAULT, false},
      {KESTRIX, HANG_DETECTION_NONE, false},
      {KESTRIX, HANG_DETECTION_LOG_ONLY, true},
      {GPU, HANG_DETECTION_CRASH_PROCESS, true},
  };
  for (const auto& c : cases) {
    RecordingWatchdog watchdog;
    HangRecorder event;
    {
      // The inner scope destroys the detector before the stops are counted: one stop if it armed,
      // none otherwise.
      ScopedHangDetector detector(&watchdog, HangSettings(c.delegate, c.behaviour, 100),
                                  ScopedHangDetector::EXECUTION, &event);
      EXPECT_EQ(detector.armed(), c.armed);
    }
    EXPECT_EQ(watchdog.stops, c.armed ? 1 : 0);
    if (c.armed) {
      EXPECT_EQ(watchdog.timeouts, std::vector<absl::Duration>({absl::Milliseconds(40)}));
    }
  }
  // The compilation stage reads its own settings, here absent.
  RecordingWatchdog watchdog;
  HangRecorder event;
  ScopedHangDetector detector(&watchdog, HangSettings(KESTRIX, HANG_DETECTION_LOG_ONLY, 100),
                              ScopedHangDetector::COMPILATION, &event);
  EXPECT_FALSE(detector.armed());
}

TEST(HangDetectionTest, ReportsWithoutCrashingUnlessATimedOutStepMustEndTheProcess) {
  // A crash needs the crash behaviour, a nonzero percentage and a step that timed out; each row
  // withholds one of these.
  const struct {
    HangDetectionBehaviour behaviour;
    int percentage;
    State state;
  } cases[] = {
      {HANG_DETECTION_LOG_ONLY, 100, WatchdogInterface::TIMED_OUT},
      {HANG_DETECTION_CRASH_PROCESS, 100, WatchdogInterface::ENDED_LATE},
      {HANG_DETECTION_CRASH_PROCESS, 0, WatchdogInterface::TIMED_OUT},
  };
  for (const auto& c : cases) {
    RecordingWatchdog watchdog;
    HangRecorder event;
    ScopedHangDetector detector(&watchdog, HangSettings(KESTRIX, c.behaviour, c.percentage),
                                ScopedHangDetector::EXECUTION, &event);
    // Fires synchronously, so a wrong decision to crash would take down the test process here.
    watchdog.Fire(c.state);
    EXPECT_EQ(event.hangs, (std::vector<std::pair<bool, int>>{{false, 40}}));
  }
}

TEST(HangDetectionTest, CrashBehaviourAbortsWhenAStepHangs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The five-second sleep far outlasts the 40 ms timeout, so the watchdog's thread should abort
  // the process during it. If the sleep finishes instead, the child is not killed by SIGABRT and
  // the test fails.
  EXPECT_EXIT(
      {
        Watchdog watchdog(ElapsedTimeClock::GetSingleton());
        HangRecorder event;
        ScopedHangDetector detector(&watchdog,
                                    HangSettings(KESTRIX, HANG_DETECTION_CRASH_PROCESS, 100),
                                    ScopedHangDetector::EXECUTION, &event);
        absl::SleepFor(absl::Seconds(5));
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

TEST(ElapsedTimeClockTest, MovesForwardAndWaitsForConditions) {
  ElapsedTimeClock* clock = ElapsedTimeClock::GetSingleton();
  const absl::Time start = clock->TimeNow();
  clock->Sleep(absl::Milliseconds(2));
  EXPECT_GE(clock->TimeNow() - start, absl::Milliseconds(2));
  absl::Mutex mutex;
  bool flag = false;
  // The wait expects its mutex to be held already, just as the watchdog calls it.
  absl::MutexLock lock(&mutex);
  // Nothing sets the flag, so the wait runs out its 2 ms and returns false.
  EXPECT_FALSE(clock->AwaitWithDeadline(&mutex, absl::Condition(&flag),
                                        clock->TimeNow() + absl::Milliseconds(2)));
  flag = true;
  // The deadline is already due, but a condition that holds still yields true.
  EXPECT_TRUE(clock->AwaitWithDeadline(&mutex, absl::Condition(&flag), clock->TimeNow()));
}

}  // namespace
}  // namespace acceleration
