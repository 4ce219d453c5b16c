/*
 * Tests the start-up check on flag parsing, the treatment of Abseil's internal messages and the
 * per-severity counters. The counter test sets process-wide state, marking flags as parsed and
 * adding the counting sink, so the death test for unparsed flags has to run first; GoogleTest
 * ensures that by running suites named *DeathTest before others.
 */
#include "base/logging_init.h"

#include <string>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "base/fatal_log.h"
#include "base/log_globals.h"
#include "base/log_sink.h"
#include "base/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base_logging {
namespace {

// Measures the same prefixed, newline-ended text as the counting sink, which lets the byte totals
// be compared without fixing a prefix length.
class LengthSink : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    lengths.push_back(entry.text_message_with_prefix_and_newline().size());
  }
  std::vector<size_t> lengths;
};

TEST(LoggingInitDeathTest, InitializeNeedsParsedFlags) {
  EXPECT_DEATH(Initialize(),
               "RAW: Check logging_internal::LoggingFlagsParsed\\(\\) failed: "
               "base_logging::Initialize\\(\\) must be called after flag parsing");
}

TEST(LoggingInitDeathTest, FatalInternalMessagesEndTheProcess) {
  EXPECT_DEATH(ABSL_INTERNAL_LOG(FATAL, "inner trouble"),
               "logging_init_test.cc:[0-9]+\\] inner trouble");
}

TEST(LoggingInitTest, OtherInternalMessagesAreDropped) {
  ::testing::internal::CaptureStderr();
  ABSL_INTERNAL_LOG(INFO, "quiet info");
  ABSL_INTERNAL_LOG(WARNING, "quiet warning");
  ABSL_INTERNAL_LOG(ERROR, "quiet error");
  // Called directly with out-of-range values: neither 7 nor -1 equals FATAL, so the hook returns
  // before it logs anything.
  Quenfor3AbseilInternalLog::Hook(static_cast<absl::LogSeverity>(7), "f.cc", 1, "above fatal");
  Quenfor3AbseilInternalLog::Hook(static_cast<absl::LogSeverity>(-1), "f.cc", 1, "below info");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LoggingInitTest, CountsMessagesAndBytesPerSeverity) {
  logging_internal::SetLoggingFlagsParsed();
  EXPECT_EQ(Initialize(), nullptr);
  EXPECT_TRUE(IsInitialized());
  LengthSink lengths;
  absl::AddLogSink(&lengths);
  const absl::LogSeverityAtLeast previous = MinLogLevel();
  // Lowered so that the INFO line reaches the sinks; the previous minimum is restored below.
  SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
  ::testing::internal::CaptureStderr();
  LOG(INFO) << "abc";
  LOG(ERROR) << "error";
  LOG(ERROR) << "again";
  ::testing::internal::GetCapturedStderr();
  SetMinLogLevel(previous);
  absl::RemoveLogSink(&lengths);

  ASSERT_EQ(lengths.lengths.size(), 3u);
  // The exact counts need a process in which nothing else has been logged at these severities
  // since Initialize().
  EXPECT_EQ(LoggedMessages(absl::LogSeverity::kInfo), 1);
  EXPECT_EQ(LoggedBytes(absl::LogSeverity::kInfo), static_cast<int64_t>(lengths.lengths[0]));
  EXPECT_EQ(LoggedMessages(absl::LogSeverity::kError), 2);
  EXPECT_EQ(LoggedBytes(absl::LogSeverity::kError),
            static_cast<int64_t>(lengths.lengths[1] + lengths.lengths[2]));
  EXPECT_EQ(LoggedMessages(absl::LogSeverity::kWarning), 0);
  // Out-of-range severities count as INFO below and ERROR above.
  EXPECT_EQ(LoggedMessages(static_cast<absl::LogSeverity>(-1)), 1);
  // 7 maps to index 2, the ERROR counter, which holds the two lines logged above.
  EXPECT_EQ(LoggedMessages(static_cast<absl::LogSeverity>(7)), 2);
}

TEST(LoggingInitTest, NoRemoteDebugLogging) {
  EXPECT_EQ(InitializeRemoteDebugLogging(), nullptr);
  StatusMessageHook("ignored");
}

}  // namespace
}  // namespace base_logging
