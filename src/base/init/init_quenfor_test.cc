/*
 * Checks start-up by running it for real. InitQuenfor() works once per process and misuse ends the
 * process, so those cases run in death-test children and report through exit codes and standard
 * error. A module initialiser and a hook append to a shared trace string, which turns the order of
 * the steps into one comparable text. The allow-list lookup and the working directory are tested
 * directly in the test process.
 */
#include "base/init/init_quenfor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "absl/flags/flag.h"
#include "base/init/quenfor_initializer.h"
#include "base/logging.h"
#include "gtest/gtest.h"

ABSL_FLAG(int32_t, init_test_value, 0, "");

namespace {

std::string* trace = new std::string;

void Note(const std::string& step) { *trace += step + ";"; }

}  // namespace

// Reads the flag to show that parsing came first: 7 from the command line rather than the default
// 0.
REGISTER_MODULE_INITIALIZER(init_quenfor_test_probe, {
  Note("module:value=" + std::to_string(absl::GetFlag(FLAGS_init_test_value)) +
       ",done=" + std::to_string(base::InitQuenforState::IsDone()));
});

// An allow-listed module name: early calls made while it runs are
// grandfathered.
REGISTER_MODULE_INITIALIZER(address_book, {
  CheckInitQuenforIsDone("early_caller");
  CheckInitQuenforIsDone("early_caller");
});

namespace {

class InitQuenforTest : public testing::Test {
 protected:
  // Start-up runs once per process: every case gets its own.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void RunInitQuenfor() {
  static const char* args[] = {"/bin/init_quenfor_test", "--init_test_value=7", "positional",
                               nullptr};
  static int argc = 3;
  static char** argv = const_cast<char**>(args);
  InitQuenforExceptChangeRootAndUser("usage text", &argc, &argv, /*remove_flags=*/true);
}

// The pattern is anchored at both ends, so further output, such as a report for late_caller, would
// fail the case. The done values 0, 0 and 1 show that waiters are released after the module
// initialiser and the hook.
TEST_F(InitQuenforTest, RunsTheStepsInOrderAndReleasesWaiters) {
  EXPECT_EXIT(
      {
        TessomLibPhantomDetectionInit::Set([] {
          Note("hook:done=" + std::to_string(base::InitQuenforState::IsDone()));
        });
        Note("before:start_time=" + std::string(GetStartTime()));
        RunInitQuenfor();
        base::InitQuenforState::Wait();
        const std::string start_time = GetStartTime();
        Note("after:done=" + std::to_string(base::InitQuenforState::IsDone()) +
             ",silent_init=" + std::to_string(absl::GetFlag(FLAGS_silent_init)) +
             ",start_time_ok=" +
             std::to_string(!start_time.empty() && start_time.back() != '\n'));
        CheckInitQuenforIsDone("late_caller");  // quiet once initialised
        fprintf(stderr, "%s\n", trace->c_str());
        exit(0);
      },
      testing::ExitedWithCode(0),
      "^before:start_time=;module:value=7,done=0;hook:done=0;"
      "after:done=1,silent_init=0,start_time_ok=1;\n$");
}

TEST_F(InitQuenforTest, MisuseIsFatal) {
  // The first call completes and leaves the stage at AFTER, so the second fails the stage check.
  EXPECT_DEATH(
      {
        RunInitQuenfor();
        RunInitQuenfor();
      },
      "previous_init_quenfor_state == BEFORE_INIT_QUENFOR");
  // Outside InitQuenfor() the matching boolean is false, so the initialiser's own CHECK fails.
  EXPECT_DEATH(REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing),
               "Can't call REQUIRE_MODULE_INITIALIZED\\(command_line_flags_parsing\\): "
               "InitQuenfor does it for you.");
  EXPECT_DEATH(REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed),
               "Can't call REQUIRE_MODULE_INITIALIZED\\(command_line_flags_parsed\\)");
  EXPECT_DEATH(TessomLibPhantomDetectionInit::Set(nullptr), "initializer != nullptr");
  EXPECT_DEATH(
      {
        TessomLibPhantomDetectionInit::Set([] {});
        TessomLibPhantomDetectionInit::Set([] {});
      },
      "TessomLibPhantomDetectionInit::Set\\(\\) called twice.");
}

// An allow-listed caller gets the entry's own action (ERROR) the first time
// and nothing afterwards.
void ReportGrandfatheredCallsOnce() {
  // Lets INFO lines through too, so the test on the first letter below can tell the severities
  // apart.
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kInfo);
  testing::internal::CaptureStderr();
  REQUIRE_MODULE_INITIALIZED(address_book);
  const std::string output = testing::internal::GetCapturedStderr();
  const std::string report =
      "early_caller: InitQuenfor() has not finished yet.  Run this code from a module "
      "initialiser or after InitQuenfor() returns.  Initializers running: { address_book }   "
      "grandfathered: address_book  ";
  const size_t first = output.find(report);
  // Searches on from the end of the first report; a second mention of early_caller makes `once`
  // false and the exit code 1.
  const bool once = first != std::string::npos &&
                    output.find("early_caller", first + report.size()) == std::string::npos;
  exit(once && output[0] == 'E' ? 0 : 1);
}

TEST_F(InitQuenforTest, EarlyCallsAreCaught) {
  EXPECT_DEATH(CheckInitQuenforIsDone("too_early"),
               "too_early: InitQuenfor\\(\\) has not finished yet.  .*"
               "Initializers running: \\{  \\}   ");
  // With both actions at 0 the early call returns and the process reaches exit(0).
  EXPECT_EXIT(
      {
        FLAGS_temp_bad_calls_before_init_quenfor_returns_action = 0;
        FLAGS_temp_grandfathered_bad_calls_before_init_quenfor_returns_action = 0;
        CheckInitQuenforIsDone("too_early");
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ReportGrandfatheredCallsOnce(), testing::ExitedWithCode(0), "");
}

TEST(InitQuenforAllowlistTest, FindsEntriesByCallerKind) {
  using base::internal::InitQuenforFindAllowlistEntryForTest;
  // -1 means no entry, 0 is the silent action and 2 the one that logs an ERROR line. The caller
  // matters as well as the module: address_book gives "anyone" 2 but "RPC" -1.
  EXPECT_EQ(InitQuenforFindAllowlistEntryForTest("RPC", "rpc_server_options"), 2);
  EXPECT_EQ(InitQuenforFindAllowlistEntryForTest("StorageClient", "rpc_channel_defaults"), 2);
  EXPECT_EQ(InitQuenforFindAllowlistEntryForTest("RPC", "address_book"), -1);
  EXPECT_EQ(InitQuenforFindAllowlistEntryForTest("anyone", "address_book"), 2);
  EXPECT_EQ(InitQuenforFindAllowlistEntryForTest("anyone", "crash_report"), 0);
  EXPECT_EQ(InitQuenforFindAllowlistEntryForTest("anyone", "no_such_initializer"), -1);
}

TEST_F(InitQuenforTest, ChangesRootGroupAndUserOrStops) {
  if (geteuid() != 0) GTEST_SKIP() << "changing user needs root";
  // Setting the uid alone moves the group as well; FLAGS_gid then holds "65534" in place of
  // "=uid".
  EXPECT_EXIT(
      {
        FLAGS_uid = "65534";
        ChangeRootAndUser();  // gid "=uid"
        // _exit: the leak checker cannot inspect a process that gave up root.
        _exit(FLAGS_gid == "65534" && getuid() == 65534 && getgid() == 65534 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // After the change the empty temporary directory is the root, so its old path no longer
  // resolves. The uid stays 0, as no user is requested.
  EXPECT_EXIT(
      {
        char dir[] = "/tmp/chroot_test.XXXXXX";
        if (mkdtemp(dir) == nullptr) exit(2);
        absl::SetFlag(&FLAGS_chroot, dir);
        FLAGS_gid = "";
        ChangeRootAndUser();
        struct stat st;
        _exit(stat(dir, &st) != 0 && getuid() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(InitQuenforTest, ImpossibleChangesAreFatal) {
  // Either word may appear, because the default "=uid" sends the same bad name through the group
  // change as well.
  EXPECT_DEATH(
      {
        FLAGS_uid = "no_such_user_for_this_test";
        ChangeRootAndUser();
      },
      "Cannot change (group|user) to 'no_such_user_for_this_test'");
  // Only the exact text "=uid" stands for the user; "=uidx" is refused as a group.
  EXPECT_DEATH(
      {
        FLAGS_gid = "=uidx";
        ChangeRootAndUser();
      },
      "Cannot change group to '=uidx'");
  EXPECT_DEATH(
      {
        absl::SetFlag(&FLAGS_chroot, "/nonexistent/root");
        ChangeRootAndUser();
      },
      "Cannot change root directory to '/nonexistent/root'");
}

TEST(GetCurrentWorkingDirectoryTest, ReadsLongPaths) {
  char original[4096];
  ASSERT_NE(getcwd(original, sizeof(original)), nullptr);
  char dir[] = "/tmp/cwd_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string deep = dir;
  // Eight components of 31 characters on a 20-character base give 268, which overflows buffers of
  // 128 and 256 bytes and makes the call grow its buffer twice.
  for (int i = 0; i < 8; ++i) {
    deep += "/a_rather_long_directory_name_" + std::to_string(i);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  std::string cwd = "unchanged";
  EXPECT_TRUE(base::GetCurrentWorkingDirectory(&cwd));
  EXPECT_EQ(cwd, deep);
  ASSERT_EQ(chdir(original), 0);
  // Deepest first, since rmdir() removes empty directories only: the eight nested ones and then
  // the temporary one.
  for (int i = 0; i < 9; ++i) {
    rmdir(deep.c_str());
    deep = deep.substr(0, deep.rfind('/'));
  }
}

}  // namespace
