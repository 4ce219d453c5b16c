/*
 * Drives VLogSite through the process-wide vmodule text and verbose level, which both tests set
 * themselves and leave at "" and -1. The table covers pattern matching; the second test covers how
 * a module level and the process level interact over the life of one site.
 */
#include "base/vlog_site.h"

#include "base/log_globals.h"
#include "base/logging.h"
#include "gtest/gtest.h"

namespace base_logging {
namespace {

TEST(VLogLevelFromModulesTest, FirstMatchingPatternWins) {
  struct Case {
    const char* modules;
    const char* file;
    int expected;  // fallback is -1
  };
  // Patterns must cover the whole name: "reader=2" does not reach reader_test, but "read*=3" does.
  const Case cases[] = {
      {"", "src/a/reader.cc", -1},
      {"reader=2", "src/a/reader.cc", 2},
      {"reader=2", "src/a/reader_test.cc", -1},
      {"read*=3", "src/a/reader_test.cc", 3},
      {"r?ader=1", "src/a/reader.cc", 1},
      {"other=5,reader=2,reader=4", "src/a/reader.cc", 2},
      {"*=1", "x.h", 1},
      {"reader=2", "src/a/reader-inl.h", 2},
      {"reader=2", "src/a/reader.pb.cc", 2},
      // Patterns with a slash see the path without its extension.
      {"src/a/*=6", "src/a/reader.cc", 6},
      {"src/b/*=6", "src/a/reader.cc", -1},
      // Malformed entries are skipped.
      {"reader,reader=x,reader=7", "src/a/reader.cc", 7},
      {"reader=0", "reader", 0},
  };
  for (const Case& c : cases) {
    // Built before the settings change, so the expected level must come from a lookup at call
    // time.
    VLogSite site(c.file);
    UpdateVLogModules(c.modules);
    // A fallback of -1 keeps "no match" apart from a matched level of 0, as in the last case.
    SetVLogLevel(-1);
    EXPECT_EQ(site.Level(), c.expected) << c.modules << " / " << c.file;
  }
  UpdateVLogModules("");
}

TEST(VLogSiteTest, FollowsTheSettingsAndFallsBackToTheProcessLevel) {
  VLogSite site("src/util/task/status_builder.cc");
  UpdateVLogModules("");
  SetVLogLevel(1);
  EXPECT_TRUE(site.IsEnabled(1));
  EXPECT_FALSE(site.IsEnabled(2));
  UpdateVLogModules("status_builder=3");
  EXPECT_TRUE(site.IsEnabled(3));
  // A module level also lowers what the process-wide level allows.
  UpdateVLogModules("status_builder=0");
  // The module's 0 replaces the process level of 1 rather than being combined with it.
  EXPECT_FALSE(site.IsEnabled(1));
  UpdateVLogModules("");
  SetVLogLevel(-1);
  EXPECT_FALSE(site.IsEnabled(0));
}

}  // namespace
}  // namespace base_logging
