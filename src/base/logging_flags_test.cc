/*
 * Checks the logging flags and the directory lists inside one process, where the callbacks are
 * already installed. Tests set a flag and read the setting it feeds, or change a setting and read
 * the flag back. Flags, settings and environment are shared by all the tests, so each ends by
 * resetting what later ones rely on. The defaults taken from the environment need a new process
 * and are not covered here.
 */
#include "base/logging_flags.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "base/commandlineflags.h"
#include "base/log_globals.h"
#include "base/logging_directories.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base_logging {
namespace {

using ::testing::ElementsAre;

// The flags are in no registry, so absl::FlagSaver does not restore them;
// each test puts back what it changed.

TEST(LoggingFlagsTest, SwitchesDecideTheStderrThreshold) {
  // `threshold_before` is the threshold in force just before logtostderr is set; the other two
  // results are read just after.
  struct Case {
    bool logtostderr;
    bool alsologtostderr;
    int threshold_before;
    int threshold_after;
    bool log_to_files;
  };
  const Case cases[] = {
      {false, true, 0, 0, true},
      {true, false, 2, 0, false},
      {false, false, 1, 2, true},
      {false, false, 0, 2, true},
      {false, false, 3, 3, true},
  };
  for (const Case& c : cases) {
    RawSetStderrThreshold(static_cast<absl::LogSeverityAtLeast>(c.threshold_before));
    absl::SetFlag(&FLAGS_alsologtostderr, c.alsologtostderr);
    // Set again because the alsologtostderr callback may have moved the threshold. In the third
    // row this puts back 1, and setting logtostderr to false then raises it to 2.
    RawSetStderrThreshold(static_cast<absl::LogSeverityAtLeast>(c.threshold_before));
    absl::SetFlag(&FLAGS_logtostderr, c.logtostderr);
    EXPECT_EQ(static_cast<int>(StderrThreshold()), c.threshold_after)
        << c.logtostderr << c.alsologtostderr << c.threshold_before;
    EXPECT_EQ(LogToFiles(), c.log_to_files);
  }
  // Both switches go back to true, which also returns the threshold to 0 and turns log files off.
  absl::SetFlag(&FLAGS_alsologtostderr, true);
  absl::SetFlag(&FLAGS_logtostderr, true);
  EXPECT_EQ(StderrThreshold(), absl::LogSeverityAtLeast::kInfo);
}

TEST(LoggingFlagsTest, BacktraceLocationIsSplitAtTheLastColon) {
  struct Case {
    const char* value;
    const char* file;
    int line;
  };
  const Case cases[] = {
      {"a:b:12", "a:b", 12}, {"f.cc:7", "f.cc", 7}, {"f.cc:", nullptr, 0},
      {"f.cc:1x", nullptr, 0}, {"f.cc", nullptr, 0}, {"", nullptr, 0},
      {"f.cc:99999999999", nullptr, 0},
  };
  for (const Case& c : cases) {
    // A known location goes in first, so that a malformed value is seen to clear it and a good one
    // to replace it. The last value in the table is too large for an int and clears it as well.
    absl::SetFlag(&FLAGS_log_backtrace_at, "x.cc:3");
    absl::SetFlag(&FLAGS_log_backtrace_at, c.value);
    EXPECT_FALSE(ShouldLogBacktraceAt("x.cc", 3)) << c.value;
    if (c.file != nullptr) { EXPECT_TRUE(ShouldLogBacktraceAt(c.file, c.line)) << c.value; }
  }
  absl::SetFlag(&FLAGS_log_backtrace_at, "");
}

TEST(LoggingFlagsTest, SettingsFlowBothWays) {
  absl::SetFlag(&FLAGS_minloglevel, 2);
  absl::SetFlag(&FLAGS_v, 3);
  absl::SetFlag(&FLAGS_vmodule, "a=1,b*=2");
  EXPECT_EQ(static_cast<int>(RuntimeMinLogLevel()), 2);
  EXPECT_EQ(GlobalVLogLevel(), 3);
  EXPECT_EQ(VLogModules(), "a=1,b*=2");
  // A change through the public setters is written back into the flags.
  SetRuntimeMinLogLevel(absl::LogSeverityAtLeast::kWarning);
  SetLogBufferingLevel(2);
  EnableLogPrefix(false);
  // The flag was 2 and becomes 1 through the listener, not through SetFlag.
  EXPECT_EQ(absl::GetFlag(FLAGS_minloglevel), 1);
  EXPECT_EQ(absl::GetFlag(FLAGS_logbuflevel), 2);
  EXPECT_FALSE(absl::GetFlag(FLAGS_log_prefix));
  // Resetting through the public setters restores the settings and their flags together; v and
  // vmodule are reset through their flags below.
  EnableLogPrefix(true);
  SetLogBufferingLevel(0);
  SetRuntimeMinLogLevel(absl::LogSeverityAtLeast::kInfo);
  EXPECT_EQ(absl::GetFlag(FLAGS_minloglevel), 0);
  absl::SetFlag(&FLAGS_v, 0);
  absl::SetFlag(&FLAGS_vmodule, "");
}

// "1" would parse for a bool, an int32_t and a string flag alike, so these calls fail because of
// the name and not the value. An empty result from SetCommandLineOption means that nothing was
// set.
TEST(LoggingFlagsTest, FlagsHaveNoNames) {
  std::string value;
  for (const char* name : {"logtostderr", "v", "log_dir", "stderrthreshold"}) {
    EXPECT_FALSE(GetCommandLineOption(name, &value)) << name;
    EXPECT_EQ(SetCommandLineOption(name, "1"), "") << name;
    EXPECT_FALSE(base::IsValidFlagValue(name, "1")) << name;
  }
  EXPECT_TRUE(absl::GetFlag(FLAGS_logtostderr));
}

TEST(LoggingDirectoriesTest, TempDirectoriesFromTheEnvironment) {
  setenv("TEST_TMPDIR", "/t/", 1);
  setenv("TMPDIR", "/u", 1);
  setenv("TMP", "", 1);
  // The empty TMP is skipped, and "/t/" does not get a second slash.
  EXPECT_THAT(base::internal::TempDirectories(),
              ElementsAre("/t/", "/u/", "/export/hda3/tmp/", "/tmp/"));
  unsetenv("TEST_TMPDIR");
  unsetenv("TMPDIR");
  setenv("TMP", "/tmp", 1);
  EXPECT_THAT(base::internal::TempDirectories(),
              ElementsAre("/tmp/", "/export/hda3/tmp/", "/tmp/"));
  // TMP and the fixed entry both give "/tmp/", and both are kept. This expects a machine that has
  // /tmp but not /export/hda3/tmp.
  EXPECT_THAT(base::internal::ExistingTempDirectories(), ElementsAre("/tmp/", "/tmp/"));
  unsetenv("TMP");
}

// The answer is fixed for the whole process, so the first LoggingDirectories() call must be the
// one made here. An earlier call in the same binary would fix another list and fail this test.
TEST(LoggingDirectoriesTest, FirstAnswerIsKept) {
  absl::SetFlag(&FLAGS_log_dir, "/first");
  EXPECT_THAT(logging_internal::LoggingDirectories(), ElementsAre("/first"));
  absl::SetFlag(&FLAGS_log_dir, "/second");
  EXPECT_THAT(logging_internal::LoggingDirectories(), ElementsAre("/first"));
  // Resets the flag alone; the stored list stays "/first".
  absl::SetFlag(&FLAGS_log_dir, "");
}

}  // namespace
}  // namespace base_logging
