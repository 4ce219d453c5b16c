/*
 * Checks the version parser through the file reader, using temporary files that hold sample lines,
 * then the uname() fallback and the process-wide record. Expected values of -1 mark fields that
 * stay unknown. The last test compares the record with the running system's own /proc/version and
 * is skipped where no line can be read.
 */
#include "base/limits/kernel_version.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace base::internal {
namespace {

std::string WriteTemp(const std::string& contents) {
  const char* dir = getenv("TEST_TMPDIR");
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/kernel_version." +
                           std::to_string(getpid());
  // The temporary stream closes at the end of this statement, so the contents are written out
  // before the path is returned.
  std::ofstream(path) << contents;
  return path;
}

TEST(KernelVersionTest, ParsesVersionLines) {
  struct Case {
    const char* line;
    KernelVersion expected;
  };
  // In the "#x" case 6.1.2 is parsed before the build number fails, so the expected -1 values
  // prove that the reader resets them. The last line does contain spaces, but none before its
  // first dot, where the search begins.
  const Case cases[] = {
      {"Linux version 5.10.0-21-amd64 (debian-kernel@lists) (gcc 10) #1 SMP Debian\n",
       {5, 10, 0, 1, 0}},
      {"Linux version 4.19 (builder) #3.7 SMP\n", {4, 19, 0, 3, 7}},
      {"Linux version 6.1.2 (builder) #DEV\n", {6, 1, 2, 0, -1}},
      {"Linux version 6.1.2 (builder) #gg2\n", {6, 1, 2, 0, -1}},
      {"Linux version 6.1.2 (builder)\n", {6, 1, 2, -1, -1}},
      {"Linux version 6.1.2 (builder) #x\n", {-1, -1, -1, -1, -1}},
      {"Linux version 6.-1.2 #1\n", {-1, -1, -1, -1, -1}},
      {"Linux version 6 #1\n", {-1, -1, -1, -1, -1}},
      {"no dots at all\n", {-1, -1, -1, -1, -1}},
      {"5.10.0 without a space before it\n", {-1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTemp(c.line);
    const std::unique_ptr<KernelVersionInfo> info(ReadAndParseKernelVersionString(path.c_str()));
    unlink(path.c_str());
    const KernelVersion& v = info->version;
    EXPECT_EQ(info->text, c.line);
    EXPECT_EQ(v.major, c.expected.major) << c.line;
    EXPECT_EQ(v.minor, c.expected.minor) << c.line;
    EXPECT_EQ(v.revision, c.expected.revision) << c.line;
    EXPECT_EQ(v.build_number, c.expected.build_number) << c.line;
    EXPECT_EQ(v.build_revision, c.expected.build_revision) << c.line;
    // The sevens reveal any write to the output when the version is unknown.
    KernelVersion out = {7, 7, 7, 7, 7};
    EXPECT_EQ(GetKernelVersionIfValid(*info, &out), c.expected.major >= 0) << c.line;
    if (c.expected.major < 0) { EXPECT_EQ(out.major, 7); }
  }
}

TEST(KernelVersionDeathTest, UnreadableFileIsFatal) {
  // An empty file opens normally, but fgets() meets the end at once and returns null.
  const std::string path = WriteTemp("");
  EXPECT_DEATH(delete ReadAndParseKernelVersionString(path.c_str()),
               "fgets\\(buffer, kBufferSize, fp\\) != nullptr.*Failed to read kernel version "
               "string from ");
  unlink(path.c_str());
}

TEST(KernelVersionTest, FallsBackToUnameWithoutTheFile) {
  const std::unique_ptr<KernelVersionInfo> info(
      ReadAndParseKernelVersionString("/nonexistent/version"));
  EXPECT_NE(info->text.find(" version "), std::string::npos);
  EXPECT_GE(info->version.major, 0);
}

TEST(KernelVersionTest, ProcessRecordMatchesTheRunningKernel) {
  std::ifstream in("/proc/version");
  std::string first_line;
  if (!std::getline(in, first_line)) GTEST_SKIP() << "no /proc/version";
  // The record keeps the newline that fgets() stores, while getline() drops it.
  EXPECT_EQ(GetKernelVersionString(), first_line + "\n");
  KernelVersion version;
  ASSERT_TRUE(GetKernelVersion(&version));
  EXPECT_GE(version.major, 2);
  // Equal addresses show that both calls return the same record.
  EXPECT_EQ(&GetKernelVersionInfo(), &GetKernelVersionInfo());
}

}  // namespace
}  // namespace base::internal
