// Per-thread CPU-time timers. This build offers none: every query answers
// as if the process timer were the only source of profiling ticks, and the
// operations that would create or arm a timer fail.
#ifndef BASE_PROFILER_POSIX_TIMER_H_
#define BASE_PROFILER_POSIX_TIMER_H_

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <string>

#include "absl/status/status.h"

namespace base::posix_timer_internal {

class PosixTimer {
 public:
  static bool IsSupported() { return false; }

  // Whether a delivered signal came from setitimer() or from a timer of
  // this class.
  static bool SignalFromSetItimer(const siginfo_t* /*info*/) { return false; }
  static bool SignalFromPosixTimer(const siginfo_t* /*info*/) { return false; }
  // How many expirations one delivered signal stands for.
  static int GetSignalOccurrences(const siginfo_t* /*info*/) { return 1; }
  static void AddToSignalOccurrences(siginfo_t* /*info*/, int /*count*/) {}
  static double MultiplySignalOccurrences(siginfo_t* /*info*/, double factor) {
    return factor;
  }

  absl::Status TimerCreate(clockid_t clock, int signal_number);
  absl::Status TimerDelete();
  // Returns -1 with errno ENOSYS.
  int TimerSetTime(const struct itimerspec& value);
  void SetDeliverToTid(pid_t /*tid*/) {}

  std::string DoStringify() const { return "0"; }
};

}  // namespace base::posix_timer_internal

#endif  // BASE_PROFILER_POSIX_TIMER_H_
