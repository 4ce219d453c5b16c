// Dumping stacks as text for a process in trouble, the settings and queries
// of failure-signal handling, and the process-wide mark that the process is
// dying.
//
// A writer receives each piece of text with its argument. Dumps format into
// fixed stack buffers; only CurrentStackTrace and the string writer allocate.
#ifndef BASE_STACK_DUMP_H_
#define BASE_STACK_DUMP_H_

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "absl/flags/declare.h"

ABSL_DECLARE_FLAG(bool, symbolize_stacktrace);
ABSL_DECLARE_FLAG(int32_t, dump_stack_frames_limit);
ABSL_DECLARE_FLAG(bool, dump_all_maps_on_failure);
ABSL_DECLARE_FLAG(bool, skip_address_map);
ABSL_DECLARE_FLAG(bool, install_signal_handlers);
ABSL_DECLARE_FLAG(std::string, install_named_signal_handlers);
ABSL_DECLARE_FLAG(bool, use_alternate_stack_for_signal_handlers);
ABSL_DECLARE_FLAG(bool, alarm_on_failure);

namespace base {

using DebugWriter = void(const char* text, void* arg);

// Writes with the async-signal-safe error write; `arg` is ignored.
void DebugWriteToStderr(const char* text, void* arg);
void DebugWriteToStream(const char* text, void* stream);  // std::ostream*
void DebugWriteToFile(const char* text, void* file);      // FILE*
void DebugWriteToString(const char* text, void* string);  // std::string*, appended

// The caller's stack, without its own frame and `skip` more, one frame a line,
// at most the dump_stack_frames_limit flag's number of frames.
void DumpStackTrace(int skip, DebugWriter* writer, void* arg);

// One line for `pc` (when not null) and one for each of the `depth` entries
// of `stack`: "    @ <pc>  <symbol>" when symbolize_stacktrace is set, else
// "    @ <pc>".
void DumpPCAndStackTrace(void* pc, void* const* stack, int depth, DebugWriter* writer,
                         void* arg);

// The stack of the code a signal interrupted, from its signal context, with
// Abseil's debug stack-trace hook run on it when one is registered.
void DumpPCAndStackTraceForSignalHandler(void* ucontext, DebugWriter* writer, void* arg);

// Register dumps and address maps are not supported on this platform.
void* GetSP(void* ucontext);
void DumpRegisterContext(void* ucontext, DebugWriter* writer, void* arg);
void DumpAddressMap(DebugWriter* writer, void* arg);

// A stack captured now, to be handed on later.
struct SavedStackTrace {
  static constexpr int kMaxFrames = 32;
  static SavedStackTrace CreateCurrent(int skip);

  int depth = 0;
  void* frames[kMaxFrames] = {};
};

// Marks the process as dying (once and for good) and reads the mark.
void SignalThatProcessIsDying();
bool ProcessIsDying();

namespace internal {
// The thread inside the failure-signal handler, -1 when none; nothing in this
// library installs one.
extern int32_t failed_tid;
}  // namespace internal

}  // namespace base

bool ShouldInstallDefaultSignalHandler(const char* name, int signal);
bool UseAlternateStackForSignal(int signal);
bool InFailureSignalHandler();
bool IsFailureSignalHandlerRunning();

#endif  // BASE_STACK_DUMP_H_
