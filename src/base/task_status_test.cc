/*
 * Runs TaskStatus::CreateStatusFile against a real directory under /tmp, which the fixture creates
 * for each test, points QUENFOR_STATUS_DIR at and removes again. The tests work on process-wide
 * state: the environment variable, errno and Abseil's debug stack-trace hook. A test that
 * registers the hook therefore clears it before it ends, and the file-size limit is applied in a
 * child process. Results are judged by what is on disk as well as by the return value.
 */
#include "base/task_status.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "absl/debugging/internal/examine_stack.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names starting with a dot are left out, which covers the "." and ".." entries that readdir
// reports.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

// Writes a fixed text instead of real frames, so the expected link can be spelled out exactly; a
// positive depth gives "frames:some".
void FakeEmitter(void* const stack[], int depth, absl::debugging_internal::OutputWriter* writer,
                 void* arg) {
  writer(absl::StrCat("frames:", depth > 0 ? "some" : "none").c_str(), arg);
  (void)stack;
}

// Exits with 0 when the status file could not be written in full and the
// call said so.
void WriteBeyondFileSizeLimit() {
  // With the signal ignored, a write past the limit fails with an error instead of killing the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  // Four bytes against a text of 21: the file can take the start of the text but not the rest.
  const rlimit limit = {4, 4};
  setrlimit(RLIMIT_FSIZE, &limit);
  // The result is inverted: a reported failure becomes exit code 0, which the parent expects.
  std::exit(TaskStatus::CreateStatusFile("longer than the limit", false) ? 1 : 0);
}

class TaskStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/task_status_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    setenv("QUENFOR_STATUS_DIR", directory_.c_str(), 1);
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the files have to go first.
    for (const std::string& name : Entries(directory_)) {
      unlink((directory_ + "/" + name).c_str());
    }
    rmdir(directory_.c_str());
    unsetenv("QUENFOR_STATUS_DIR");
  }
  std::string directory_;
};

TEST_F(TaskStatusTest, StatusTextReplacesTheFile) {
  // An arbitrary value that must survive both successful calls below.
  errno = 1234;
  EXPECT_TRUE(TaskStatus::CreateStatusFile("first", false));
  EXPECT_TRUE(TaskStatus::CreateStatusFile("second status", true));
  EXPECT_EQ(errno, 1234);
  // Without a debug stack-trace hook no link is added, even when asked for.
  EXPECT_EQ(ReadFile(directory_ + "/STATUS"), "second status");
  // A sole STATUS entry also shows that replacing the file left no helper file behind.
  EXPECT_THAT(Entries(directory_), ::testing::ElementsAre("STATUS"));
  struct stat info;
  ASSERT_EQ(stat((directory_ + "/STATUS").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(TaskStatusTest, LinkCarriesTheHooksStackTrace) {
  absl::debugging_internal::RegisterDebugStackTraceHook(&FakeEmitter);
  EXPECT_TRUE(TaskStatus::CreateStatusFile("down", true));
  // The hook is still registered here, so it is the false argument alone that keeps the link out.
  EXPECT_TRUE(TaskStatus::CreateStatusFile("down again", false));
  absl::debugging_internal::RegisterDebugStackTraceHook(nullptr);
  EXPECT_EQ(ReadFile(directory_ + "/STATUS"), "down again");
  absl::debugging_internal::RegisterDebugStackTraceHook(&FakeEmitter);
  EXPECT_TRUE(TaskStatus::CreateStatusFile("down", true));
  absl::debugging_internal::RegisterDebugStackTraceHook(nullptr);
  EXPECT_EQ(ReadFile(directory_ + "/STATUS"),
            "down <a href=\"frames:some\"><b>stack trace</b></a>");
}

TEST_F(TaskStatusTest, FailuresAreReportedAndLeaveNothingBehind) {
  // This subdirectory is not created by the test, so the status file has nowhere to go.
  setenv("QUENFOR_STATUS_DIR", (directory_ + "/missing").c_str(), 1);
  errno = 77;
  EXPECT_FALSE(TaskStatus::CreateStatusFile("lost", false));
  EXPECT_EQ(errno, 77);
  setenv("QUENFOR_STATUS_DIR", directory_.c_str(), 1);
  ASSERT_TRUE(TaskStatus::CreateStatusFile("old", false));
  // A file-size limit cuts the write short and then refuses the rest; the
  // call must fail and the old status stay.
  EXPECT_EXIT(WriteBeyondFileSizeLimit(), ::testing::ExitedWithCode(0), "");
  // The child wrote into the same directory, so its effect on the old file can be checked from
  // here.
  EXPECT_EQ(ReadFile(directory_ + "/STATUS"), "old");
  EXPECT_THAT(Entries(directory_), ::testing::Not(::testing::Contains(
                                       ::testing::HasSubstr(".new"))));
}

TEST(TaskStatusWithoutDirectoryTest, NothingToDo) {
  unsetenv("QUENFOR_STATUS_DIR");
  EXPECT_TRUE(TaskStatus::CreateStatusFile("anything", true));
}

}  // namespace
}  // namespace base
