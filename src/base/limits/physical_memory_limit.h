// Capping the address space at a fraction of physical memory.
#ifndef BASE_LIMITS_PHYSICAL_MEMORY_LIMIT_H_
#define BASE_LIMITS_PHYSICAL_MEMORY_LIMIT_H_

#include <cstdint>

// Sets RLIMIT_AS (soft and hard) to `fraction` of physical memory, scaled
// down by 0, 5, 10 or 15 percent by process id when `vary_by_pid`, and never
// above 2147483647 bytes times that factor. Returns setrlimit()'s result. A
// fraction below 0.01 ends the process.
int LimitPhysicalMemory(double fraction, bool vary_by_pid);

// The soft RLIMIT_AS in bytes: INT64_MAX when unlimited, 0 when it cannot be
// read.
int64_t GetPhysicalMemoryLimit();

namespace base::internal {

// The limit LimitPhysicalMemory() sets for the given inputs.
int64_t PhysicalMemoryLimitFor(int64_t physical_memory, double fraction, bool vary_by_pid,
                               int pid);

}  // namespace base::internal

#endif  // BASE_LIMITS_PHYSICAL_MEMORY_LIMIT_H_
