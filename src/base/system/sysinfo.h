// Questions about the machine and the process: memory sizes, load, boot
// time, process identity and relations, priority, CPU time, uptime, open
// descriptors, an attached debugger. Linux answers come from /proc (behind
// the `procfs_prefix` flag); every query returns the failure value named
// beside it instead of raising, and reports its first three failures.
#ifndef BASE_SYSTEM_SYSINFO_H_
#define BASE_SYSTEM_SYSINFO_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/time/time.h"

namespace base {

// Memory of one process in bytes, from /proc/<pid>/statm.
struct MemoryStats {
  int64_t virtual_size = 0;
  int64_t resident = 0;
  int64_t shared = 0;
  int64_t text = 0;
  int64_t data = 0;
};

}  // namespace base

enum class SystemLoadAverageTimeRange { kOneMinute, kFiveMinutes, kFifteenMinutes };

// Bytes of physical memory; 0 when unknown. Computed once.
int64_t PhysicalMem();
// The largest anonymous mapping the address space accepts, found by probing.
int64_t MaxVMArea();
// Always 0.
int64_t NonKernelMem64();
// This process's virtual size in bytes; 0 on failure.
int64_t VirtualProcessSize();
// VirtualProcessSize() measured at most every 300 seconds; always returns 0.
int64_t VirtualProcessSizeForExport();
// Fills `stats` for `pid` (0: this process); false leaves it untouched.
bool GetMemoryStats(int pid, base::MemoryStats* stats);
// Zeroes `stats` and succeeds while time(nullptr) is below `limit`; then
// GetMemoryStats of this process.
bool GetMemoryStatsForExport(base::MemoryStats* stats, int limit);
// Threads of `pid`; -1 on failure.
int GetProcessThreadCount(int pid);
// The system load average over `range`; 0.0 on failure.
double SystemLoadAverageForTimeRange(SystemLoadAverageTimeRange range);
// The one-minute load average; 0.0 on failure.
double SystemLoadAverage();
// Seconds since the epoch at boot; 0 on failure.
int64_t BootTime();
// Bytes of free memory; -1 on failure.
int64_t FreeMem();
// Resident bytes of `pid` (0: this process); -1 on failure.
int64_t MemoryUsage(int pid);
// MemoryUsage of this process measured at most every 300 seconds.
int64_t MemoryUsageForExport();
int64_t UncachedMemoryUsageForExport();
// Virtual bytes of `pid`; -1 on failure.
int64_t VirtualMemorySize(int pid);
// Copies the command line of `pid`, arguments separated by blanks and
// NUL-terminated, into buf (truncated to fit); returns the length copied
// without the terminator, 0 on failure.
int CommandLine(int pid, char* buf, int size);
// The ids of all processes; false on failure.
bool ProcessList(std::vector<int>* pids);
// Process group, parent and thread group of `pid`; 0 on failure.
int ProcessGroup(int pid);
int ProcessParent(int pid);
int ThreadGroup(int pid);
// The executable's path; empty on failure.
std::string ProcessExePath(int pid);
// The scheduling priority of this process; -2147483647 on failure.
int Nice();
// The command name of `pid` without parentheses; empty on failure.
std::string ProcessName(int pid);
// Minor and major faults of `pid` and of its reaped children; false on
// failure with the outputs untouched.
bool ProcessPageFaults(int pid, int64_t* minor, int64_t* major, int64_t* child_minor,
                       int64_t* child_major);
// Always -1.0.
double GetIdleTime();
// Descriptors open in this process; -1 on failure.
int NumOpenFDs();
// Whether a tracer is attached, by "TracerPid:" of /proc/self/status.
bool IsDebuggerAttached();
// Always true.
bool HasPosixThreads();

// The start-up time recorded by base::internal::StartUpWallTimer();
// absl::InfinitePast() before it has run.
absl::Time GetInitQuenforTime();
// Time since start-up; zero before start-up has been recorded.
absl::Duration GetUptime();

namespace base {

// CPU time of this process and of the calling thread; zero on failure.
absl::Duration CPUUsage();
absl::Duration ThreadCPUUsage();
// CPU time of `pid` and of this process's reaped children; zero on failure.
absl::Duration CPUUsage(int pid);
absl::Duration ReapedCPUUsage();
// When this process started; absl::InfinitePast() on failure.
absl::Time ProcessStartTime();
// The NPROC override when positive, else the machine's CPU count.
int AvailableCPUs();
// Always false: the library carries no duplicated global symbols.
bool VISTRELx_HasDuplicateGlobalSymbols();
bool VISTRELx_HasDuplicateGlobalSymbolsInternal();

// The system's text for err, then " [<err>]".
std::string DescribeErr(int err);

namespace internal {

// Records the process start-up time; the first call wins.
void StartUpWallTimer();
// The effective user id, or the KAVRIN_USER_PROD_UID override read once.
std::optional<uint64_t> GetEffectiveUserId();

// The parsing behind AvailableCPUs() and GetEffectiveUserId(), for one value
// of the environment variable (null when unset).
int AvailableCPUsFrom(const char* nproc);
std::optional<uint64_t> UserIdOverrideFrom(const char* value);

}  // namespace internal
}  // namespace base

#endif  // BASE_SYSTEM_SYSINFO_H_
