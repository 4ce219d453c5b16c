/*
 * Checks the path from flag to Abseil, the path back through the listener, which names are
 * registered, and how the environment sets the deadlock default. The settings are process-wide and
 * shared by the tests, so each test that changes one restores it; the defaults test depends on
 * that. The environment cases run a separate probe program instead.
 */
#include "base/tuning_flags.h"

#include <string>

#include "absl/container/internal/hashtablez_sampler.h"
#include "absl/flags/flag.h"
#include "absl/strings/internal/cordz_functions.h"
#include "base/commandlineflags.h"
#include "base/fresh_process.h"
#include "gtest/gtest.h"

namespace {

namespace ci = absl::container_internal;

// No flag is set here: the values can only match if the load steps and the library agree on them.
TEST(TuningFlagsTest, DefaultsArePushedAtLoad) {
  EXPECT_TRUE(ci::IsHashtablezEnabled());
  EXPECT_EQ(ci::GetHashtablezSampleParameter(), 1024);
  EXPECT_EQ(ci::GetHashtablezMaxSamples(), 1048576);
  EXPECT_EQ(absl::cord_internal::get_cordz_mean_interval(), 50000);
}

// The flags are in no registry, so absl::FlagSaver does not restore them;
// each test puts back what it changed.
TEST(TuningFlagsTest, SettingAFlagReachesAbseil) {
  absl::SetFlag(&FLAGS_hashtablez_max_samples, 10);
  EXPECT_EQ(ci::GetHashtablezMaxSamples(), 10);
  absl::SetFlag(&FLAGS_cordz_mean_interval, 7);
  EXPECT_EQ(absl::cord_internal::get_cordz_mean_interval(), 7);
  absl::SetFlag(&FLAGS_hashtablez_max_samples, 1048576);
  absl::SetFlag(&FLAGS_cordz_mean_interval, 50000);
}

TEST(TuningFlagsTest, ListenerWritesAbseilsChangesBack) {
  absl_quenfor::InitFlags();
  // The setters without the Internal suffix are the ones that notify the listener.
  ci::SetHashtablezSampleParameter(77);
  ci::SetHashtablezEnabled(false);
  EXPECT_EQ(absl::GetFlag(FLAGS_hashtablez_sample_parameter), 77);
  EXPECT_FALSE(absl::GetFlag(FLAGS_hashtablez_sample_enabled));
  // Restored while the listener is still in place, so that the flags return to their defaults
  // along with Abseil's settings.
  ci::SetHashtablezSampleParameter(1024);
  ci::SetHashtablezEnabled(true);
  EXPECT_TRUE(absl::GetFlag(FLAGS_hashtablez_sample_enabled));
  ci::SetHashtablezConfigListener(nullptr);
}

// A retired bool flag accepts even "anything", as its value is not parsed. An ordinary flag is
// refused even with a valid "1", because its name is not found.
TEST(TuningFlagsTest, OnlyRetiredNamesAreRegistered) {
  EXPECT_TRUE(base::IsValidFlagValue("cord_enable_btree", "anything"));
  EXPECT_TRUE(base::IsValidFlagValue("cord_enable_ring_buffer", "true"));
  EXPECT_FALSE(base::IsValidFlagValue("synch_deadlock_detection", "1"));
  std::string value;
  // Accepting a retired name does not make it readable.
  EXPECT_FALSE(GetCommandLineOption("cord_enable_btree", &value));
}

TEST(TuningFlagsTest, DeadlockDetectionDefaultComesFromTheEnvironment) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "2"}, {"x", "2"}, {"", "2"}, {"0", "0"}, {"-3", "-3"}, {"1", "1"}, {"7", "7"},
  };
  // A null value leaves the variable unset, while "" sets it to an empty text. "-3" and "7" come
  // back unchanged because the flag stores the raw number, not the mode derived from it.
  for (const auto& [value, expected] : cases) {
    std::vector<std::string> environment;
    if (value != nullptr) {
      environment.push_back(std::string("QUENFOR_SYNCH_DEADLOCK_DETECTION=") + value);
    }
    const base::testing::ProcessResult result =
        base::testing::RunWithEnvironment(LOGGING_FLAGS_PROBE, environment);
    ASSERT_TRUE(result.exited_normally) << result.err;
    EXPECT_EQ(result.values.at("synch_deadlock_detection"), expected)
        << (value ? value : "(unset)");
  }
}

}  // namespace
