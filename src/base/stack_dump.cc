/*
 * Turns program counters into text lines and hands each to a caller's writer function, so one dump
 * can go to stderr, a stream, a FILE or a string. The addresses come from the caller, from the
 * current stack or from the stack a signal interrupted. Callbacks installed at load copy two flags
 * into the log settings and one of them into a plain bool that DumpStackTrace uses. The failure
 * and dying queries at the end read plain globals.
 */
#include "base/stack_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/sysinfo.h"
#include "absl/base/optimization.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/debugging/symbolize.h"
#include "absl/flags/flag.h"
#include "base/current_stack_trace.h"
#include "base/flag_callback.h"
#include "base/init/load_order.h"
#include "base/log_globals.h"

namespace {

// The symbolisation setting of DumpStackTrace; a plain copy of the flag so
// that dumping reads no flag machinery.
bool g_symbolize_stacktrace = true;
bool process_is_dying = false;

// Fits 0x and the 16 hex digits of a 64-bit address; a shorter one such as 0x10 is padded on the
// left with 14 blanks.
constexpr int kPointerWidth = 18;
constexpr int kMaxSignalFrames = 128;
constexpr int kMaxDumpFrames = 128;

}  // namespace

ABSL_FLAG(bool, symbolize_stacktrace, true, "Symbolize the stack trace in the tombstone");
// Any int32 is accepted here: the dumps bound it to their arrays, while the log setting receives
// it as set.
ABSL_FLAG(int32_t, dump_stack_frames_limit, 128, "Most frames a dumped stack trace shows");
ABSL_FLAG(bool, dump_all_maps_on_failure, false, "Dump every address map on failure");
ABSL_FLAG(bool, skip_address_map, false, "Leave the address map out of failure reports");
ABSL_FLAG(bool, install_signal_handlers, false, "Install the failure signal handlers");
ABSL_FLAG(std::string, install_named_signal_handlers, "failure,profiling,stackdump",
          "Which named signal handlers to install");
ABSL_FLAG(bool, use_alternate_stack_for_signal_handlers, true,
          "Run signal handlers on an alternate stack");
ABSL_FLAG(bool, alarm_on_failure, true, "Arm an alarm while handling a failure");

namespace {

// Each callback runs once as it is installed, so log stack traces follow
// the defaults from load on.
void InstallStackDumpCallbacks() {
  // One callback updates both settings, so DumpStackTrace and log stack traces agree.
  base::InstallFlagCallback(FLAGS_symbolize_stacktrace, [] {
    g_symbolize_stacktrace = absl::GetFlag(FLAGS_symbolize_stacktrace);
    base_logging::EnableSymbolizeLogStackTraces(g_symbolize_stacktrace);
  });
  base::InstallFlagCallback(FLAGS_dump_stack_frames_limit, [] {
    base_logging::SetMaxFramesInLogStackTrace(absl::GetFlag(FLAGS_dump_stack_frames_limit));
  });
}

BASE_LOAD_PRIORITY(kStackDumpFlags)
const base::LoadStep stack_dump_callbacks(base::LoadStage::kStackDumpFlags,
                                          &InstallStackDumpCallbacks);

}  // namespace

namespace base {
namespace internal {
// Thread ids are positive, so -1 equals no caller's id in InFailureSignalHandler.
int32_t failed_tid = -1;
}  // namespace internal

namespace {

// A call can be the last instruction of its function, and its return address then lies in the next
// one; looking up pc - 1 names the right function. The second lookup serves a pc whose preceding
// byte has no symbol.
void DumpPCAndSymbol(DebugWriter* writer, void* arg, void* pc) {
  char symbol[1024];
  const char* name = "(unknown)";
  // A return address points past its call: try the call itself first.
  if (absl::Symbolize(static_cast<char*>(pc) - 1, symbol, sizeof(symbol)) ||
      absl::Symbolize(pc, symbol, sizeof(symbol))) {
    // The buffer starts uninitialised, so it is used only after a successful lookup.
    name = symbol;
  }
  char line[1024];
  // snprintf cuts a line that does not fit, so a very long symbol cannot overrun the buffer.
  std::snprintf(line, sizeof(line), "    @ %*p  %s\n", kPointerWidth, pc, name);
  writer(line, arg);
}

void DumpPC(DebugWriter* writer, void* arg, void* pc, bool symbolize) {
  if (symbolize) {
    DumpPCAndSymbol(writer, arg, pc);
    return;
  }
  // The bare form needs 6 + 18 + 1 = 25 characters.
  char line[100];
  std::snprintf(line, sizeof(line), "    @ %*p\n", kPointerWidth, pc);
  writer(line, arg);
}

}  // namespace

void DebugWriteToStderr(const char* text, void*) {
  absl::raw_logging_internal::AsyncSignalSafeWriteToStderr(text, std::strlen(text));
}

void DebugWriteToStream(const char* text, void* stream) {
  *static_cast<std::ostream*>(stream) << text;
}

void DebugWriteToFile(const char* text, void* file) {
  std::fwrite(text, 1, std::strlen(text), static_cast<FILE*>(file));
}

// Appending may allocate, so a caller in a signal handler must reserve enough room beforehand.
void DebugWriteToString(const char* text, void* string) {
  static_cast<std::string*>(string)->append(text);
}

ABSL_ATTRIBUTE_NOINLINE void DumpStackTrace(int skip, DebugWriter* writer, void* arg) {
  // The unwinder reads the unwind tables; Abseil's packaged x86-64 one follows
  // frame pointers and finds no frames in code built without them.
  void* frames[kMaxDumpFrames];
  // A flag of 500 becomes 128, the size of the array, and -5 becomes 0.
  const int limit =
      std::clamp<int>(absl::GetFlag(FLAGS_dump_stack_frames_limit), 0, kMaxDumpFrames);
  const int depth = GetStackFrames(frames, limit, skip);
  for (int i = 0; i < depth; ++i) DumpPC(writer, arg, frames[i], g_symbolize_stacktrace);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

// Prints all `depth` entries whatever the frame limit flag says. `stack` may be null when `depth`
// is 0, as the loop then never reads it.
void DumpPCAndStackTrace(void* pc, void* const* stack, int depth, DebugWriter* writer,
                         void* arg) {
  // Read once, so that all lines of one dump have the same form.
  const bool symbolize = absl::GetFlag(FLAGS_symbolize_stacktrace);
  if (pc != nullptr) DumpPC(writer, arg, pc, symbolize);
  for (int i = 0; i < depth; ++i) DumpPC(writer, arg, stack[i], symbolize);
}

void DumpPCAndStackTraceForSignalHandler(void* ucontext, DebugWriter* writer, void* arg) {
  void* pc = absl::debugging_internal::GetProgramCounter(ucontext);
  // Slot 0 is kept for the pc, for the debug hook below.
  void* frames[kMaxSignalFrames];
  // sizes[i] belongs to frames[i + 1]; the pc in slot 0 has no size.
  int sizes[kMaxSignalFrames - 1];
  // A flag of 500 gives 127, which fills the array behind slot 0, and 9 gives 8. With 0 the result
  // is -1, and the walk below is skipped with `dropped` still 0.
  const int wanted =
      std::min<int>(absl::GetFlag(FLAGS_dump_stack_frames_limit), kMaxSignalFrames) - 1;
  // Abseil's walk from the context follows frame pointers, which optimised
  // code does not keep.
  int dropped = 0;
  const int depth =
      wanted <= 0 ? 0 : GetInterruptedStackFrames(frames + 1, sizes, wanted, &dropped);
  absl::debugging_internal::DumpPCAndFrameSizesAndStackTrace(
      pc, frames + 1, sizes, depth, dropped, absl::GetFlag(FLAGS_symbolize_stacktrace),
      writer, arg);
  if (auto hook = absl::debugging_internal::GetDebugStackTraceHook()) {
    if (pc != nullptr) {
      // The walked frames follow directly, so the hook gets one array of depth + 1 entries, at
      // most 128, without a copy.
      frames[0] = pc;
      hook(frames, depth + 1, writer, arg);
    } else {
      hook(frames + 1, depth, writer, arg);
    }
  }
}

void* GetSP(void*) { return nullptr; }

void DumpRegisterContext(void*, DebugWriter* writer, void* arg) {
  writer("Register dump on this platform in not yet supported\n", arg);
}

void DumpAddressMap(DebugWriter*, void*) {}

// Up to kMaxFrames addresses are taken, whatever the frame limit flag says; entries past `depth`
// stay null.
ABSL_ATTRIBUTE_NOINLINE SavedStackTrace SavedStackTrace::CreateCurrent(int skip) {
  SavedStackTrace trace;
  trace.depth = GetStackFrames(trace.frames, kMaxFrames, skip);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return trace;
}

void SignalThatProcessIsDying() { process_is_dying = true; }
bool ProcessIsDying() { return process_is_dying; }

}  // namespace base

bool ShouldInstallDefaultSignalHandler(const char*, int) { return false; }
bool UseAlternateStackForSignal(int) { return false; }
bool InFailureSignalHandler() {
  return base::internal::failed_tid == static_cast<int32_t>(absl::base_internal::GetTID());
}
// True on every thread while an id is stored, unlike InFailureSignalHandler, which is true only on
// the thread with that id.
bool IsFailureSignalHandlerRunning() { return base::internal::failed_tid != -1; }
