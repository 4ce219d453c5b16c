/*
 * Tests tickets, run-once execution and the crash-data callback, by calling the execute functions
 * directly and, in a death-test child, from a real signal handler. Record appends the argument and
 * signal number to one shared vector, so a single comparison checks both the order and the number
 * of calls. The callback lists and the ticket counter belong to the whole process, so each test
 * cancels or executes what it registers there.
 */
#include "base/run_on_failure/failure_callbacks.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using testing::ElementsAre;

std::vector<std::string>& Calls() {
  static auto* calls = new std::vector<std::string>;
  return *calls;
}

// Needs arg to be a null-terminated string that is still alive at execution; the tests pass
// literals.
void Record(FailureContext context) {
  Calls().push_back(std::string(static_cast<const char*>(context.arg)) + "@" +
                    std::to_string(context.signal_number));
}

TEST(FailureCallbacksTest, TicketsComeFromOneCounterAndCancelOnce) {
  const int first = RunOnFailure(Record, const_cast<char*>("a"));
  const int second = RunSignalSafeOnFailure(Record, const_cast<char*>("b"));
  // Only a lower bound, because tests run earlier in the same process may have taken tickets.
  EXPECT_GE(first, 1);
  EXPECT_EQ(second, first + 1);
  EXPECT_FALSE(CancelRunOnFailure(second));  // it is in the other list
  EXPECT_TRUE(CancelRunSignalSafeOnFailure(second));
  EXPECT_FALSE(CancelRunSignalSafeOnFailure(second));
  EXPECT_TRUE(CancelRunOnFailure(first));
  EXPECT_FALSE(CancelRunOnFailure(first));
}

TEST(FailureCallbacksTest, EachListRunsOnceInOrderAndANewRegistrationStartsAfresh) {
  Calls().clear();
  RunOnFailure(Record, const_cast<char*>("u1"));
  RunSignalSafeOnFailure(Record, const_cast<char*>("s1"));
  RunOnFailure(Record, const_cast<char*>("u2"));
  const int cancelled = RunOnFailure(Record, const_cast<char*>("gone"));
  EXPECT_TRUE(CancelRunOnFailure(cancelled));

  base::internal::ExecuteFailureCallbacks(SIGSEGV, nullptr, nullptr, base::internal::kSafe);
  // The number after the @ is the Linux signal number: 11 for SIGSEGV, 6 for SIGABRT, 7 for
  // SIGBUS.
  EXPECT_THAT(Calls(), ElementsAre("s1@11"));
  base::internal::ExecuteFailureCallbacks(SIGABRT, nullptr, nullptr, base::internal::kUnsafe);
  // This and the next call find their lists already detached and must add nothing.
  base::internal::ExecuteFailureCallbacks(SIGABRT, nullptr, nullptr, base::internal::kUnsafe);
  base::internal::ExecuteFailureCallbacks(SIGSEGV, nullptr, nullptr, base::internal::kSafe);
  EXPECT_THAT(Calls(), ElementsAre("s1@11", "u1@6", "u2@6"));

  RunOnFailure(Record, const_cast<char*>("late"));
  base::internal::ExecuteFailureCallbacks(SIGBUS, nullptr, nullptr, base::internal::kUnsafe);
  EXPECT_THAT(Calls(), ElementsAre("s1@11", "u1@6", "u2@6", "late@7"));
}

int crash_calls = 0;
int crash_value = 0;

TEST(FailureCallbacksTest, CrashDataCallbackRunsOnlyForTheFirstCrash) {
  base::CrashData::SetCallback([](const base::CrashData* data) {
    ++crash_calls;
    crash_value = data->value;
  });
  base::internal::ExecuteCrashDataCallback(SIGSEGV, nullptr, nullptr, 42);
  base::internal::ExecuteCrashDataCallback(SIGSEGV, nullptr, nullptr, 43);
  EXPECT_EQ(crash_calls, 1);
  EXPECT_EQ(crash_value, 42);
}

// Uses only strlen and write, which a signal handler may call; Record allocates memory and may not
// be used there.
void WriteArg(FailureContext context) {
  const char* text = static_cast<const char*>(context.arg);
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, strlen(text));
}

void FailingSignalHandler(int signal_number, siginfo_t* info, void* ucontext) {
  base::internal::ExecuteFailureCallbacks(signal_number, info, ucontext, base::internal::kSafe);
  // Must print nothing, since the call above detached the list.
  base::internal::ExecuteFailureCallbacks(signal_number, info, ucontext, base::internal::kSafe);
  // The signal is blocked while its handler runs, so the raised one stays pending and ends the
  // process by default action once the handler returns.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The pattern allows no other '<' in the output, so a callback that ran twice or out of order
// would break the match, while log text around the two marks is accepted.
TEST(FailureCallbacksDeathTest, CallbacksRunOnceFromASignalHandler) {
  EXPECT_DEATH(
      {
        RunSignalSafeOnFailure(WriteArg, const_cast<char*>("<first>"));
        RunSignalSafeOnFailure(WriteArg, const_cast<char*>("<second>"));
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_sigaction = FailingSignalHandler;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGUSR1, &sa, nullptr);
        raise(SIGUSR1);
      },
      "^[^<]*<first><second>[^<]*$");
}

}  // namespace
