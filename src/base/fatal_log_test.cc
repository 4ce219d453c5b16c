/*
 * Checks that a fatal line is kept and can be printed again, first by calling the logging hook
 * directly and then through a real fatal log in a child process. The kept message and the
 * parsed-flags mark are process-wide and nothing here resets them, so the checks of their initial
 * state must run before anything sets them.
 */
#include "base/fatal_log.h"

#include <string>

#include "absl/time/clock.h"
#include "base/logging.h"
#include "base/stack_dump.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base_logging::logging_internal {
namespace {

std::string Reprinted() {
  ::testing::internal::CaptureStderr();
  ReprintFatalMessage();
  return ::testing::internal::GetCapturedStderr();
}

void Keep(const std::string& line) {
  ABSL_INTERNAL_C_SYMBOL(AbslInternalOnFatalLogMessage)(
      absl::LogEntryBuilder::Make("f.cc", 1, absl::LogSeverity::kFatal, -1, absl::Now(),
                                  "", line));
}

TEST(FatalLogTest, KeepsTheLastMessageForReprinting) {
  EXPECT_EQ(Reprinted(), "");
  struct Case {
    std::string line;  // as written, final newline included
    std::string kept;
  };
  // The buffer has 512 bytes, two of them for the newline and the zero, so 600 characters are cut
  // to 510. One final newline is dropped and one is added only if the rest does not already end in
  // one.
  const Case cases[] = {
      {"F1 f.cc:1] boom\n", "F1 f.cc:1] boom\n"},
      {std::string(600, 'x') + "\n", std::string(510, 'x') + "\n"},
      {"ends in a newline\n\n", "ends in a newline\n"},
      {"\n", "\n"},
      {"", "\n"},
  };
  for (const Case& c : cases) {
    Keep(c.line);
    EXPECT_EQ(Reprinted(), c.kept) << c.line.size();
  }
  EXPECT_TRUE(base::ProcessIsDying());
}

TEST(FatalLogTest, FlagsParsedMarkIsSetOnce) {
  EXPECT_FALSE(LoggingFlagsParsed());
  SetLoggingFlagsParsed();
  EXPECT_TRUE(LoggingFlagsParsed());
}

void ReprintAndAbort() {
  ReprintFatalMessage();
  std::abort();
}

TEST(FatalLogDeathTest, FatalLineIsKeptBeforeTheProcessEnds) {
  // The pattern wants the line twice: once from the logging itself and once from the abort
  // function's reprint.
  EXPECT_DEATH(
      {
        SetAbortFunction(&ReprintAndAbort);
        LOG(FATAL) << "kept " << 42;
      },
      "fatal_log_test.cc:[0-9]+\\] kept 42\n(.|\n)*fatal_log_test.cc:[0-9]+\\] kept 42\n");
}

}  // namespace
}  // namespace base_logging::logging_internal
