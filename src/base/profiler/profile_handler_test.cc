/*
 * Drives the process-wide profile handler through scenarios that run in death-test children, which
 * nearly all report through their exit status: 0 when the behaviour held, another number for the
 * step that failed. A child usually sets environment variables, claims the signal, registers its
 * thread and a callback, waits for ticks and unregisters. The environment has to come first, since
 * settings are read once. Callbacks run in signal context and share atomics with the waiting code,
 * so the waits poll those counters.
 */
#include "base/profiler/profile_handler.h"

#include <sched.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Each case runs in a fresh process: the handler reads its settings once.
class ProfileHandlerTest : public testing::Test {
 protected:
  // The threadsafe style starts the test binary again for the child instead of continuing from a
  // bare fork, so the child holds no handler state left by earlier tests in the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs inside the signal handler, possibly on several threads at once, so it does nothing but one
// atomic add. Relaxed order is enough because the tests read the number alone and infer nothing
// about other memory from it.
void Count(int, siginfo_t*, void*, void* counter) {
  static_cast<std::atomic<int64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
}

// Prints to stderr because that is the stream a death test matches against. The closing semicolon
// ends the number: without it an expected "frequency=100" would also match a reported 1000.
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
  // CPUPROFILE_FREQUENCY wins over FREQUENCY, so 70 with 50 gives 70. 9000 is capped at 4000,
  // while zero, a negative number and "12x" with its trailing letter all fall back to 100, the
  // same as no setting.
  const Case cases[] = {
      {"250", nullptr, 250}, {"9000", nullptr, 4000}, {"0", nullptr, 100},
      {"-5", nullptr, 100},  {"12x", nullptr, 100},   {nullptr, nullptr, 100},
      {nullptr, "50", 50},   {"70", "50", 70},
  };
  for (const Case& c : cases) {
    const std::string expected = "frequency=" + std::to_string(c.expected) + ";";
    // Both variables are cleared in the child before the case sets its own, otherwise a value
    // inherited from the shell that runs the tests could decide the result.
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

// A null new action makes sigaction a pure query. Only a handler taking siginfo counts: a default
// or ignored signal, or a plain one-argument handler, lacks SA_SIGINFO and reads as not installed.
bool HandlerInstalled(int signal_number) {
  struct sigaction current;
  sigaction(signal_number, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0;
}

TEST_F(ProfileHandlerTest, WithoutPermissionCallbacksAreCountedButNothingIsInstalled) {
  // The signal is never claimed here, so `allowed` must stay false. Registration still hands out
  // tokens and counts them, 2 and then 0 once both are returned, while neither signal gets a
  // handler and a zero it_value shows that the profiling timer is disarmed.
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
                           timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0;
        ProfileHandlerUnregisterCallback(a);
        ProfileHandlerUnregisterCallback(b);
        ProfileHandlerGetState(&state);
        exit(quiet && state.callback_count == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ProfileHandlerTest, RealtimeSelectsTheAlarmSignal) {
  // The empty value matters: the presence of CPUPROFILE_REALTIME alone selects SIGALRM. Exit 2
  // means the claim was refused, 1 that the wrong signal got the handler.
  EXPECT_EXIT(
      {
        setenv("CPUPROFILE_REALTIME", "", 1);
        if (!ProfileHandlerClaimSignal()) exit(2);
        std::atomic<int64_t> ticks{0};
        ProfileHandlerToken* token = ProfileHandlerRegisterCallback(Count, &ticks);
        const bool alarm = HandlerInstalled(SIGALRM) && !HandlerInstalled(SIGPROF);
        ProfileHandlerUnregisterCallback(token);
        exit(alarm ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The kernel re-arms the wall-clock timer only as its signal is taken, and
// drops one that is ignored: ticks that fall after a thread registers and
// before the first callback does (the handler still ignores them) must not
// leave the timer stopped.
TEST_F(ProfileHandlerTest, WallClockTicksSurviveTicksBeforeTheFirstCallback) {
  // At 1000 Hz the 20 ms sleep leaves room for about 20 ticks with no callback present. Five
  // counted ticks afterwards prove that the timer still runs; the ten-second limit turns a stopped
  // timer into exit 4 instead of a hang.
  EXPECT_EXIT(
      {
        setenv("CPUPROFILE_REALTIME", "1", 1);
        setenv("CPUPROFILE_FREQUENCY", "1000", 1);
        if (!ProfileHandlerClaimSignal()) exit(2);
        ProfileHandlerRegisterThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::atomic<int64_t> ticks{0};
        ProfileHandlerToken* token = ProfileHandlerRegisterCallback(Count, &ticks);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ticks.load() < 5 && std::chrono::steady_clock::now() < end) {
          // Sleeping is fine here because the timer follows wall time. A CPU-time timer would
          // hardly advance in a sleeping thread, which is why other tests spin.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ProfileHandlerUnregisterCallback(token);
        exit(ticks.load() >= 5 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ProfileHandlerTest, UnknownTokenIsFatal) {
  // This token is built by hand and was never returned by a registration, so handing it back must
  // end the process with the message below.
  ProfileHandlerToken stray{Count, nullptr, nullptr};
  EXPECT_DEATH(ProfileHandlerUnregisterCallback(&stray), "Invalid token");
}

// Spins until `done` returns true, yielding now and then so that signal
// delivery is not held back.
template <typename Done>
void BusyUntil(Done done) {
  // Volatile keeps the compiler from dropping the arithmetic. The loop has to burn CPU time, since
  // that is what drives the profiling timer.
  volatile uint64_t sink = 0;
  for (uint64_t i = 0; !done(); ++i) {
    sink = sink + i * i;
    if (i % 4096 == 0) sched_yield();
  }
}

TEST_F(ProfileHandlerTest, SurvivesCallbackChurnWhileTheTimerRuns) {
  // Three threads add and remove callbacks while signals arrive at up to 4000 Hz, so the callback
  // list changes under a running handler. The churners are joined before the steady callback goes,
  // which makes it the last one out; after that the count must be 0 and the SIGPROF handler gone,
  // even before the reset.
  EXPECT_EXIT(
      {
        setenv("CPUPROFILE_FREQUENCY", "4000", 1);
        if (!ProfileHandlerClaimSignal()) exit(2);
        ProfileHandlerRegisterThread();
        std::atomic<int64_t> ticks{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> churners;
        for (int t = 0; t < 3; ++t) {
          // Captures by reference are valid because every churner is joined before `ticks` and
          // `stop` go out of scope.
          churners.emplace_back([&] {
            ProfileHandlerRegisterThread();
            while (!stop.load()) {
              ProfileHandlerToken* token = ProfileHandlerRegisterCallback(Count, &ticks);
              ProfileHandlerState state;
              // Reading the state between the two calls adds a reader to the contention; its
              // result is not used.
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
  // Both tokens are dropped on purpose: the reset alone has to take the count from 2 to 0 and
  // remove the SIGPROF handler.
  EXPECT_EXIT(
      {
        if (!ProfileHandlerClaimSignal()) exit(2);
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

TEST_F(ProfileHandlerTest, ClaimingTheSignalFailsWhenAnotherHandlerOwnsIt) {
  // A plain handler is put on SIGPROF before the claim. The claim must then return false, leave
  // `allowed` false and leave that handler in place, which the pointer comparison at the end
  // confirms.
  EXPECT_EXIT(
      {
        struct sigaction other = {};
        other.sa_handler = [](int) {};
        sigaction(SIGPROF, &other, nullptr);
        const bool refused = !ProfileHandlerClaimSignal();
        ProfileHandlerState state;
        ProfileHandlerGetState(&state);
        struct sigaction after;
        sigaction(SIGPROF, nullptr, &after);
        exit(refused && !state.allowed && after.sa_handler == other.sa_handler ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Ticks of the calling thread, by where they came from.
struct TickSources {
  // Signals whose siginfo says that a POSIX timer raised them.
  std::atomic<int64_t> thread_timer{0};
  // All remaining signals, such as those of the process-wide interval timer.
  std::atomic<int64_t> other{0};
};

// Sorts each tick by the origin recorded in its siginfo. Like Count it runs in signal context, so
// it only adds to atomics.
void CountBySource(int, siginfo_t* info, void*, void* sources) {
  auto* counts = static_cast<TickSources*>(sources);
  if (base::posix_timer_internal::PosixTimer::SignalFromPosixTimer(info)) {
    counts->thread_timer.fetch_add(1, std::memory_order_relaxed);
  } else {
    counts->other.fetch_add(1, std::memory_order_relaxed);
  }
}

// Spins until `done` holds or `limit` of wall time has passed; true when
// `done` held.
template <typename Done>
bool BusyAtMost(std::chrono::seconds limit, Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  volatile uint64_t sink = 0;
  for (uint64_t i = 0; !done(); ++i) {
    sink = sink + i * i;
    // The clock is read once in 4096 rounds to keep the loop mostly computing, so the limit can be
    // overrun slightly. `done` is tested before each round, so a condition that already holds
    // returns true without looking at the clock.
    if (i % 4096 == 0 && std::chrono::steady_clock::now() > end) return false;
  }
  return true;
}

// The process's POSIX timers, -1 when the kernel does not list them.
int PosixTimerCount() {
  FILE* file = fopen("/proc/self/timers", "r");
  if (file == nullptr) return -1;
  int count = 0;
  char line[256];
  while (fgets(line, sizeof(line), file) != nullptr) {
    // An entry in this listing spans several lines and opens with a single "ID:" line, so counting
    // those counts timers.
    if (strncmp(line, "ID:", 3) == 0) ++count;
  }
  fclose(file);
  return count;
}

TEST_F(ProfileHandlerTest, PerThreadTimersTickTheirOwnThread) {
  // Exit codes tell the stages apart: 4 for too few ticks from the thread's own timer, 5 for a
  // tick from elsewhere, 6 when the second thread got no timer. At the end that thread has been
  // joined, so one timer, the main thread's, must remain; a count of -1 skips this last check.
  EXPECT_EXIT(
      {
        setenv("CPUPROFILE_USE_PER_THREAD_TIMERS", "1", 1);
        setenv("CPUPROFILE_FREQUENCY", "1000", 1);
        if (!ProfileHandlerClaimSignal()) exit(2);
        ProfileHandlerRegisterThread();
        ProfileHandlerState state;
        ProfileHandlerGetState(&state);
        base::posix_timer_internal::PosixTimer timer;
        if (!state.per_thread_timers ||
            !base::profile_handler_internal::IsThisThreadPerThreadTimerValid() ||
            !base::profile_handler_internal::GetThisThreadPerThreadTimer(&timer)) {
          // Covers three failures: the setting was not adopted, the thread has no valid timer, or
          // its timer could not be fetched.
          exit(3);
        }
        TickSources sources;
        ProfileHandlerToken* token = ProfileHandlerRegisterCallback(CountBySource, &sources);
        // A registered thread's ticks all come from its own timer.
        if (!BusyAtMost(std::chrono::seconds(60),
                        [&] { return sources.thread_timer.load() >= 20; })) {
          exit(4);
        }
        if (sources.other.load() != 0) exit(5);
        // Another registered thread gets a timer of its own, gone with it.
        bool other_has_timer = false;
        std::thread([&] {
          ProfileHandlerRegisterThread();
          // A plain bool is enough, since the join orders this write before the main thread reads
          // it.
          other_has_timer = base::profile_handler_internal::IsThisThreadPerThreadTimerValid();
        }).join();
        ProfileHandlerUnregisterCallback(token);
        if (!other_has_timer) exit(6);
        const int timers = PosixTimerCount();
        exit(timers < 0 || timers == 1 ? 0 : 7);
      },
      testing::ExitedWithCode(0), "");
}

double ThreadCpuSeconds() {
  struct timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

TEST_F(ProfileHandlerTest, AStoppedPerThreadTimerIsRestartedUnlessDisabled) {
  for (const bool disabled : {false, true}) {
    // With resets enabled at least one tick must come from the thread timer after it was disarmed;
    // with them disabled, none may, hence `restarted != disabled`. The counter is zeroed after the
    // disarm so that earlier ticks do not count. `other` must stay 0 in both runs: process timer
    // ticks are not passed to the callback of a thread that has its own timer.
    EXPECT_EXIT(
        {
          setenv("CPUPROFILE_USE_PER_THREAD_TIMERS", "", 1);
          setenv("CPUPROFILE_FREQUENCY", "1000", 1);
          if (disabled) setenv("CPUPROFILE_DISABLE_AUTOMATIC_RESET_STUCK_TIMERS", "", 1);
          if (!ProfileHandlerClaimSignal()) exit(2);
          ProfileHandlerRegisterThread();
          TickSources sources;
          ProfileHandlerToken* token = ProfileHandlerRegisterCallback(CountBySource, &sources);
          base::posix_timer_internal::PosixTimer timer;
          if (!base::profile_handler_internal::GetThisThreadPerThreadTimer(&timer)) exit(3);
          // Disarm the thread's timer behind the handler's back: only the
          // process timer ticks, and after 50 of them the handler restarts
          // it. The process timer fires at most once per kernel tick, so
          // 1.5 s of this thread's CPU time is over 50 ticks even at 100 Hz
          // (300 ms was not, on a loaded machine).
          struct itimerspec stopped = {};
          if (timer.TimerSetTime(stopped) != 0) exit(4);
          sources.thread_timer = 0;
          const double end = ThreadCpuSeconds() + 1.5;
          BusyAtMost(std::chrono::seconds(60), [&] {
            // Ends at the first restarted tick or after 1.5 s of CPU time, which is 150 ticks at
            // 100 Hz, three times the 50 needed. The 60 s around it bounds wall time when the
            // thread gets little CPU.
            return sources.thread_timer.load() >= 1 || ThreadCpuSeconds() > end;
          });
          ProfileHandlerUnregisterCallback(token);
          const bool restarted = sources.thread_timer.load() >= 1;
          exit(restarted != disabled && sources.other.load() == 0 ? 0 : 5);
        },
        testing::ExitedWithCode(0), "")
        << (disabled ? "reset disabled" : "reset enabled");
  }
}

TEST_F(ProfileHandlerTest, TicksOnOneProgramCounterLengthenThePeriod) {
  // The main thread does nothing but pause, so successive ticks find it at one place. Success
  // needs at least one period extension and six delivered ticks, which shows that ticks go on
  // while the handler detects the repetition.
  EXPECT_EXIT(
      {
        // Wall-clock ticks interrupt pause() at the same instruction each time.
        setenv("CPUPROFILE_REALTIME", "1", 1);
        setenv("CPUPROFILE_FREQUENCY", "1000", 1);
        if (!ProfileHandlerClaimSignal()) exit(2);
        if (!ProfileHandlerEnableStuckPcDetection()) exit(3);
        ProfileHandlerRegisterThread();
        std::atomic<int64_t> ticks{0};
        ProfileHandlerToken* token = ProfileHandlerRegisterCallback(Count, &ticks);
        ProfileHandlerState state{};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
          // Returns once a signal handler has run, so the state is read again after each tick. A
          // tick that lands just before the call is no problem, because the periodic timer sends
          // another.
          pause();
          ProfileHandlerGetState(&state);
        } while (state.period_extensions == 0 && std::chrono::steady_clock::now() < end);
        ProfileHandlerUnregisterCallback(token);
        exit(state.period_extensions >= 1 && ticks.load() >= 6 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
