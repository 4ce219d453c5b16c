// Pieces of the failure path other than the callback lists: the alternate
// signal stack size, the symbolizer hook, the crash of a failed checked
// downcast, and the failure-handler settings. No failure signal handler is
// installed in this build.
#ifndef BASE_RUN_ON_FAILURE_FAILURE_SIGNAL_SUPPORT_H_
#define BASE_RUN_ON_FAILURE_FAILURE_SIGNAL_SUPPORT_H_

#include <sys/types.h>

#include <cstdint>

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(bool, infinite_loop_on_signal);
ABSL_DECLARE_FLAG(bool, suppress_failure_output);
ABSL_DECLARE_FLAG(bool, test_indicate_sighandler_done);
ABSL_DECLARE_FLAG(int32_t, stacktrace_timeout);
ABSL_DECLARE_FLAG(int32_t, coredump_timeout);

// 128 KiB rounded up to whole pages.
int GetRequiredAlternateSignalStackSize();
bool UseAlternateSignalHandlerStack();
pid_t GetMainThreadPid();
void SetStackContentsNumWordsInFailureHandlerForTesting(int words);
void DefaultStackDumper(void* ucontext);

namespace base::internal {

// Hands the interrupted program counter and the interrupted stack to
// Abseil's debug stack-trace hook, when one is registered.
void EmitSymbolizerURL(void* ucontext);

}  // namespace base::internal

namespace casts_internal {

[[noreturn]] void BadDownCastCrash(const char* what, const char* actual_type);

}  // namespace casts_internal

#endif  // BASE_RUN_ON_FAILURE_FAILURE_SIGNAL_SUPPORT_H_
