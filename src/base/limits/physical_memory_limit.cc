/*
 * Computes an address-space limit from physical memory, applies it with setrlimit() and reads the
 * current one back.
 */
#include "base/limits/physical_memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

#include "base/logging.h"
#include "base/system/sysinfo.h"

namespace base::internal {

int64_t PhysicalMemoryLimitFor(int64_t physical_memory, double fraction, bool vary_by_pid,
                               int pid) {
  // Processes of one job get slightly different limits so that they do not
  // all fail at the same moment.
  constexpr double kFactorByPid[4] = {1.0, 0.95, 0.9, 0.85};
  // Process id 4242 leaves remainder 2, hence 0.9: with 1000000000 bytes and a fraction of 0.5 the
  // limit is 450000000.
  const double factor = vary_by_pid ? kFactorByPid[pid % 4] : 1.0;
  const double limit = static_cast<double>(physical_memory) * fraction * factor;
  constexpr double kCap = 2147483647.0;
  // Scaling the cap keeps capped processes apart: 8000000000 bytes at 0.5 with factor 0.95 gives
  // 2040109464.
  if (limit > kCap) return static_cast<int64_t>(factor * kCap);
  return static_cast<int64_t>(limit);
}

}  // namespace base::internal

int LimitPhysicalMemory(double fraction, bool vary_by_pid) {
  CHECK(fraction >= 0.01);
  const int64_t limit =
      base::internal::PhysicalMemoryLimitFor(PhysicalMem(), fraction, vary_by_pid, getpid());
  struct rlimit r;
  r.rlim_cur = static_cast<rlim_t>(limit);
  r.rlim_max = static_cast<rlim_t>(limit);
  return setrlimit(RLIMIT_AS, &r);
}

int64_t GetPhysicalMemoryLimit() {
  struct rlimit r;
  if (getrlimit(RLIMIT_AS, &r) != 0) return 0;
  // Checked before the cast, since larger unsigned values do not fit in int64_t.
  if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur > INT64_MAX) return INT64_MAX;
  return static_cast<int64_t>(r.rlim_cur);
}
