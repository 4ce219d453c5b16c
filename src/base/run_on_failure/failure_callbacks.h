// Callbacks to run when the process fails, and the one crash-data callback.
//
// Two lists: one for callbacks that are safe inside a signal handler, one for
// the others. Executing a list detaches it first, so each registered
// callback runs at most once and a later registration starts a new list.
// Executing uses only atomic exchanges: a failure handler may do it from
// signal context while another thread registers.
#ifndef BASE_RUN_ON_FAILURE_FAILURE_CALLBACKS_H_
#define BASE_RUN_ON_FAILURE_FAILURE_CALLBACKS_H_

#include <signal.h>

struct FailureContext {
  int signal_number;
  siginfo_t* info;
  void* ucontext;
  void* arg;  // as given at registration
};

using FailureCallback = void (*)(FailureContext context);

// Both return a ticket; tickets of both lists come from one counter,
// starting at 1.
int RunOnFailure(FailureCallback fn, void* arg);
int RunSignalSafeOnFailure(FailureCallback fn, void* arg);

// Remove every entry with the ticket; true when one was removed.
bool CancelRunOnFailure(int ticket);
bool CancelRunSignalSafeOnFailure(int ticket);

namespace base {

struct CrashData {
  siginfo_t* info;
  void* ucontext;
  int signal_number;
  int value;

  static void SetCallback(void (*fn)(const CrashData* data));
};

namespace internal {

enum IsSafeType { kUnsafe = 0, kSafe = 1 };

// Runs the signal-safe list (kSafe) or the ordinary one, in registration
// order.
void ExecuteFailureCallbacks(int signal_number, siginfo_t* info, void* ucontext,
                             IsSafeType safe);

// Calls the crash-data callback, if one is set, and clears it.
void ExecuteCrashDataCallback(int signal_number, siginfo_t* info, void* ucontext, int value);

}  // namespace internal
}  // namespace base

#endif  // BASE_RUN_ON_FAILURE_FAILURE_CALLBACKS_H_
