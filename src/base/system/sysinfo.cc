/*
 * Answers questions about the machine and its processes, mostly by parsing text under /proc, with
 * system calls for clocks, priority, page size, links and directories. A typical query declares a
 * static report, reads its file through ReadProcfsFile, parses the fields and scales pages,
 * kilobytes or clock ticks to bytes or durations. On failure it hands the reason to Report and
 * returns its own failure value. State kept between calls includes the failure counters, the
 * mutex-guarded caches of memory figures, environment overrides read once, and the start-up time,
 * which StartUpWallTimer must publish before GetUptime can measure anything.
 */
#include "base/system/sysinfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/strerror.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/base/log_severity.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "base/init/load_order.h"
#include "base/logging.h"
#include "base/system/parsed_process_stat.h"
#include "base/system/procfs.h"

namespace {

using base::internal::ProcfsPath;
using base::internal::ProcPidPath;
using base::internal::ReadProcfsFile;

// Lies far outside the range of real priorities, -20 to 19 on Linux, so it cannot be mistaken for
// one; -1 could be.
constexpr int kNiceFailure = -2147483647;
// In seconds, since it is compared with differences of time(nullptr).
constexpr int64_t kExportInterval = 300;

// The failure report of one query: its name, the line it is defined on, and
// how many times it failed. Only the first three failures are handed to
// Abseil's internal log hook, so a query failing in a loop reports a few
// times and then stays quiet.
struct QueryReport {
  const char* name;
  int line;
  std::atomic<int64_t> failures{0};
};

// The variable is static, so each query keeps one failure count across calls and threads. Shared
// helpers take a pointer to it, and their failures are then counted under the query that called
// them.
#define QUERY_REPORT(query_name) \
  static QueryReport report { query_name, __LINE__ }

void Report(QueryReport* report, const std::string& detail) {
  // fetch_add returns the count before the increment, so the values 0, 1 and 2 pass and the fourth
  // failure is silent. Relaxed order is enough because the counter guards no other data.
  if (report->failures.fetch_add(1, std::memory_order_relaxed) <= 2) {
    absl::raw_logging_internal::internal_log_function(
        absl::LogSeverity::kError, "base/sysinfo.cc", report->line,
        absl::StrCat(report->name, "(): ", detail));
  }
}

// Uses the current errno, so it has to be called right after the failed operation, before anything
// else can overwrite it.
std::string ReadFailure(absl::string_view path) {
  return absl::StrCat("cannot read ", ProcfsPath(path), ": ", base::DescribeErr(errno));
}

// The value in kilobytes of `key` ("MemTotal:") in /proc/meminfo text.
bool MeminfoKilobytes(absl::string_view contents, absl::string_view key, int64_t* kb) {
  for (absl::string_view line : absl::StrSplit(contents, '\n')) {
    // For "MemTotal:    2048 kB", removing the key and the unit leaves the number with blanks
    // around it, which SimpleAtoi accepts, giving 2048. The first line with the key decides the
    // result, even when its number cannot be parsed.
    if (!absl::ConsumePrefix(&line, key)) continue;
    absl::ConsumeSuffix(&line, "kB");
    return absl::SimpleAtoi(line, kb);
  }
  return false;
}

int64_t PageSize() { return sysconf(_SC_PAGESIZE); }

int64_t ClockTicksPerSecond() { return sysconf(_SC_CLK_TCK); }

// The fields of /proc/<pid>/statm in pages: size, resident, shared, text,
// lib, data.
bool ReadStatm(int pid, int64_t pages[6], QueryReport* report) {
  const std::string path = ProcPidPath(pid, "statm");
  std::string contents;
  if (!ReadProcfsFile(path, &contents)) {
    Report(report, ReadFailure(path));
    return false;
  }
  // Splitting at the newline too keeps it out of the last field. The pieces are views into
  // contents, which must outlive them.
  std::vector<absl::string_view> fields =
      absl::StrSplit(contents, absl::ByAnyChar(" \n"), absl::SkipEmpty());
  if (fields.size() < 6) {
    Report(report, absl::StrCat("malformed ", ProcfsPath(path)));
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    // A failure here can leave earlier entries of pages already written, so callers use the array
    // only after a true result.
    if (!absl::SimpleAtoi(fields[i], &pages[i])) {
      Report(report, absl::StrCat("malformed ", ProcfsPath(path)));
      return false;
    }
  }
  return true;
}

// Reads /proc/<pid>/stat into `contents`; reports a failure to `report`.
bool ReadStat(int pid, std::string* contents, QueryReport* report) {
  const std::string path = ProcPidPath(pid, "stat");
  if (ReadProcfsFile(path, contents)) return true;
  Report(report, ReadFailure(path));
  return false;
}

// One signed field of /proc/<pid>/stat, or `failure`.
int64_t StatSignedField(int pid, size_t index, int64_t failure, QueryReport* report) {
  std::string contents;
  if (!ReadStat(pid, &contents, report)) return failure;
  base::ParsedProcessStat stat(std::move(contents));
  absl::StatusOr<int64_t> value = stat.GetSignedIntField(index);
  if (!value.ok()) {
    Report(report, absl::StrCat("", value.status().message()));
    return failure;
  }
  return *value;
}

// The value of `key` ("Tgid:") in /proc/<pid>/status, or `failure`.
int64_t StatusField(int pid, absl::string_view key, int64_t failure, QueryReport* report) {
  const std::string path = ProcPidPath(pid, "status");
  std::string contents;
  if (!ReadProcfsFile(path, &contents)) {
    Report(report, ReadFailure(path));
    return failure;
  }
  for (absl::string_view line : absl::StrSplit(contents, '\n')) {
    int64_t value;
    // The key is followed by a tab, which SimpleAtoi skips: "Tgid:\t1234" gives 1234.
    if (absl::ConsumePrefix(&line, key) && absl::SimpleAtoi(line, &value)) return value;
  }
  Report(report, absl::StrCat("no ", key, " in ", ProcfsPath(path)));
  return failure;
}

absl::Duration ClockUsage(clockid_t clock) {
  timespec ts;
  if (clock_gettime(clock, &ts) != 0) {
    // EINVAL, the answer for a clock the system does not support, gives zero without a log line;
    // other errors are logged as well.
    if (errno != EINVAL) {
      ABSL_RAW_LOG(ERROR, "Got bad error code from clock_gettime: %d", errno);
    }
    return absl::ZeroDuration();
  }
  return absl::DurationFromTimespec(ts);
}

absl::Duration TicksToDuration(uint64_t ticks) {
  const int64_t per_second = ClockTicksPerSecond();
  if (per_second <= 0) return absl::ZeroDuration();
  // Dividing as doubles keeps the fraction: 250 ticks at 100 per second make 2.5 seconds.
  return absl::Seconds(static_cast<double>(ticks) / static_cast<double>(per_second));
}

// Null until the start-up time is recorded. The object is never freed or changed once published,
// so readers can use it without a lock.
std::atomic<absl::Time*> start_up_time{nullptr};

}  // namespace

namespace base {

// For ENOENT, which is 2 on Linux, this gives "No such file or directory [2]".
std::string DescribeErr(int err) {
  return absl::StrCat(absl::base_internal::StrError(err), " [", err, "]");
}

namespace internal {

void StartUpWallTimer() {
  auto* now = new absl::Time(absl::Now());
  absl::Time* expected = nullptr;
  // Only the call that finds a null pointer stores its time; a later or losing call deletes its
  // own object. The release half of the exchange makes the finished time visible to readers that
  // load with acquire.
  if (!start_up_time.compare_exchange_strong(expected, now, std::memory_order_acq_rel)) {
    delete now;
  }
}

int AvailableCPUsFrom(const char* nproc) {
  if (nproc != nullptr) {
    // strtol stops at the first character that is not a digit, so "4x" counts as 4, while "abc"
    // gives 0 and falls through to the machine's count.
    const int value = static_cast<int>(strtol(nproc, nullptr, 10));
    if (value > 0) return value;
  }
  return absl::base_internal::NumCPUs();
}

std::optional<uint64_t> UserIdOverrideFrom(const char* value) {
  uint64_t id;
  // The whole text has to be a decimal number: "1000" is accepted, but "12x" gives no override.
  if (value != nullptr && absl::numbers_internal::safe_strtou64_base(value, &id, 10)) {
    return id;
  }
  return std::nullopt;
}

std::optional<uint64_t> GetEffectiveUserId() {
  // The environment is consulted only on the first call. Without an override, geteuid() is asked
  // each time, so a later change of the effective user is seen.
  static const std::optional<uint64_t> override_id =
      UserIdOverrideFrom(getenv("KAVRIN_USER_PROD_UID"));
  if (override_id.has_value()) return override_id;
  return static_cast<uint64_t>(geteuid());
}

}  // namespace internal

absl::Duration CPUUsage() { return ClockUsage(CLOCK_PROCESS_CPUTIME_ID); }

absl::Duration ThreadCPUUsage() { return ClockUsage(CLOCK_THREAD_CPUTIME_ID); }

absl::Duration CPUUsage(int pid) {
  QUERY_REPORT("CPUUsage");
  std::string contents;
  if (!ReadStat(pid, &contents, &report)) return absl::ZeroDuration();
  ParsedProcessStat stat(std::move(contents));
  // Indexes 13 and 14 are the user and system time in clock ticks. They are summed before the
  // conversion.
  absl::StatusOr<uint64_t> user = stat.GetUnsignedIntField(13);
  absl::StatusOr<uint64_t> system = stat.GetUnsignedIntField(14);
  if (!user.ok() || !system.ok()) {
    // When both fields fail, the message for the user time is reported.
    Report(&report, std::string((user.ok() ? system.status() : user.status()).message()));
    return absl::ZeroDuration();
  }
  return TicksToDuration(*user + *system);
}

absl::Duration ReapedCPUUsage() {
  QUERY_REPORT("ReapedCPUUsage");
  std::string contents;
  if (!ReadStat(0, &contents, &report)) return absl::ZeroDuration();
  ParsedProcessStat stat(std::move(contents));
  absl::StatusOr<int64_t> user = stat.GetSignedIntField(15);
  absl::StatusOr<int64_t> system = stat.GetSignedIntField(16);
  // Both values are signed in the file, so negative ones are refused before the casts below, which
  // would turn them into huge tick counts.
  if (!user.ok() || !system.ok() || *user < 0 || *system < 0) {
    Report(&report, "malformed stat line");
    return absl::ZeroDuration();
  }
  return TicksToDuration(static_cast<uint64_t>(*user) + static_cast<uint64_t>(*system));
}

absl::Time ProcessStartTime() {
  QUERY_REPORT("ProcessStartTime");
  // Start times in /proc are counted from boot, so the boot time is needed first. Its failure is
  // already reported by BootTime itself.
  const int64_t boot = BootTime();
  if (boot == 0) return absl::InfinitePast();
  std::string contents;
  if (!ReadStat(0, &contents, &report)) return absl::InfinitePast();
  ParsedProcessStat stat(std::move(contents));
  absl::StatusOr<uint64_t> ticks = stat.GetUnsignedIntField(21);
  if (!ticks.ok()) {
    Report(&report, std::string(ticks.status().message()));
    return absl::InfinitePast();
  }
  // With a boot time of 1000 and 250 ticks at 100 per second, the process started at 1002.5
  // seconds after the epoch.
  return absl::FromUnixSeconds(boot) + TicksToDuration(*ticks);
}

int AvailableCPUs() {
  // NPROC is read on the first call only; later changes to the environment have no effect.
  static const int cpus = internal::AvailableCPUsFrom(getenv("NPROC"));
  return cpus;
}

bool VISTRELx_HasDuplicateGlobalSymbolsInternal() { return false; }

bool VISTRELx_HasDuplicateGlobalSymbols() {
  return VISTRELx_HasDuplicateGlobalSymbolsInternal();
}

}  // namespace base

namespace {
// Guards the cached physical memory size; its destruction is registered at
// load.
BASE_LOAD_TIME_LOCK(physical_mem_lock, kPhysicalMemoryLock);
}  // namespace

int64_t PhysicalMem() {
  QUERY_REPORT("PhysicalMem");
  static bool computed = false;
  static int64_t bytes = 0;
  absl::MutexLock lock(&physical_mem_lock);
  if (!computed) {
    // Set before the read, so a failure is remembered too: later calls return 0 without trying
    // again.
    computed = true;
    std::string contents;
    int64_t kb;
    if (!ReadProcfsFile("/proc/meminfo", &contents)) {
      Report(&report, ReadFailure("/proc/meminfo"));
    } else if (MeminfoKilobytes(contents, "MemTotal:", &kb) && kb > 0) {
      bytes = kb * 1024;
    } else {
      Report(&report, "no MemTotal in /proc/meminfo");
    }
  }
  return bytes;
}

// Builds the size from the largest power of two downwards, keeping each step that can still be
// mapped. If the limit were 5 pages, the step of 4 would be kept, 2 refused because 6 is too much,
// and 1 kept, giving 5. The result depends on what is mapped at the time of the call.
int64_t MaxVMArea() {
  const int64_t page = PageSize();
  int64_t size = 0;
  // All steps from 2^62 down add up to less than 2^63, so size + step cannot overflow int64_t.
  for (int64_t step = int64_t{1} << 62; step >= page; step >>= 1) {
    void* p = mmap(nullptr, static_cast<size_t>(size + step), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      // Each trial mapping is released at once, so that the next, larger trial does not have to
      // fit beside it.
      munmap(p, static_cast<size_t>(size + step));
      size += step;
    }
  }
  LOG(INFO) << "Max VM Area = " << size;
  return size;
}

int64_t NonKernelMem64() { return 0; }

int64_t VirtualProcessSize() {
  QUERY_REPORT("VirtualProcessSize");
  int64_t pages[6];
  if (!ReadStatm(0, pages, &report)) return 0;
  return pages[0] * PageSize();
}

int64_t VirtualProcessSizeForExport() {
  static absl::Mutex mu(absl::kConstInit);
  static int64_t last_time = 0;
  static int64_t last_size = 0;
  absl::MutexLock lock(&mu);
  const int64_t now = time(nullptr);
  // last_time starts at 0, so the first call measures under any ordinary clock setting. A failed
  // measurement is kept for the interval like a good one.
  if (now - last_time >= kExportInterval) {
    last_time = now;
    last_size = VirtualProcessSize();
  }
  return last_size;
}

bool GetMemoryStats(int pid, base::MemoryStats* stats) {
  QUERY_REPORT("GetMemoryStats");
  int64_t pages[6];
  if (!ReadStatm(pid, pages, &report)) return false;
  const int64_t page = PageSize();
  // stats is written only after every field has been parsed, which keeps it untouched on failure.
  // Index 4, the library pages, has no member and is skipped.
  stats->virtual_size = pages[0] * page;
  stats->resident = pages[1] * page;
  stats->shared = pages[2] * page;
  stats->text = pages[3] * page;
  stats->data = pages[5] * page;
  return true;
}

bool GetMemoryStatsForExport(base::MemoryStats* stats, int limit) {
  if (time(nullptr) < limit) {
    *stats = base::MemoryStats();
    return true;
  }
  return GetMemoryStats(getpid(), stats);
}

int GetProcessThreadCount(int pid) {
  QUERY_REPORT("GetProcessThreadCount");
  return static_cast<int>(StatSignedField(pid, 19, -1, &report));
}

double SystemLoadAverageForTimeRange(SystemLoadAverageTimeRange range) {
  QUERY_REPORT("SystemLoadAverage");
  std::string contents;
  if (!ReadProcfsFile("/proc/loadavg", &contents)) {
    Report(&report, ReadFailure("/proc/loadavg"));
    return 0.0;
  }
  std::vector<absl::string_view> fields = absl::StrSplit(contents, ' ', absl::SkipEmpty());
  // The enumerators follow the order of the first three fields, so their values serve as indexes:
  // for "0.52 0.58 0.59 1/389 4321", kFifteenMinutes selects 0.59. Reordering the enum would
  // select the wrong average.
  const size_t index = static_cast<size_t>(range);
  double value;
  if (fields.size() <= index || !absl::SimpleAtod(fields[index], &value)) {
    Report(&report, "malformed /proc/loadavg");
    return 0.0;
  }
  return value;
}

double SystemLoadAverage() {
  return SystemLoadAverageForTimeRange(SystemLoadAverageTimeRange::kOneMinute);
}

int64_t BootTime() {
  QUERY_REPORT("BootTime");
  std::string contents;
  if (!ReadProcfsFile("/proc/stat", &contents)) {
    Report(&report, ReadFailure("/proc/stat"));
    return 0;
  }
  for (absl::string_view line : absl::StrSplit(contents, '\n')) {
    int64_t seconds;
    // The blank in the prefix belongs to the match; "btime 1000" leaves "1000" to be parsed.
    if (absl::ConsumePrefix(&line, "btime ") && absl::SimpleAtoi(line, &seconds)) {
      return seconds;
    }
  }
  Report(&report, "no btime in /proc/stat");
  return 0;
}

int64_t FreeMem() {
  QUERY_REPORT("FreeMem");
  std::string contents;
  if (!ReadProcfsFile("/proc/meminfo", &contents)) {
    Report(&report, ReadFailure("/proc/meminfo"));
    return -1;
  }
  int64_t kb;
  // MemAvailable is preferred because it also counts memory the kernel can reclaim; MemFree serves
  // when that line is absent or cannot be parsed.
  if (MeminfoKilobytes(contents, "MemAvailable:", &kb) ||
      MeminfoKilobytes(contents, "MemFree:", &kb)) {
    return kb * 1024;
  }
  Report(&report, "no MemAvailable or MemFree in /proc/meminfo");
  return -1;
}

int64_t MemoryUsage(int pid) {
  QUERY_REPORT("MemoryUsage");
  int64_t pages[6];
  if (!ReadStatm(pid, pages, &report)) return -1;
  return pages[1] * PageSize();
}

int64_t MemoryUsageForExport() {
  static absl::Mutex mu(absl::kConstInit);
  static int64_t last_time = 0;
  // Starts at the failure value of MemoryUsage, so -1 means that no measurement has succeeded yet.
  static int64_t last_usage = -1;
  absl::MutexLock lock(&mu);
  const int64_t now = time(nullptr);
  if (now - last_time >= kExportInterval) {
    last_time = now;
    last_usage = MemoryUsage(0);
  }
  return last_usage;
}

int64_t UncachedMemoryUsageForExport() { return MemoryUsage(0); }

int64_t VirtualMemorySize(int pid) {
  QUERY_REPORT("VirtualMemorySize");
  int64_t pages[6];
  if (!ReadStatm(pid, pages, &report)) return -1;
  return pages[0] * PageSize();
}

int CommandLine(int pid, char* buf, int size) {
  QUERY_REPORT("CommandLine");
  // The size check also protects the computation of size - 1 below, which must not become negative
  // before its cast.
  if (buf == nullptr || size <= 0) return 0;
  const std::string path = ProcPidPath(pid, "cmdline");
  std::string contents;
  if (!ReadProcfsFile(path, &contents)) {
    Report(&report, ReadFailure(path));
    return 0;
  }
  // Arguments end in NULs; blanks between them read as one line.
  while (!contents.empty() && contents.back() == '\0') contents.pop_back();
  for (char& c : contents) {
    if (c == '\0') c = ' ';
  }
  // Leaves one byte for the terminator. The bytes "ls\0-l\0" have become "ls -l" here; with size
  // 4, "ls " is copied and 3 returned.
  const size_t length = std::min(contents.size(), static_cast<size_t>(size - 1));
  memcpy(buf, contents.data(), length);
  buf[length] = '\0';
  return static_cast<int>(length);
}

bool ProcessList(std::vector<int>* pids) {
  QUERY_REPORT("ProcessList");
  const std::string path = ProcfsPath("/proc");
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    Report(&report, ReadFailure("/proc"));
    return false;
  }
  // Cleared only once the directory is open, so a failure leaves the caller's list as it was.
  pids->clear();
  while (dirent* entry = readdir(dir)) {
    int pid;
    // Process directories have numeric names; entries such as "self" or "meminfo" fail to parse
    // and are passed over.
    if (absl::SimpleAtoi(entry->d_name, &pid) && pid > 0) pids->push_back(pid);
  }
  closedir(dir);
  return true;
}

int ProcessGroup(int pid) {
  QUERY_REPORT("ProcessGroup");
  return static_cast<int>(StatSignedField(pid, 4, 0, &report));
}

int ProcessParent(int pid) {
  QUERY_REPORT("ProcessParent");
  return static_cast<int>(StatSignedField(pid, 3, 0, &report));
}

int ThreadGroup(int pid) {
  QUERY_REPORT("ThreadGroup");
  return static_cast<int>(StatusField(pid, "Tgid:", 0, &report));
}

std::string ProcessExePath(int pid) {
  QUERY_REPORT("ProcessExePath");
  // readlink() is called directly rather than through ReadProcfsFile, so the prefix has to be
  // added here.
  const std::string path = ProcfsPath(ProcPidPath(pid, "exe"));
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof(target));
  // readlink() neither terminates the text nor signals truncation. A completely filled buffer may
  // hold a cut path and is treated as a failure.
  if (n < 0 || static_cast<size_t>(n) == sizeof(target)) {
    Report(&report, absl::StrCat("cannot read link ", path));
    return std::string();
  }
  return std::string(target, static_cast<size_t>(n));
}

int Nice() {
  QUERY_REPORT("Nice");
  // -1 is also a valid priority, so only errno tells it from an error, and errno must be cleared
  // before the call.
  errno = 0;
  const int priority = getpriority(PRIO_PROCESS, 0);
  if (priority == -1 && errno != 0) {
    Report(&report, absl::StrCat("getpriority(): ", base::DescribeErr(errno)));
    return kNiceFailure;
  }
  return priority;
}

std::string ProcessName(int pid) {
  QUERY_REPORT("ProcessName");
  std::string contents;
  if (!ReadStat(pid, &contents, &report)) return std::string();
  base::ParsedProcessStat stat(std::move(contents));
  absl::StatusOr<absl::string_view> comm = stat.GetComm();
  if (!comm.ok()) {
    Report(&report, std::string(comm.status().message()));
    return std::string();
  }
  // GetComm's text includes the parentheses, and this removes the first and last character:
  // "(bash)" has 6 characters, of which 4 are taken from position 1.
  return std::string(comm->substr(1, comm->size() - 2));
}

bool ProcessPageFaults(int pid, int64_t* minor, int64_t* major, int64_t* child_minor,
                       int64_t* child_major) {
  QUERY_REPORT("ProcessPageFaults");
  std::string contents;
  if (!ReadStat(pid, &contents, &report)) return false;
  base::ParsedProcessStat stat(std::move(contents));
  uint64_t faults[4];  // minflt, cminflt, majflt, cmajflt
  for (size_t i = 0; i < 4; ++i) {
    // The kernel lists each count next to that of the reaped children, so indexes 9 to 12 fill
    // faults in the order named above. The outputs are assigned only after all four have parsed.
    absl::StatusOr<uint64_t> value = stat.GetUnsignedIntField(9 + i);
    if (!value.ok()) {
      Report(&report, std::string(value.status().message()));
      return false;
    }
    faults[i] = *value;
  }
  if (minor != nullptr) *minor = static_cast<int64_t>(faults[0]);
  if (child_minor != nullptr) *child_minor = static_cast<int64_t>(faults[1]);
  if (major != nullptr) *major = static_cast<int64_t>(faults[2]);
  if (child_major != nullptr) *child_major = static_cast<int64_t>(faults[3]);
  return true;
}

double GetIdleTime() { return -1.0; }

int NumOpenFDs() {
  QUERY_REPORT("NumOpenFDs");
  const std::string path = ProcfsPath("/proc/self/fd");
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    Report(&report, ReadFailure("/proc/self/fd"));
    return -1;
  }
  // The directory stream's own descriptor is listed too; it is not counted.
  const std::string own = absl::StrCat(dirfd(dir));
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    int fd;
    // The entries "." and ".." do not parse as numbers and drop out here.
    if (absl::SimpleAtoi(entry->d_name, &fd) && own != entry->d_name) ++count;
  }
  closedir(dir);
  return count;
}

bool IsDebuggerAttached() {
  // The whole head of the file: TracerPid lies past the first 150 bytes when
  // the command name is long.
  const std::string path = ProcfsPath("/proc/self/status");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  const ssize_t n = read(fd, buf, sizeof(buf));
  close(fd);
  if (n <= 0) return false;
  // The last byte read gives way to the terminator, so strstr() cannot run past the data.
  buf[n - 1] = '\0';
  const char* key = strstr(buf, "TracerPid:\t");
  if (key == nullptr) return false;
  const char* value = key + strlen("TracerPid:\t");
  // The kernel writes 0 when no tracer is attached. Checking the newline as well ensures that the
  // whole value is 0, not merely its first digit.
  return !(value[0] == '0' && value[1] == '\n');
}

bool HasPosixThreads() { return true; }

absl::Time GetInitQuenforTime() {
  // Acquire pairs with the exchange in StartUpWallTimer, so a pointer that is not null leads to a
  // fully built time.
  const absl::Time* recorded = start_up_time.load(std::memory_order_acquire);
  return recorded == nullptr ? absl::InfinitePast() : *recorded;
}

absl::Duration GetUptime() {
  const absl::Time* recorded = start_up_time.load(std::memory_order_acquire);
  // Both ends come from absl::Now(), the wall clock, so adjusting the system clock changes the
  // reported uptime.
  return recorded == nullptr ? absl::ZeroDuration() : absl::Now() - *recorded;
}
