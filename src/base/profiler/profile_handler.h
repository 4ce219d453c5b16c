// The process-wide owner of the profiling signal and its interval timer.
//
// Clients register callbacks; every tick of the timer calls each of them,
// newest first, in signal context. The handler decides the signal and timer
// (CPU time with SIGPROF, or wall time with SIGALRM when CPUPROFILE_REALTIME
// is set) and the frequency (CPUPROFILE_FREQUENCY or FREQUENCY, default 100,
// at most 4000 per second). Unless the process allows a profiling signal
// handler, it only counts its callbacks and never installs anything.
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

// Stuck program counters cannot be detected in this build: returns false.
bool ProfileHandlerEnableStuckPcDetection();

namespace base::profile_handler_internal {

bool IsThisThreadPerThreadTimerValid();
// Whether the calling thread owns a per-thread timer; false while the
// callback list is busy.
bool GetThisThreadPerThreadTimer(base::posix_timer_internal::PosixTimer* timer);

// Lets the handler install its signal handler and arm timers although the
// process does not ask for it. Takes effect only before the handler's first
// use; profiler tests call it first thing.
void AllowSignalHandlerForTesting();

}  // namespace base::profile_handler_internal

#endif  // BASE_PROFILER_PROFILE_HANDLER_H_
