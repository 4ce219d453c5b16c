/*
 * Checks the argument store and then the usage helpers that depend on the program name kept in it.
 * State carries over from test to test: the first needs an untouched store, and the version test
 * needs the name "p" left by the one before it. Running them alone or in another order therefore
 * changes results.
 */
#include "base/program_args.h"

#include <string>

#include "absl/flags/internal/program_name.h"
#include "base/flags_usage_config.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The store is process-wide; the tests run in order in one process.
TEST(ProgramArgsTest, EmptyBeforeAnythingIsStored) {
  EXPECT_STREQ(GetArgv0(), "");
  EXPECT_EQ(GetArgv(), "");
  EXPECT_STREQ(ProgramInvocationShortName(), "");
  EXPECT_EQ(GetArgvSum(), 0);
}

TEST(ProgramArgsTest, OnlyTheFirstSetStoresAndResetReplaces) {
  const char* first[] = {"/bin/prog", "a", "b c"};
  SetArgv(3, first);
  EXPECT_STREQ(GetArgv0(), "/bin/prog");
  EXPECT_STREQ(ProgramInvocationName(), "/bin/prog");
  EXPECT_STREQ(ProgramInvocationShortName(), "prog");
  EXPECT_EQ(GetArgv(), "/bin/prog a b c");
  EXPECT_THAT(GetArgvs(), ::testing::ElementsAre("/bin/prog", "a", "b c"));
  // The name must also have reached Abseil, not just the local store.
  EXPECT_EQ(absl::flags_internal::ShortProgramInvocationName(), "prog");

  const char* second[] = {"other"};
  SetArgv(1, second);
  EXPECT_STREQ(GetArgv0(), "/bin/prog");

  // Bytes above 127 count as negative.
  const char* third[] = {"p", "\xff"};
  ResetArgv(2, third);
  EXPECT_EQ(GetArgv(), "p \xff");
  // 112 + 32 - 1 = 143: the byte 0xFF counts as -1.
  EXPECT_EQ(GetArgvSum(), 'p' + ' ' - 1);
  EXPECT_THAT(GetArgvs(), ::testing::ElementsAre("p", "\xff"));

  // No arguments is valid input, even with a null array, and clears what was stored.
  ResetArgv(0, nullptr);
  EXPECT_STREQ(GetArgv0(), "");
  EXPECT_EQ(GetArgv(), "");
  EXPECT_TRUE(GetArgvs().empty());
}

TEST(FlagsUsageConfigTest, CleanFileName) {
  // Everything up to the last "quenfor3/" goes, then leading slashes, so two such directories
  // leave only "c.cc".
  const std::pair<const char*, const char*> cases[] = {
      {"/x/quenfor3/base/f.cc", "base/f.cc"},
      {"//base/f.cc", "base/f.cc"},
      {"/a/quenfor3/b/quenfor3/c.cc", "c.cc"},
      {"///", ""},
      {"", ""},
      {"base/f.cc", "base/f.cc"},
  };
  for (const auto& [name, clean] : cases) EXPECT_EQ(CleanFileName(name), clean) << name;
}

TEST(FlagsUsageConfigTest, HelpshortFilesAreNamedAfterTheProgram) {
  const char* argv[] = {"/bin/p"};
  ResetArgv(1, argv);
  // After the last slash or backslash, the program name must be followed by a dot, "-main." or
  // "_main."; "p" and "p_main" fail for want of the dot.
  const std::pair<const char*, bool> cases[] = {
      {"p.cc", true},    {"dir/p-main.cc", true}, {"a\\p_main.cc", true},
      {"p2.cc", false},  {"p", false},            {"q.cc", false},
      {"p_main", false},
  };
  for (const auto& [file, expected] : cases) {
    EXPECT_EQ(ContainsHelpshortFlags(file), expected) << file;
  }
}

TEST(FlagsUsageConfigTest, VersionNamesTheProgramAndItsBuild) {
  const std::string version = VersionString();
  EXPECT_THAT(version, ::testing::StartsWith("p\n"));
  EXPECT_THAT(version, ::testing::HasSubstr("\nBuilt with --verifiable=false\n"));
  EXPECT_THAT(version, ::testing::EndsWith("\nNo HVL version info\n"));
}

}  // namespace
}  // namespace base
