// The process-wide owner of the profiling signal and its interval timer.
//
// Clients register callbacks; every tick of the timer calls each of them,
// newest first, in signal context. The handler decides the signal and timer
// (CPU time with SIGPROF, or wall time with SIGALRM when CPUPROFILE_REALTIME
// is set) and the frequency (CPUPROFILE_FREQUENCY or FREQUENCY, default 100,
// at most 4000 per second). With CPUPROFILE_USE_PER_THREAD_TIMERS set, each
// registered thread also gets a CPU-time timer of its own, which is restarted
// when it stops firing unless CPUPROFILE_DISABLE_AUTOMATIC_RESET_STUCK_TIMERS
// is set. Until the process allows a profiling signal handler, or a client
// claims the signal, the handler only counts its callbacks and never installs
// anything.
#ifndef BASE_PROFILER_PROFILE_HANDLER_H_
#define BASE_PROFILER_PROFILE_HANDLER_H_

#include <signal.h>

#include <cstdint>

#include "base/profiler/posix_timer.h"

using ProfileHandlerCallback = void (*)(int signal_number, siginfo_t* info,
                                        void* ucontext, void* callback_arg);

struct ProfileHandlerToken {
  ProfileHandlerCallback callback;
  void* callback_arg;
  ProfileHandlerToken* next;
};

struct ProfileHandlerState {
  int32_t frequency;
  int32_t callback_count;
  int64_t interrupts;  // handled plus dropped ticks
  int64_t dropped;     // ticks that found the callback list busy
  int64_t period_extensions;
  bool allowed;
  bool per_thread_timers;
};

// Starts the timer for the calling thread as the timer-sharing state needs.
void ProfileHandlerRegisterThread();

// The handler owns the returned token until it is unregistered.
ProfileHandlerToken* ProfileHandlerRegisterCallback(ProfileHandlerCallback callback,
                                                    void* callback_arg);
void ProfileHandlerUnregisterCallback(ProfileHandlerToken* token);

// Removes every callback and forgets how threads share the timer.
void ProfileHandlerReset();

void ProfileHandlerGetState(ProfileHandlerState* state);

// Lets the handler install its signal handler and arm timers although the
// process did not allow profiling handlers: a client asked to profile claims
// the signal first. False, changing nothing, when a handler the profile
// handler does not own is installed for the signal.
bool ProfileHandlerClaimSignal();

// Lengthens the timer periods of a thread whose ticks keep landing on one
// program counter, and weighs the longer tick accordingly. False where
// per-thread timers do not exist.
bool ProfileHandlerEnableStuckPcDetection();

namespace base::profile_handler_internal {

bool IsThisThreadPerThreadTimerValid();
// Whether the calling thread owns a per-thread timer, which is then copied
// to `timer`; false while the callback list is busy.
bool GetThisThreadPerThreadTimer(base::posix_timer_internal::PosixTimer* timer);

}  // namespace base::profile_handler_internal

#endif  // BASE_PROFILER_PROFILE_HANDLER_H_
