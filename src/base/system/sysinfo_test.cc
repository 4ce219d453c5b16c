/*
 * Checks the system queries in two settings. Some tests compare them with what libc calls and the
 * real /proc report about the running process. Others put a FakeProc in place, which redirects the
 * queries through a flag to files the test writes, or to an empty tree to see the failure values.
 * Two tests move checks of process-wide state into death-test children, whose exit code carries
 * the result back.
 */
#include "base/system/sysinfo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "absl/base/internal/sysinfo.h"
#include "absl/flags/flag.h"
#include "absl/strings/numbers.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "base/system/procfs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Reads to end of file through iterators instead of asking for a size first, because procfs files
// report a size of zero. A file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points the queries at a private tree under the test's temporary directory
// for the life of the object.
class FakeProc {
 public:
  FakeProc() {
    // The pid keeps test processes that share the temporary directory apart, and the counter does
    // the same for successive fakes within one process.
    root_ = std::filesystem::path(::testing::TempDir()) /
            absl::StrCat("fake_proc_", getpid(), "_", counter_++);
    std::filesystem::create_directories(root_);
    absl::SetFlag(&FLAGS_procfs_prefix, root_.string());
  }
  ~FakeProc() {
    // The flag is reset before the tree is deleted, so the prefix does not name a directory that
    // is already gone.
    absl::SetFlag(&FLAGS_procfs_prefix, "");
    std::filesystem::remove_all(root_);
  }
  void Write(const std::string& relative, const std::string& contents) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed when this statement ends and a query
    // on the next line sees the full contents. Opening it truncates, so a second Write to the same
    // path replaces the first.
    std::ofstream(path, std::ios::binary) << contents;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path root_;
};

// Pid 0 stands for the calling process in these queries, which is why 0 and getpid() must give the
// same parent.
TEST(SysinfoTest, ProcessIdentityMatchesTheSystem) {
  EXPECT_EQ(ProcessParent(0), getppid());
  EXPECT_EQ(ProcessParent(getpid()), getppid());
  EXPECT_EQ(ProcessGroup(0), getpgrp());
  EXPECT_EQ(ThreadGroup(0), getpid());
  // The kernel ends comm with a newline that is not part of the name.
  const std::string comm(absl::StripSuffix(ReadWhole("/proc/self/comm"), "\n"));
  EXPECT_EQ(ProcessName(0), comm);
  EXPECT_EQ(ProcessExePath(0), std::filesystem::read_symlink("/proc/self/exe").string());
  std::vector<int> pids;
  ASSERT_TRUE(ProcessList(&pids));
  EXPECT_THAT(pids, Contains(getpid()));
  EXPECT_THAT(pids, Contains(getppid()));
}

TEST(SysinfoTest, ThreadCountFollowsTheTaskDirectory) {
  int tasks = 0;
  // The iterator leaves out "." and "..", so the number of entries is the number of threads
  // without a correction.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++tasks;
  }
  EXPECT_EQ(GetProcessThreadCount(0), tasks);
}

TEST(SysinfoTest, MemoryQueriesMatchStatm) {
  const long page = sysconf(_SC_PAGESIZE);
  // The page count is widened to 64 bits before the multiplication, so the product is not limited
  // to the width of long.
  EXPECT_EQ(PhysicalMem(), static_cast<int64_t>(sysconf(_SC_PHYS_PAGES)) * page);
  const int64_t free_bytes = FreeMem();
  EXPECT_GT(free_bytes, 0);
  EXPECT_LE(free_bytes, PhysicalMem());

  base::MemoryStats stats;
  ASSERT_TRUE(GetMemoryStats(0, &stats));
  // The fields of statm are counts of pages, and index 3 is the text size. With 4096-byte pages, a
  // value of 300 there must show up as 1228800 bytes in stats.text.
  std::vector<std::string> statm =
      absl::StrSplit(ReadWhole("/proc/self/statm"), ' ', absl::SkipEmpty());
  int64_t text_pages;
  ASSERT_TRUE(absl::SimpleAtoi(statm[3], &text_pages));
  EXPECT_EQ(stats.text, text_pages * page);  // text does not move
  // Resident and virtual sizes can change between two reads, so from here on only signs and bounds
  // are checked, not exact values.
  EXPECT_GT(stats.resident, 0);
  EXPECT_LE(stats.resident, stats.virtual_size);
  EXPECT_GT(MemoryUsage(0), 0);
  EXPECT_GT(VirtualMemorySize(0), 0);
  EXPECT_GT(VirtualProcessSize(), 0);
  EXPECT_GT(MemoryUsageForExport(), 0);
  EXPECT_GT(UncachedMemoryUsageForExport(), 0);
  EXPECT_GT(VirtualProcessSizeForExport(), 0);

  base::MemoryStats before_limit;
  // A nonzero start value tells a reset from an untouched struct: with the largest int as second
  // argument the call succeeds but turns 7 into 0, and with 0 it fills in a real figure.
  before_limit.resident = 7;
  EXPECT_TRUE(GetMemoryStatsForExport(&before_limit, std::numeric_limits<int>::max()));
  EXPECT_EQ(before_limit.resident, 0);
  EXPECT_TRUE(GetMemoryStatsForExport(&before_limit, 0));
  EXPECT_GT(before_limit.resident, 0);
}

TEST(SysinfoTest, TimesAgreeWithProcUptime) {
  double uptime_seconds;
  std::vector<std::string> uptime = absl::StrSplit(ReadWhole("/proc/uptime"), ' ');
  ASSERT_TRUE(absl::SimpleAtod(uptime[0], &uptime_seconds));
  const int64_t boot = BootTime();
  // The cast drops the fraction of the uptime: at time 1000000 with an uptime of 500.7 this gives
  // 999500, while the boot was at 999499.3. The tolerance of 2 seconds covers that and the time
  // that passes between the reads.
  const int64_t boot_from_uptime = absl::ToUnixSeconds(absl::Now()) -
                                   static_cast<int64_t>(uptime_seconds);
  EXPECT_NEAR(static_cast<double>(boot), static_cast<double>(boot_from_uptime), 2.0);
  const absl::Time started = base::ProcessStartTime();
  EXPECT_GE(started, absl::FromUnixSeconds(boot));
  EXPECT_LE(started, absl::Now());
}

TEST(SysinfoTest, CpuTimesAndPriority) {
  // The volatile sink keeps the loop from being optimized away, so that the process and the thread
  // have used measurable CPU time before the strict comparisons with zero.
  volatile uint64_t sink = 0;
  for (int i = 0; i < 2000000; ++i) sink = sink + static_cast<uint64_t>(i);
  EXPECT_GT(base::CPUUsage(), absl::ZeroDuration());
  EXPECT_GT(base::ThreadCPUUsage(), absl::ZeroDuration());
  // Zero is allowed here because the figures for a pid are kept in clock ticks: at 100 ticks a
  // second, a few milliseconds of work may still read as 0. The reaped figure may be zero as well,
  // since there need not have been a child.
  EXPECT_GE(base::CPUUsage(getpid()), absl::ZeroDuration());
  EXPECT_GE(base::ReapedCPUUsage(), absl::ZeroDuration());
  errno = 0;
  EXPECT_EQ(Nice(), getpriority(PRIO_PROCESS, 0));
  EXPECT_LT(SystemLoadAverage(), 10000.0);
  EXPECT_GE(SystemLoadAverageForTimeRange(SystemLoadAverageTimeRange::kFifteenMinutes), 0.0);
}

TEST(SysinfoTest, OpenDescriptorsAreCounted) {
  // Only differences from this count are compared, so it does not matter whether the query counts
  // a descriptor it opens itself, as long as it does so consistently.
  const int before = NumOpenFDs();
  ASSERT_GT(before, 0);
  const int fd = open("/proc/self/stat", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NumOpenFDs(), before + 1);
  close(fd);
  EXPECT_EQ(NumOpenFDs(), before);
}

TEST(SysinfoTest, CommandLineIsBlankSeparatedAndTruncated) {
  // The kernel ends each argument with a NUL. Trailing NULs are dropped and inner ones become
  // blanks, so "a\0b\0" turns into "a b".
  std::string expected = ReadWhole("/proc/self/cmdline");
  while (!expected.empty() && expected.back() == '\0') expected.pop_back();
  std::replace(expected.begin(), expected.end(), '\0', ' ');
  // The exact comparison needs a command line of at most 4095 bytes, since one byte goes to the
  // terminator.
  char buf[4096];
  EXPECT_EQ(CommandLine(0, buf, sizeof(buf)), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(buf), expected);
  // Four bytes hold three characters and the terminator, so "/tmp/x" would come back as "/tm". The
  // return value is the length stored, not the full length.
  char small[4];
  EXPECT_EQ(CommandLine(0, small, sizeof(small)), 3);
  EXPECT_EQ(std::string(small), expected.substr(0, 3));
  EXPECT_EQ(CommandLine(0, nullptr, 10), 0);
  EXPECT_EQ(CommandLine(0, buf, 0), 0);
}

TEST(SysinfoTest, FakeStatFieldsReachTheQueries) {
  FakeProc proc;
  // The name holds a blank and parentheses of its own, so it has to end at the last ")" and not at
  // the first; otherwise all later fields would shift. The numbers are mostly distinct so that a
  // field read from the wrong position shows up.
  proc.Write("proc/77/stat",
             "77 (tool (x)) S 5 6 7 0 0 0 11 12 13 14 100 50 20 10 20 0 3 0 250 0 0\n");
  // Name and Pid differ from the expected answers on purpose: the name must come from stat, and
  // the thread group from Tgid, not from Pid.
  proc.Write("proc/77/status", "Name:\ttool\nTgid:\t70\nPid:\t77\n");
  EXPECT_EQ(ProcessName(77), "tool (x)");
  EXPECT_EQ(ProcessParent(77), 5);
  EXPECT_EQ(ProcessGroup(77), 6);
  EXPECT_EQ(ThreadGroup(77), 70);
  EXPECT_EQ(GetProcessThreadCount(77), 3);
  int64_t minor = 0, major = 0, child_minor = 0, child_major = 0;
  // The file lists minor, child minor, major, child major, while the parameters run minor, major,
  // child minor, child major.
  ASSERT_TRUE(ProcessPageFaults(77, &minor, &major, &child_minor, &child_major));
  EXPECT_EQ(minor, 11);
  EXPECT_EQ(child_minor, 12);
  EXPECT_EQ(major, 13);
  EXPECT_EQ(child_major, 14);
  // User and system time count, 100 + 50 = 150 ticks, and the children's 20 and 10 are left out.
  // At 100 ticks a second that is 1.5 seconds.
  EXPECT_EQ(base::CPUUsage(77), absl::Seconds(150.0 / sysconf(_SC_CLK_TCK)));
}

TEST(SysinfoTest, MissingProcGivesTheFailureValues) {
  // Nothing is written into the tree, so reads below the prefix find no file. The outputs start
  // with recognizable values (1, 9 and 5) to show that a failing query leaves them alone.
  FakeProc proc;
  std::vector<int> pids = {1};
  base::MemoryStats stats;
  stats.resident = 9;
  int64_t faults = 5;
  char buf[8] = "x";
  EXPECT_EQ(VirtualProcessSize(), 0);
  EXPECT_FALSE(GetMemoryStats(0, &stats));
  EXPECT_EQ(stats.resident, 9);
  EXPECT_EQ(GetProcessThreadCount(0), -1);
  EXPECT_EQ(SystemLoadAverage(), 0.0);
  EXPECT_EQ(BootTime(), 0);
  EXPECT_EQ(FreeMem(), -1);
  EXPECT_EQ(MemoryUsage(0), -1);
  EXPECT_EQ(UncachedMemoryUsageForExport(), -1);
  EXPECT_EQ(VirtualMemorySize(0), -1);
  EXPECT_EQ(CommandLine(0, buf, sizeof(buf)), 0);
  EXPECT_FALSE(ProcessList(&pids));
  EXPECT_EQ(pids, std::vector<int>{1});
  EXPECT_EQ(ProcessGroup(0), 0);
  EXPECT_EQ(ProcessParent(0), 0);
  EXPECT_EQ(ThreadGroup(0), 0);
  EXPECT_EQ(ProcessExePath(0), "");
  EXPECT_EQ(ProcessName(0), "");
  // One variable serves as all four outputs, so a single comparison afterwards covers them all.
  EXPECT_FALSE(ProcessPageFaults(0, &faults, &faults, &faults, &faults));
  EXPECT_EQ(faults, 5);
  EXPECT_EQ(base::CPUUsage(0), absl::ZeroDuration());
  EXPECT_EQ(base::ReapedCPUUsage(), absl::ZeroDuration());
  EXPECT_EQ(base::ProcessStartTime(), absl::InfinitePast());
  EXPECT_EQ(NumOpenFDs(), -1);
  // A status file that cannot be read counts as no debugger.
  EXPECT_FALSE(IsDebuggerAttached());
  EXPECT_EQ(GetIdleTime(), -1.0);
  EXPECT_EQ(NonKernelMem64(), 0);
  EXPECT_TRUE(HasPosixThreads());
  EXPECT_FALSE(base::VISTRELx_HasDuplicateGlobalSymbols());
}

// In a child process, so that no earlier failure of the query has been
// counted; the child's exit code is the number of reports it saw.
TEST(SysinfoDeathTest, AFailingQueryReportsOnlyItsFirstThreeFailures) {
  // Stderr goes to a file so that the child can read back its own reports. Exit codes 100 and 101
  // mark a failed setup or a wrong answer, well apart from the expected count of 3.
  EXPECT_EXIT(
      {
        FakeProc proc;
        const std::string log_path = ::testing::TempDir() + "/reports.txt";
        const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log_fd < 0 || dup2(log_fd, STDERR_FILENO) < 0) std::exit(100);
        for (int i = 0; i < 4; ++i) {
          // The fourth call must still return the failure value; only its report is held back.
          if (SystemLoadAverage() != 0.0) std::exit(101);
        }
        const std::string output = ReadWhole(log_path);
        int reports = 0;
        for (absl::string_view line : absl::StrSplit(output, '\n')) {
          if (absl::StrContains(line, "SystemLoadAverage(): cannot read")) ++reports;
        }
        std::exit(reports);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(SysinfoTest, DebuggerIsSeenThroughTracerPid) {
  struct Case {
    const char* status;
    bool attached;
  };
  // The head is 6 + 200 + 1 = 207 bytes long, which pushes the TracerPid line well past the start
  // of the file, so a query that looked only at a short prefix would miss it.
  const std::string long_head = absl::StrCat("Name:\t", std::string(200, 'n'), "\n");
  // The pid 10 ends in a zero digit, which must not be taken for a tracer of 0. A missing line and
  // an empty file both mean not attached.
  const Case cases[] = {
      {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", false},
      {"Name:\tx\nTracerPid:\t4711\nUid:\t0\n", true},
      {"Name:\tx\nTracerPid:\t10\n", true},
      {"Name:\tx\nUid:\t0\n", false},
      {"", false},
  };
  FakeProc proc;
  for (const Case& c : cases) {
    proc.Write("proc/self/status", c.status);
    EXPECT_EQ(IsDebuggerAttached(), c.attached) << c.status;
  }
  proc.Write("proc/self/status", absl::StrCat(long_head, "TracerPid:\t99\n"));
  EXPECT_TRUE(IsDebuggerAttached());
}

TEST(SysinfoTest, StartUpTimeIsAbsentUntilRecorded) {
  // These two checks need a process in which the start time has not been recorded yet, so nothing
  // that runs earlier may call StartUpWallTimer.
  EXPECT_EQ(GetInitQuenforTime(), absl::InfinitePast());
  EXPECT_EQ(GetUptime(), absl::ZeroDuration());
  const absl::Time before = absl::Now();
  base::internal::StartUpWallTimer();
  const absl::Time recorded = GetInitQuenforTime();
  EXPECT_GE(recorded, before);
  EXPECT_LE(recorded, absl::Now());
  // A second call must keep the first time instead of moving it forward.
  base::internal::StartUpWallTimer();
  EXPECT_EQ(GetInitQuenforTime(), recorded);
  EXPECT_GE(GetUptime(), absl::ZeroDuration());
}

TEST(SysinfoTest, CpuCountOverride) {
  const int cpus = absl::base_internal::NumCPUs();
  struct Case {
    const char* nproc;
    int expected;
  };
  // Unset, zero, negative and non-numeric values fall back to the real count. Leading digits are
  // enough, so "8xyz" gives 8, and 12 is taken as it is whatever the machine has.
  const Case cases[] = {{nullptr, cpus}, {"0", cpus},  {"-3", cpus},
                        {"abc", cpus},   {"8xyz", 8}, {"12", 12}};
  for (const Case& c : cases) {
    EXPECT_EQ(base::internal::AvailableCPUsFrom(c.nproc), c.expected)
        << (c.nproc ? c.nproc : "unset");
  }
  EXPECT_GT(base::AvailableCPUs(), 0);
}

TEST(SysinfoTest, UserIdOverride) {
  EXPECT_EQ(base::internal::UserIdOverrideFrom(nullptr), std::nullopt);
  // Unlike the CPU count, the whole string must be a number, so trailing letters void it instead
  // of being cut off.
  EXPECT_EQ(base::internal::UserIdOverrideFrom("1000x"), std::nullopt);
  EXPECT_EQ(base::internal::UserIdOverrideFrom("-1"), std::nullopt);
  EXPECT_EQ(base::internal::UserIdOverrideFrom("1000"), 1000u);
}

// The uid is remembered for the life of the process, so each check gets a child of its own, and
// the changed environment stays out of the parent. In the first child, the later value 2000 must
// have no effect.
TEST(SysinfoDeathTest, UserIdOverrideIsReadOnce) {
  EXPECT_EXIT(
      {
        setenv("KAVRIN_USER_PROD_UID", "1000", 1);
        const bool first = base::internal::GetEffectiveUserId() == 1000u;
        setenv("KAVRIN_USER_PROD_UID", "2000", 1);
        const bool second = base::internal::GetEffectiveUserId() == 1000u;
        std::exit(first && second ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A malformed override is ignored, and the real effective uid is used.
  EXPECT_EXIT(
      {
        setenv("KAVRIN_USER_PROD_UID", "12a", 1);
        std::exit(base::internal::GetEffectiveUserId() == geteuid() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SysinfoTest, MaxVMAreaIsAWholeNumberOfPages) {
  const int64_t area = MaxVMArea();
  // Checked separately because 0 would pass the remainder test below.
  EXPECT_GT(area, 0);
  EXPECT_EQ(area % sysconf(_SC_PAGESIZE), 0);
}

}  // namespace
