/*
 * Defines the failure-handling flags and the small helpers of the failure path. The stack size is
 * computed once and cached, EmitSymbolizerURL collects program counters and passes them to a
 * registered hook with a writer to stderr, and BadDownCastCrash logs the two types and ends the
 * process. The helpers do not call one another.
 */
#include "base/run_on_failure/failure_signal_support.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "absl/base/attributes.h"
#include "absl/base/call_once.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/flags/flag.h"
#include "base/current_stack_trace.h"
#include "base/stack_dump.h"

ABSL_FLAG(bool, infinite_loop_on_signal, false, "Loop forever instead of dying on a signal");
ABSL_FLAG(bool, suppress_failure_output, false, "Write nothing when the process fails");
ABSL_FLAG(bool, test_indicate_sighandler_done, false,
          "Say when the failure signal handler has finished");
ABSL_FLAG(int32_t, stacktrace_timeout, 300, "Seconds allowed for the failure stack dump");
ABSL_FLAG(int32_t, coredump_timeout, 300, "Seconds allowed for the core dump");

namespace {

constexpr int kAlternateStackBytes = 128 * 1024;
constexpr int kSymbolizedFrames = 32;

}  // namespace

// Adding page - 1 before the division rounds up. With 4096-byte pages, (131072 + 4095) / 4096 is
// 32, and 32 * 4096 gives 131072 again, so an exact multiple does not grow.
int GetRequiredAlternateSignalStackSize() {
  static int size = 0;
  static absl::once_flag once;
  absl::call_once(once, [] {
    // No allocator in this build asks for a larger stack.
    const int multiplier = 1;
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    size = (kAlternateStackBytes + page - 1) / page * page * multiplier;
  });
  return size;
}

bool UseAlternateSignalHandlerStack() { return false; }

// On Linux the main thread's id equals the process id, whichever thread asks.
pid_t GetMainThreadPid() { return getpid(); }

void SetStackContentsNumWordsInFailureHandlerForTesting(int /*words*/) {}

void DefaultStackDumper(void* /*ucontext*/) {}

namespace base::internal {

// Not inlined: without a context the stack handed on starts at the caller.
ABSL_ATTRIBUTE_NOINLINE void EmitSymbolizerURL(void* ucontext) {
  const absl::debugging_internal::SymbolizeUrlEmitter hook =
      absl::debugging_internal::GetDebugStackTraceHook();
  if (hook == nullptr) return;
  // One entry more than the frame limit, for the interrupted program counter stored ahead of up to
  // 32 callers.
  void* stack[kSymbolizedFrames + 1];
  int depth = 0;
  // Abseil's walk from the context follows frame pointers, which optimised
  // code does not keep.
  if (ucontext == nullptr) {
    depth = GetStackFrames(stack, kSymbolizedFrames, 0);
  } else {
    void* pc = absl::debugging_internal::GetProgramCounter(ucontext);
    // Without a program counter depth stays 0 and the callers start at the first entry, leaving no
    // gap.
    if (pc != nullptr) stack[depth++] = pc;
    depth += GetInterruptedStackFrames(stack + depth, nullptr, kSymbolizedFrames, nullptr);
  }
  hook(stack, depth, base::DebugWriteToStderr, nullptr);
}

}  // namespace base::internal

namespace casts_internal {

// A name that cannot be demangled comes back as null and is printed raw. The demangled buffer is
// not freed because the process ends here.
void BadDownCastCrash(const char* what, const char* actual_type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(actual_type, nullptr, nullptr, &status);
  ABSL_RAW_LOG(FATAL, "%s: down_cast failed (actual type = %s)", what,
               demangled != nullptr ? demangled : actual_type);
  abort();
}

}  // namespace casts_internal
