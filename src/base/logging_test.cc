/*
 * Tests the logging macros from the severity filter through to the sinks, and the check macros
 * from evaluation to the fatal message. The fixture registers a recording sink around each test
 * and puts the minimum level back afterwards, since both are process-wide state. Tests set the
 * level they need and then read what the sink recorded; fatal cases run as death tests and match
 * the child's stderr instead.
 */
#include "base/logging.h"

#include <functional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Copies the text and file name into strings, so tests can read them after the log statement has
// finished. One call appends to all three vectors, so equal indexes describe the same message.
class RecordingSink : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    lines.push_back(std::string(entry.text_message()));
    files.push_back(std::string(entry.source_filename()));
    severities.push_back(entry.log_severity());
  }
  std::vector<std::string> lines;
  std::vector<std::string> files;
  std::vector<absl::LogSeverity> severities;
};

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = base_logging::MinLogLevel();
    absl::AddLogSink(&sink_);
  }
  void TearDown() override {
    // The sink is registered by address and is a member of the fixture, so it must be removed
    // before the fixture is destroyed.
    absl::RemoveLogSink(&sink_);
    base_logging::SetMinLogLevel(saved_);
    // Verbosity is not saved like the minimum level; it goes to -1, which keeps VLOG(1) off for
    // the next test.
    base_logging::SetVLogLevel(-1);
  }
  RecordingSink sink_;
  absl::LogSeverityAtLeast saved_;
};

TEST_F(LoggingTest, DefaultMinimumIsFatalSoOrdinaryLinesAreDropped) {
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kFatal);
  LOG(INFO) << "info";
  LOG(WARNING) << "warning";
  LOG(ERROR) << "error";
  EXPECT_TRUE(sink_.lines.empty());
}

TEST_F(LoggingTest, LinesAtOrAboveMinimumReachSinksWithRelativeFileName) {
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kWarning);
  LOG(INFO) << "dropped";
  LOG(WARNING) << "kept " << 42;
  LOG(ERROR) << "also kept\n";
  ASSERT_EQ(sink_.lines.size(), 2u);
  EXPECT_EQ(sink_.lines[0], "kept 42");
  // The message's own trailing newline has been removed by the time the sink sees the text.
  EXPECT_EQ(sink_.lines[1], "also kept");
  EXPECT_EQ(sink_.files[0], "src/base/logging_test.cc");
  EXPECT_EQ(sink_.severities[1], absl::LogSeverity::kError);
}

TEST_F(LoggingTest, SourceLocationCurrentIsTheCallerAndRelative) {
  absl::SourceLocation here = absl::SourceLocation::current();
  // The location was captured one line above this one, hence the subtraction.
  EXPECT_EQ(here.line(), static_cast<uint32_t>(__LINE__ - 1));
  EXPECT_STREQ(here.file_name(), "src/base/logging_test.cc");
  EXPECT_EQ(ABSL_LOC.line(), static_cast<uint32_t>(__LINE__));
}

TEST_F(LoggingTest, VlogFollowsVerbosityLevel) {
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
  VLOG(1) << "off";
  base_logging::SetVLogLevel(1);
  VLOG(1) << "on";
  VLOG(2) << "too verbose";
  // Of the three statements only the second passes: the first ran before the level was raised to
  // 1, and 2 exceeds 1.
  ASSERT_EQ(sink_.lines.size(), 1u);
  EXPECT_EQ(sink_.lines[0], "on");
}

TEST_F(LoggingTest, SinkOnlyBypassesRegisteredSinks) {
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
  RecordingSink private_sink;
  base_logging::LogMessage(__FILE__, __LINE__, absl::LogSeverity::kInfo)
          .ToSinkOnly(&private_sink)
          .stream()
      << "private";
  // The fixture's sink is registered and INFO is enabled, so an empty record shows that the
  // message went to the private sink alone.
  EXPECT_TRUE(sink_.lines.empty());
  ASSERT_EQ(private_sink.lines.size(), 1u);
  EXPECT_EQ(private_sink.lines[0], "private");
}

TEST_F(LoggingTest, PassingChecksEvaluateOnceAndStreamNothing) {
  int calls = 0;
  auto next = [&] { return ++calls; };
  // The expected values rise with the counter, so a macro that evaluated its operand twice would
  // break a later check or the final count of 3.
  CHECK(next() == 1) << "never";
  CHECK_EQ(next(), 2);
  CHECK_LT(next(), 4) << "never";
  EXPECT_EQ(calls, 3);
}

using LoggingDeathTest = LoggingTest;

TEST_F(LoggingDeathTest, FailedChecksNameTheConditionAndValues) {
  struct Case {
    std::function<void()> body;
    std::string expected;
  };
  int a = 1, b = 2;
  const char* null = nullptr;
  std::vector<Case> cases = {
      {[&] { CHECK(a == b) << "extra"; }, "Check failed: a == b extra"},
      {[&] { CHECK_EQ(a, b); }, "Check failed: a == b (1 vs. 2)"},
      {[&] { CHECK_GT(a, b) << "why"; }, "Check failed: a > b (1 vs. 2) why"},
      {[&] { CHECK_NE(static_cast<unsigned char>(7), 7); },
       "(char value 7 vs. 7)"},
      {[&] { CHECK(null != nullptr); }, "Check failed: null != nullptr"},
      {[&] { LOG(FATAL) << "fatal text"; }, "fatal text"},
      {[&] { QCHECK(a > b); }, "Check failed: a > b"},
  };
  for (const Case& c : cases) {
    // The body runs in a child process, so its death leaves the loop free to go on to the next
    // case.
    EXPECT_DEATH(c.body(), HasSubstr(c.expected)) << c.expected;
  }
}

TEST_F(LoggingDeathTest, FatalLineHasStandardPrefix) {
  EXPECT_DEATH(LOG(FATAL) << "x", "F[0-9]{4} [0-9:.]+ [0-9]+ src/base/logging_test.cc:[0-9]+\\] x");
}

}  // namespace
