/*
 * Tests the raw logging hooks in two ways: through Abseil's macros, which shows that the hooks are
 * installed without any call from here, and by calling the filter directly with small buffers. The
 * logging levels are process-wide, so the fixture puts them back after each test. Fatal paths run
 * in death-test children.
 */
#include "base/raw_log_hooks.h"

#include <string>

#include "absl/base/internal/raw_logging.h"
#include "base/log_globals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base_raw_log::raw_log_internal {
namespace {

using ::testing::ContainsRegex;
using ::testing::MatchesRegex;

// Restores the settings the tests change.
class RawLogHooksTest : public ::testing::Test {
 protected:
  ~RawLogHooksTest() override {
    base_logging::RawSetRuntimeMinLogLevel(absl::LogSeverityAtLeast::kInfo);
    base_logging::RawSetStderrThreshold(absl::LogSeverityAtLeast::kInfo);
  }
};

TEST_F(RawLogHooksTest, LinesCarryTheStandardPrefix) {
  ::testing::internal::CaptureStderr();
  ABSL_RAW_LOG(WARNING, "disk %d is %s", 3, "full");
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(output, MatchesRegex("W[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} +[0-9]+ "
                                   "raw_log_hooks_test\\.cc:[0-9]+\\] RAW: disk 3 is full\n"));
}

TEST_F(RawLogHooksTest, FilterFollowsTheLoggingSettings) {
  // Levels 0 to 3 stand for info, warning, error and fatal. With minimum 0 and threshold 3 an info
  // line is kept before initialisation and dropped after it, as the threshold only counts from
  // then on. An error still passes that threshold, yet minimum 3 drops it.
  struct Case {
    int min_level;
    int stderr_threshold;
    bool initialized;
    absl::LogSeverity severity;
    bool kept;
  };
  // Not yet initialised cases come first: initialisation cannot be undone.
  const Case cases[] = {
      {0, 3, false, absl::LogSeverity::kInfo, true},
      {1, 0, false, absl::LogSeverity::kInfo, false},
      {1, 0, false, absl::LogSeverity::kWarning, true},
      {3, 0, false, absl::LogSeverity::kError, false},
      {0, 3, true, absl::LogSeverity::kInfo, false},
      {0, 3, true, absl::LogSeverity::kWarning, false},
      {0, 3, true, absl::LogSeverity::kError, true},
      {0, 1, true, absl::LogSeverity::kWarning, true},
      {0, 2, true, absl::LogSeverity::kFatal, true},
  };
  for (const Case& c : cases) {
    if (c.initialized) base_logging::InitializeLog();
    base_logging::RawSetRuntimeMinLogLevel(static_cast<absl::LogSeverityAtLeast>(c.min_level));
    base_logging::RawSetStderrThreshold(
        static_cast<absl::LogSeverityAtLeast>(c.stderr_threshold));
    char text[200] = {};
    char* buffer = text;
    int size = sizeof(text);
    EXPECT_EQ(Quenfor3LogFilterAndPrefixHook(c.severity, "/a/b\\c.cc", 7, &buffer, &size),
              c.kept)
        << c.min_level << " " << c.stderr_threshold << " " << c.initialized << " "
        << c.severity;
    if (c.kept) {
      // The pointer must advance by exactly the bytes taken off the size, or the message that
      // follows would overrun the buffer or leave a gap.
      EXPECT_EQ(buffer - text, static_cast<int>(sizeof(text)) - size);
      EXPECT_THAT(std::string(text), ContainsRegex(" c\\.cc:7\\] RAW: $"));
    } else {
      // A dropped line must leave the caller's pointer where it was.
      EXPECT_EQ(buffer, text);
    }
  }
}

TEST_F(RawLogHooksTest, PrefixThatDoesNotFitIsLeftOut) {
  char text[8] = {};
  char* buffer = text;
  int size = sizeof(text);
  EXPECT_TRUE(
      Quenfor3LogFilterAndPrefixHook(absl::LogSeverity::kError, "f.cc", 1, &buffer, &size));
  // Eight bytes cannot hold even the date and time. The line is still kept, and pointer and size
  // stay untouched so that the message can use the whole space.
  EXPECT_EQ(buffer, text);
  EXPECT_EQ(size, 8);
}

TEST(RawLogHooksDeathTest, FatalRawLogDumpsTheStackAndAborts) {
  // The pattern wants the message first and a stack frame line, marked by "@", after it, so an
  // abort without a dump would not match.
  EXPECT_DEATH(ABSL_RAW_LOG(FATAL, "broken %s", "invariant"),
               "F[0-9]{4} .* raw_log_hooks_test\\.cc:[0-9]+\\] RAW: broken invariant\n"
               "(.|\n)*    @ ");
}

TEST(RawLogHooksDeathTest, RawCheckUsesTheCheckFormat) {
  // Failed raw checks go through the same prefix hook, hence "RAW:". The plus signs are escaped
  // because the text is a regular expression.
  EXPECT_DEATH(ABSL_RAW_CHECK(1 + 1 == 3, "arithmetic"),
               "RAW: Check 1 \\+ 1 == 3 failed: arithmetic");
}

}  // namespace
}  // namespace base_raw_log::raw_log_internal
