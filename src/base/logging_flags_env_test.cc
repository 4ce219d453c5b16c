// What the logging flags make of the environment while the library loads,
// each case in a fresh process.
#include <map>
#include <string>
#include <vector>

#include "base/fresh_process.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using ::testing::HasSubstr;

// One start of the probe: the variables it is given, and the printed settings to compare.
// `expected` may name just some of the settings; the others go unchecked.
struct Case {
  std::vector<std::string> environment;
  std::map<std::string, std::string> expected;
};

TEST(LoggingFlagsEnvironmentTest, DefaultsComeFromTheEnvironment) {
  // The first row has no variables: both switches default to true, which gives threshold 0 and no
  // log files. In the row with "garbage", alsologtostderr still defaults to true, so the threshold
  // is 0 and the bad text is never parsed, while logtostderr=false turns log files on. The last
  // row shows that an empty QUENFOR_LOG_DIR counts as unset.
  const Case cases[] = {
      {{},
       {{"stderr_threshold", "0"}, {"log_to_files", "0"}, {"logtostderr", "1"},
        {"alsologtostderr", "1"}, {"stderrthreshold", "0"}, {"min_log_level", "0"},
        {"buffering_level", "0"}, {"prefix", "1"}, {"vlog", "0"}, {"vmodule", ""},
        {"log_dir", ""}}},
      {{"QUENFOR_LOGTOSTDERR=false", "QUENFOR_ALSOLOGTOSTDERR=false"},
       {{"stderr_threshold", "2"}, {"log_to_files", "1"}, {"stderrthreshold", "2"}}},
      {{"QUENFOR_LOGTOSTDERR=0", "QUENFOR_ALSOLOGTOSTDERR=no",
        "QUENFOR_STDERRTHRESHOLD=FATAL"},
       {{"stderr_threshold", "3"}, {"stderrthreshold", "3"}}},
      {{"QUENFOR_LOGTOSTDERR=false", "QUENFOR_ALSOLOGTOSTDERR=false",
        "QUENFOR_STDERRTHRESHOLD=1"},
       {{"stderr_threshold", "1"}, {"stderrthreshold", "1"}}},
      // Only consulted when both switches default to false.
      {{"QUENFOR_LOGTOSTDERR=false", "QUENFOR_STDERRTHRESHOLD=garbage"},
       {{"stderr_threshold", "0"}, {"log_to_files", "1"}, {"logtostderr", "0"},
        {"stderrthreshold", "0"}}},
      {{"QUENFOR_LOG_DIR=/logs", "TEST_TMPDIR=/test"}, {{"log_dir", "/logs"}}},
      {{"QUENFOR_LOG_DIR=", "TEST_TMPDIR=/test"}, {{"log_dir", "/test"}}},
  };
  for (const Case& c : cases) {
    const testing::ProcessResult result =
        testing::RunWithEnvironment(LOGGING_FLAGS_PROBE, c.environment);
    // Stops the test here, because the printed values mean little if the probe did not finish.
    ASSERT_TRUE(result.exited_normally) << result.err;
    EXPECT_EQ(result.exit_code, 0);
    for (const auto& [name, value] : c.expected) {
      // at() keeps a setting the probe did not print from passing as an expected empty value, such
      // as that of vmodule.
      EXPECT_EQ(result.values.at(name), value)
          << name << " with " << ::testing::PrintToString(c.environment);
    }
  }
}

TEST(LoggingFlagsEnvironmentTest, MalformedVariablesStopTheProcessAtLoad) {
  // The third case must turn both switches off, or the malformed threshold would not be read. The
  // first two stop in the bool parser, the third in the severity parser, hence the different
  // texts.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"QUENFOR_LOGTOSTDERR=maybe"}, "Check absl::ParseFlag(val, &dflt, &err) failed: "},
      {{"QUENFOR_ALSOLOGTOSTDERR=2"}, "Check absl::ParseFlag(val, &dflt, &err) failed: "},
      {{"QUENFOR_LOGTOSTDERR=false", "QUENFOR_ALSOLOGTOSTDERR=false",
        "QUENFOR_STDERRTHRESHOLD=loud"},
       "Check absl::ParseFlag(env, &value, &err) failed: "
       "Invalid QUENFOR_STDERRTHRESHOLD value: "},
  };
  for (const auto& [environment, message] : cases) {
    const testing::ProcessResult result =
        testing::RunWithEnvironment(LOGGING_FLAGS_PROBE, environment);
    // Either a signal or a nonzero exit code counts as stopping.
    EXPECT_FALSE(result.exited_normally && result.exit_code == 0)
        << ::testing::PrintToString(environment);
    // The probe prints from main, so any output would show that main had run.
    EXPECT_TRUE(result.out.empty()) << result.out;
    // A substring is enough, since the parser's own error text follows the message.
    EXPECT_THAT(result.err, HasSubstr(message));
  }
}

}  // namespace
}  // namespace base
