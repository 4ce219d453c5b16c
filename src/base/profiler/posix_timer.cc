#include "base/profiler/posix_timer.h"

#include <cerrno>

namespace base::posix_timer_internal {

absl::Status PosixTimer::TimerCreate(clockid_t /*clock*/, int /*signal_number*/) {
  return absl::UnimplementedError("timer_create not available on this platform");
}

absl::Status PosixTimer::TimerDelete() {
  return absl::UnimplementedError("timer_delete not available on this platform");
}

int PosixTimer::TimerSetTime(const struct itimerspec& /*value*/) {
  errno = ENOSYS;
  return -1;
}

}  // namespace base::posix_timer_internal
