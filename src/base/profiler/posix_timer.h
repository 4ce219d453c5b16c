// Per-thread CPU-time timers (POSIX timer_create) for the profile handler,
// and what a delivered profiling signal says about where it came from.
//
// A timer of this class can signal one thread (SetDeliverToTid) instead of
// the process. Its signal carries SI_TIMER and the number of expirations
// the kernel folded into it; a signal of setitimer() carries SI_KERNEL and
// always stands for one expiration.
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
  // Constant-initialised, so a thread-local timer needs no initialisation
  // guard and can be read from a signal handler.
  constexpr PosixTimer() = default;

  static bool IsSupported();

  // Whether a delivered signal came from setitimer() or from a timer of
  // this class.
  static bool SignalFromSetItimer(const siginfo_t* info);
  static bool SignalFromPosixTimer(const siginfo_t* info);
  // How many expirations one delivered signal stands for.
  static int GetSignalOccurrences(const siginfo_t* info);
  // Lets a signal of this class stand for `count` more expirations (for
  // ticks that were dropped earlier); other signals are left alone.
  static void AddToSignalOccurrences(siginfo_t* info, int count);
  // Scales the expirations a signal of this class stands for by `factor`
  // (rounded, at least one) and returns the new number; for other signals
  // returns `factor`.
  static double MultiplySignalOccurrences(siginfo_t* info, double factor);

  // Creates a timer on `clock` that sends `signal_number` to the thread set
  // by SetDeliverToTid, or to the process when none was set.
  absl::Status TimerCreate(clockid_t clock, int signal_number);
  absl::Status TimerDelete();
  // timer_settime(): 0, or -1 with errno set. Signal-safe.
  int TimerSetTime(const struct itimerspec& value);
  void SetDeliverToTid(pid_t tid) { deliver_to_tid_ = tid; }

  // The timer's id, "0" while no timer exists.
  std::string DoStringify() const;

 private:
  timer_t id_ = nullptr;
  bool created_ = false;
  pid_t deliver_to_tid_ = 0;
};

}  // namespace base::posix_timer_internal

#endif  // BASE_PROFILER_POSIX_TIMER_H_
