/*
 * Tests flag setting from text and command-line parsing. The text cases run in this process from a
 * table, each one starting from default flag values and checking the return value, all three test
 * flags and standard error. Whatever ends the process or changes state that cannot be put back,
 * such as the stored program name or the ignoring of undefined flags, runs in a death-test child.
 * Those helper functions report their result through the exit status, 0 meaning that every check
 * held.
 */
#include "base/init/command_line_parsing.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

// The bool covers the forms without a value, the int can refuse a malformed one, and the string
// keeps its text as given, which makes a stray carriage return visible.
ABSL_FLAG(bool, parse_test_bool, false, "");
ABSL_FLAG(int32_t, parse_test_int, 0, "");
ABSL_FLAG(std::string, parse_test_string, "", "");

namespace {

using testing::HasSubstr;
using testing::Not;

// The process id and the counter keep names distinct between running processes and between calls.
// The caller deletes the file.
std::string TempFile(const std::string& contents) {
  static int counter = 0;
  const char* dir = getenv("TEST_TMPDIR");
  const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/flags." +
                           std::to_string(getpid()) + "." + std::to_string(counter++);
  // The temporary stream is destroyed at the end of this statement, so the contents are written
  // out and the file closed before the path is used.
  std::ofstream(path) << contents;
  return path;
}

struct Outcome {
  bool result;
  std::string errors;  // what went to standard error
};

// The result is stored first because the captured text is complete only after the call.
// GetCapturedStderr also ends the capture, so every call leaves standard error as it was.
Outcome Read(const std::string& contents) {
  testing::internal::CaptureStderr();
  const bool result = ReadFlagsFromString(contents, "ignored", /*errors_are_fatal=*/false);
  return {result, testing::internal::GetCapturedStderr()};
}

// All three expected values are compared in every case, so a case that sets one flag also shows
// that the others kept their defaults.
struct Case {
  const char* name;
  std::string contents;
  const char* env_name;  // set for the case when not null
  const char* env_value;
  // Can be true while stderr_has is set: an unknown flag is reported without failing the call.
  bool result;
  bool expected_bool;
  int32_t expected_int;
  std::string expected_string;
  const char* stderr_has;  // null: nothing written
};

class ReadFlagsFromStringTest : public testing::Test {
 protected:
  // Puts all flags back when the test ends.
  absl::FlagSaver saver_;
};

TEST_F(ReadFlagsFromStringTest, AppliesTextAllOrNothing) {
  const std::string flag_file = TempFile("# from a file\n--parse_test_int=11\n");
  // Some results follow from the line rules. Text is split at "\n" and stripped only on the left,
  // so "a\r\n" yields "a\r". "parse_test_int=9" without a dash is a program-name line, so the flag
  // line after it is skipped and the int stays 0. After "other", both flag lines are skipped,
  // since only another names line can turn relevance back on. In the "undoes everything" case the
  // int is set to 4, then "maybe" is refused and the int returns to 0.
  const Case cases[] = {
      {"bool without value", "--parse_test_bool\n", nullptr, nullptr, true, true, 0, "", nullptr},
      {"one dash and a value", "-parse_test_int=5", nullptr, nullptr, true, false, 5, "", nullptr},
      {"no-prefixed bool", "--parse_test_bool\n--noparse_test_bool", nullptr, nullptr, true,
       false, 0, "", nullptr},
      {"no-prefixed int", "--noparse_test_int", nullptr, nullptr, true, false, 0, "",
       "ERROR: flag 'noparse_test_int' specified in user-provided string does not exist\n"},
      {"int without value", "--parse_test_int", nullptr, nullptr, true, false, 0, "", nullptr},
      {"leading spaces", "   \t--parse_test_int=7", nullptr, nullptr, true, false, 7, "",
       nullptr},
      {"comments and blank lines", "# --parse_test_int=1\n\n--parse_test_int=2", nullptr,
       nullptr, true, false, 2, "", nullptr},
      {"carriage return kept", "--parse_test_string=a\r\n", nullptr, nullptr, true, false, 0,
       "a\r", nullptr},
      {"unknown flag", "--no_such_flag_anywhere=1\n--parse_test_int=4", nullptr, nullptr, true,
       false, 4, "", "does not exist"},
      {"other program's section", "other_program\n--parse_test_int=9", nullptr, nullptr, true,
       false, 0, "", nullptr},
      {"name=value without dash", "parse_test_int=9\n--parse_test_int=9", nullptr, nullptr,
       true, false, 0, "", nullptr},
      {"section ends at a flag line", "other\n--parse_test_int=9\n--parse_test_bool", nullptr,
       nullptr, true, false, 0, "", nullptr},
      {"malformed value undoes everything", "--parse_test_int=4\n--parse_test_bool=maybe",
       nullptr, nullptr, false, false, 0, "",
       "NOTE: command line flags are disabled in this build\n"},
      {"malformed int", "--parse_test_string=x\n--parse_test_int=12x", nullptr, nullptr, false,
       false, 0, "", "ERROR: Illegal value '12x'"},
      {"flag file", "--flagfile=" + flag_file, nullptr, nullptr, true, false, 11, "", nullptr},
      {"fromenv", "--fromenv=parse_test_int", "FLAGS_parse_test_int", "12", true, false, 12, "",
       nullptr},
      {"fromenv without variable", "--parse_test_bool\n--fromenv=parse_test_int", nullptr,
       nullptr, false, false, 0, "", "ERROR: FLAGS_parse_test_int not found in environment\n"},
      {"tryfromenv without variable", "--tryfromenv=parse_test_int", nullptr, nullptr, true,
       false, 0, "", nullptr},
      {"fromenv recursion", "--fromenv=parse_test_int", "FLAGS_parse_test_int", "tryfromenv",
       false, false, 0, "", "ERROR: infinite recursion on environment flag 'tryfromenv'\n"},
      {"fromenv malformed value", "--fromenv=parse_test_int", "FLAGS_parse_test_int", "x", false,
       false, 0, "", "Illegal value 'x'"},
      {"fromenv unknown flag", "--fromenv=no_such_env_flag", nullptr, nullptr, false, false, 0,
       "",
       "ERROR: Unknown command line flag 'no_such_env_flag' (via --fromenv or --tryfromenv)\n"},
      {"undefok covers the no-prefixed name", "--undefok=some_word\n--fromenv=nosome_word",
       nullptr, nullptr, true, false, 0, "", nullptr},
  };
  for (const Case& c : cases) {
    // Restores the flags after each case, including undefok, fromenv and flagfile, so one case's
    // settings cannot satisfy or spoil the next.
    absl::FlagSaver case_saver;
    // Without this, the 12 set for the "fromenv" case would still be found by "fromenv without
    // variable", which expects an error.
    unsetenv("FLAGS_parse_test_int");
    if (c.env_name != nullptr) setenv(c.env_name, c.env_value, 1);
    const Outcome outcome = Read(c.contents);
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_bool), c.expected_bool) << c.name;
    EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_int), c.expected_int) << c.name;
    EXPECT_EQ(absl::GetFlag(FLAGS_parse_test_string), c.expected_string) << c.name;
    if (c.stderr_has == nullptr) {
      // Abseil may note that --fromenv was set again; no error of ours.
      EXPECT_THAT(outcome.errors, Not(HasSubstr("ERROR"))) << c.name;
    } else {
      EXPECT_THAT(outcome.errors, HasSubstr(c.stderr_has)) << c.name;
    }
  }
  unsetenv("FLAGS_parse_test_int");
  unlink(flag_file.c_str());
}

class ParsingChildTest : public testing::Test {
 protected:
  // In this style the child runs the test binary afresh instead of continuing from a fork, so it
  // does not inherit flags or arguments changed by earlier tests.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ParsingChildTest, FatalErrorsExitWithStatusOne) {
  EXPECT_EXIT(ReadFlagsFromString("--parse_test_int=nan", "p", true),
              testing::ExitedWithCode(1), "Illegal value 'nan'");
  // Passes false for errors_are_fatal and still expects status 1, because a flag file that cannot
  // be opened always ends the process.
  EXPECT_EXIT(ReadFlagsFromString("--flagfile=/nonexistent/flags", "p", false),
              testing::ExitedWithCode(1), "/nonexistent/flags: No such file or directory");
}

// Argument arrays live until the child exits.
std::vector<const char*>* argv_storage = nullptr;

// The vector is allocated and never freed because the stored arguments may be read after the
// caller returns. The array must be writable, since parsing rearranges its pointers.
char** Argv(std::vector<const char*> args) {
  argv_storage = new std::vector<const char*>(std::move(args));
  return const_cast<char**>(argv_storage->data());
}

// Copies into strings so that comparisons look at the text, not the pointers.
std::vector<std::string> Args(int argc, char** argv) { return {argv, argv + argc}; }

// The parse comes first because it stores the program name that the sections are compared with.
void MatchProgramNameSections() {
  int argc = 1;
  char** argv = Argv({"/usr/local/bin/scanner_tool"});
  ParseCommandLineNonHelpFlags(&argc, &argv, true);
  const bool by_base_name =
      ReadFlagsFromString("other scanner_tool\n--parse_test_int=3", "p", false) &&
      absl::GetFlag(FLAGS_parse_test_int) == 3;
  const bool by_full_name =
      ReadFlagsFromString("/usr/local/bin/scanner_tool\n--parse_test_int=4", "p", false) &&
      absl::GetFlag(FLAGS_parse_test_int) == 4;
  // The int is expected to keep the 4 from the previous read: "scanner_*" is compared as plain
  // text, so its section is skipped.
  const bool no_wildcard = ReadFlagsFromString("scanner_*\n--parse_test_int=5", "p", false) &&
                           absl::GetFlag(FLAGS_parse_test_int) == 4;
  exit(by_base_name && by_full_name && no_wildcard ? 0 : 1);
}

TEST_F(ParsingChildTest, ProgramNameSectionsMatchTheStoredName) {
  EXPECT_EXIT(MatchProgramNameSections(), testing::ExitedWithCode(0), "");
}

// Flags and positional arguments alternate, so the positional ones must be gathered from both
// sides of a flag.
void ParseRemovingFlags() {
  int argc = 5;
  char** argv = Argv({"prog", "--parse_test_int=3", "pos1", "--parse_test_bool", "pos2"});
  const uint32_t first = ParseCommandLineFlags(&argc, &argv, /*remove_flags=*/true);
  const bool ok = first == 1 &&
                  Args(argc, argv) == std::vector<std::string>{"prog", "pos1", "pos2"} &&
                  absl::GetFlag(FLAGS_parse_test_int) == 3 && absl::GetFlag(FLAGS_parse_test_bool);
  exit(ok ? 0 : 1);
}

// The two flags move ahead of pos1, which puts the first positional argument at index 3 while argc
// stays 5.
void ParseKeepingFlags() {
  int argc = 5;
  char** argv = Argv({"prog", "pos1", "--parse_test_int=3", "pos2", "--parse_test_bool"});
  const uint32_t first = ParseCommandLineNonHelpFlags(&argc, &argv, false);
  const std::vector<std::string> expected = {"prog", "--parse_test_int=3", "--parse_test_bool",
                                             "pos1", "pos2"};
  exit(first == 3 && argc == 5 && Args(argc, argv) == expected ? 0 : 1);
}

void ParseWithTheShortForm() {
  int argc = 3;
  char** argv = Argv({"prog", "--parse_test_string=s", "only"});
  base::ParseCommandLine(&argc, &argv);
  const std::vector<std::string> expected = {"prog", "only"};
  exit(Args(argc, argv) == expected && absl::GetFlag(FLAGS_parse_test_string) == "s" ? 0 : 1);
}

// Each helper gets its own child, so the int set to 3 by one cannot make the next one pass.
TEST_F(ParsingChildTest, CommandLineWithAndWithoutRemovingFlags) {
  EXPECT_EXIT(ParseRemovingFlags(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ParseKeepingFlags(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ParseWithTheShortForm(), testing::ExitedWithCode(0), "");
}

// Has no exit of its own: if the parser accepted the flag, the function would return and
// EXPECT_DEATH would fail.
void ParseUndefined() {
  int argc = 3;
  char** argv = Argv({"prog", "--no_such_flag_anywhere=1", "pos"});
  ParseCommandLineFlags(&argc, &argv, true);
}

void ParseUndefinedIgnored() {
  // Must precede the parse, which reads the setting when it is called.
  IgnoreUndefinedCommandLineFlags();
  int argc = 3;
  char** argv = Argv({"prog", "--no_such_flag_anywhere=1", "pos"});
  ParseCommandLineFlags(&argc, &argv, true);
  // Capture starts after the command line is parsed, so `quiet` speaks only for
  // ReadFlagsFromString. The unknown name in --fromenv does produce an error text, but it is
  // cleared before the report is built.
  testing::internal::CaptureStderr();
  const bool read = ReadFlagsFromString("--fromenv=no_such_env_flag", "p", false);
  const bool quiet = testing::internal::GetCapturedStderr().empty();
  exit(argc == 2 && read && quiet ? 0 : 1);
}

// Needs children even for the ignoring case, because that setting has no way back and would change
// later tests.
TEST_F(ParsingChildTest, UndefinedCommandLineFlagsAreFatalUnlessIgnored) {
  EXPECT_DEATH(ParseUndefined(), "no_such_flag_anywhere");
  EXPECT_EXIT(ParseUndefinedIgnored(), testing::ExitedWithCode(0), "");
}

}  // namespace
