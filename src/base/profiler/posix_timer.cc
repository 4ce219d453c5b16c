/*
 * Wraps one POSIX timer and interprets the signals it sends. The static functions work on a
 * siginfo_t alone: its overrun field holds the expirations beyond the first, so a signal stands
 * for overrun + 1. The other methods need a successful TimerCreate() first.
 */
#include "base/profiler/posix_timer.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>

#include "absl/strings/str_cat.h"

// Older C libraries name the thread-id member of struct sigevent only
// through its union.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace base::posix_timer_internal {

bool PosixTimer::IsSupported() {
#if defined(__linux__)
  return true;
#else
  return false;
#endif
}

bool PosixTimer::SignalFromSetItimer(const siginfo_t* info) {
  return info != nullptr && info->si_code == SI_KERNEL;
}

bool PosixTimer::SignalFromPosixTimer(const siginfo_t* info) {
  return info != nullptr && info->si_code == SI_TIMER;
}

int PosixTimer::GetSignalOccurrences(const siginfo_t* info) {
  if (!SignalFromPosixTimer(info) || info->si_overrun < 0) return 1;
  return info->si_overrun < INT_MAX ? info->si_overrun + 1 : INT_MAX;
}

// With overrun 2 and count 4 the new overrun is 6, so the signal stands for 7. The sum is 64-bit,
// and the cap of INT_MAX - 1 leaves room for the one added when reading.
void PosixTimer::AddToSignalOccurrences(siginfo_t* info, int count) {
  if (!SignalFromPosixTimer(info) || count <= 0) return;
  const int64_t overrun = int64_t{GetSignalOccurrences(info)} - 1 + count;
  info->si_overrun = static_cast<int>(overrun < INT_MAX ? overrun : INT_MAX - 1);
}

double PosixTimer::MultiplySignalOccurrences(siginfo_t* info, double factor) {
  if (!SignalFromPosixTimer(info)) return factor;
  double occurrences = std::round(GetSignalOccurrences(info) * factor);
  // Written as a negation so that NaN is caught along with results that round to zero. Overrun 0
  // and factor 2.6 give 3 occurrences, stored as overrun 2.
  if (!(occurrences >= 1)) occurrences = 1;
  if (occurrences > INT_MAX) occurrences = INT_MAX;
  info->si_overrun = static_cast<int>(occurrences) - 1;
  return occurrences;
}

absl::Status PosixTimer::TimerCreate(clockid_t clock, int signal_number) {
  if (created_) return absl::FailedPreconditionError("timer already created");
  struct sigevent event = {};
  event.sigev_signo = signal_number;
  // The thread must be set before this call; changing it later doesn't affect an existing timer.
  if (deliver_to_tid_ != 0) {
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_notify_thread_id = deliver_to_tid_;
  } else {
    event.sigev_notify = SIGEV_SIGNAL;
  }
  if (timer_create(clock, &event, &id_) != 0) {
    return absl::ErrnoToStatus(errno, "timer_create");
  }
  created_ = true;
  return absl::OkStatus();
}

absl::Status PosixTimer::TimerDelete() {
  if (!created_) return absl::FailedPreconditionError("no timer to delete");
  // Cleared before the call, so even after a failed deletion the object accepts a new
  // TimerCreate().
  created_ = false;
  if (timer_delete(id_) != 0) return absl::ErrnoToStatus(errno, "timer_delete");
  return absl::OkStatus();
}

int PosixTimer::TimerSetTime(const struct itimerspec& value) {
  if (!created_) {
    errno = EINVAL;
    return -1;
  }
  return timer_settime(id_, 0, &value, nullptr);
}

std::string PosixTimer::DoStringify() const {
  if (!created_) return "0";
  return absl::StrCat(reinterpret_cast<intptr_t>(id_));
}

}  // namespace base::posix_timer_internal
