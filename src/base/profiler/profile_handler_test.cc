#include "base/profiler/profile_handler.h"

#include <sched.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Each case runs in a fresh process: the handler reads its settings once.
class ProfileHandlerTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void Count(int, siginfo_t*, void*, void* counter) {
  static_cast<std::atomic<int64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
}

void PrintFrequencyAndExit() {
  ProfileHandlerState state;
  ProfileHandlerGetState(&state);
  fprintf(stderr, "frequency=%d;", state.frequency);
  exit(0);
}

TEST_F(ProfileHandlerTest, FrequencyFromTheEnvironment) {
  struct Case {
    const char* cpuprofile_frequency;  // null: unset
    const char* frequency;
    int expected;
  };
  const Case cases[] = {
      {"250", nullptr, 250}, {"9000", nullptr, 4000}, {"0", nullptr, 100},
      {"-5", nullptr, 100},  {"12x", nullptr, 100},   {nullptr, nullptr, 100},
      {nullptr, "50", 50},   {"70", "50", 70},
  };
  for (const Case& c : cases) {
    const std::string expected = "frequency=" + std::to_string(c.expected) + ";";
    EXPECT_EXIT(
        {
          unsetenv("CPUPROFILE_FREQUENCY");
          unsetenv("FREQUENCY");
          if (c.cpuprofile_frequency) setenv("CPUPROFILE_FREQUENCY", c.cpuprofile_frequency, 1);
          if (c.frequency) setenv("FREQUENCY", c.frequency, 1);
          PrintFrequencyAndExit();
        },
        testing::ExitedWithCode(0), expected)
        << (c.cpuprofile_frequency ? c.cpuprofile_frequency : "(unset)");
  }
}

bool HandlerInstalled(int signal_number) {
  struct sigaction current;
  sigaction(signal_number, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0;
}

TEST_F(ProfileHandlerTest, WithoutPermissionCallbacksAreCountedButNothingIsInstalled) {
  EXPECT_EXIT(
      {
        std::atomic<int64_t> ticks{0};
        ProfileHandlerRegisterThread();
        ProfileHandlerToken* a = ProfileHandlerRegisterCallback(Count, &ticks);
        ProfileHandlerToken* b = ProfileHandlerRegisterCallback(Count, &ticks);
        ProfileHandlerState state;
        ProfileHandlerGetState(&state);
        struct itimerval timer;
        getitimer(ITIMER_PROF, &timer);
        const bool quiet = !state.allowed && state.callback_count == 2 &&
                           !HandlerInstalled(SIGPROF) && !HandlerInstalled(SIGALRM) &&
                           timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0 &&
                           !ProfileHandlerEnableStuckPcDetection();
        ProfileHandlerUnregisterCallback(a);
        ProfileHandlerUnregisterCallback(b);
        ProfileHandlerGetState(&state);
        exit(quiet && state.callback_count == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ProfileHandlerTest, RealtimeSelectsTheAlarmSignal) {
  EXPECT_EXIT(
      {
        base::profile_handler_internal::AllowSignalHandlerForTesting();
        setenv("CPUPROFILE_REALTIME", "", 1);
        std::atomic<int64_t> ticks{0};
        ProfileHandlerToken* token = ProfileHandlerRegisterCallback(Count, &ticks);
        const bool alarm = HandlerInstalled(SIGALRM) && !HandlerInstalled(SIGPROF);
        ProfileHandlerUnregisterCallback(token);
        exit(alarm ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ProfileHandlerTest, UnknownTokenIsFatal) {
  ProfileHandlerToken stray{Count, nullptr, nullptr};
  EXPECT_DEATH(ProfileHandlerUnregisterCallback(&stray), "Invalid token");
}

// Spins until `done` returns true, yielding now and then so that signal
// delivery is not held back.
template <typename Done>
void BusyUntil(Done done) {
  volatile uint64_t sink = 0;
  for (uint64_t i = 0; !done(); ++i) {
    sink = sink + i * i;
    if (i % 4096 == 0) sched_yield();
  }
}

TEST_F(ProfileHandlerTest, SurvivesCallbackChurnWhileTheTimerRuns) {
  EXPECT_EXIT(
      {
        base::profile_handler_internal::AllowSignalHandlerForTesting();
        setenv("CPUPROFILE_FREQUENCY", "4000", 1);
        ProfileHandlerRegisterThread();
        std::atomic<int64_t> ticks{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> churners;
        for (int t = 0; t < 3; ++t) {
          churners.emplace_back([&] {
            ProfileHandlerRegisterThread();
            while (!stop.load()) {
              ProfileHandlerToken* token = ProfileHandlerRegisterCallback(Count, &ticks);
              ProfileHandlerState state;
              ProfileHandlerGetState(&state);
              ProfileHandlerUnregisterCallback(token);
            }
          });
        }
        // A callback that stays registered, so ticks keep being delivered.
        ProfileHandlerToken* steady = ProfileHandlerRegisterCallback(Count, &ticks);
        BusyUntil([&] { return ticks.load() >= 20; });
        stop = true;
        for (std::thread& t : churners) t.join();
        ProfileHandlerUnregisterCallback(steady);
        ProfileHandlerState state;
        ProfileHandlerGetState(&state);
        const bool ok = state.allowed && state.callback_count == 0 && state.interrupts >= 1 &&
                        state.frequency == 4000 && HandlerInstalled(SIGPROF) == false;
        ProfileHandlerReset();
        exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ProfileHandlerTest, ResetRemovesEveryCallback) {
  EXPECT_EXIT(
      {
        base::profile_handler_internal::AllowSignalHandlerForTesting();
        ProfileHandlerRegisterThread();
        std::atomic<int64_t> ticks{0};
        ProfileHandlerRegisterCallback(Count, &ticks);
        ProfileHandlerRegisterCallback(Count, &ticks);
        ProfileHandlerReset();
        ProfileHandlerState state;
        ProfileHandlerGetState(&state);
        exit(state.callback_count == 0 && !HandlerInstalled(SIGPROF) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
