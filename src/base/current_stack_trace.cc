#include "base/current_stack_trace.h"

#include <unwind.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "absl/base/optimization.h"
#include "absl/debugging/symbolize.h"
#include "absl/strings/str_format.h"

namespace base {
namespace {

constexpr int kMaxFrames = 128;
// A corrupt stack can lead the walk in circles; past this many frames beyond
// the stored ones the count of the rest is only a lower bound anyway.
constexpr int kMaxDroppedFrames = 1000;

struct Walk {
  void** result;
  int* sizes;  // null when the caller wants no frame sizes
  int max_depth;
  int skip;
  // Before the first stored frame the walk passes the signal handler's frames
  // and the frame the signal interrupted.
  bool to_interrupted_frame;
  int* dropped;  // null when the caller does not count the rest
  int depth = 0;
  uintptr_t callee_cfa = 0;
};

// The unwinder reads the unwind tables, so unlike a frame-pointer walk it
// finds the frames of code built without frame pointers (any optimised build)
// and passes through the signal frame of a handler. It is called directly:
// glibc's backtrace() loads it on first use, which a signal handler must not.
_Unwind_Reason_Code VisitFrame(_Unwind_Context* context, void* arg) {
  Walk& walk = *static_cast<Walk*>(arg);
  // The unwinder marks the frame a signal interrupted: its address is the
  // interrupted instruction, where every other frame has a return address.
  int interrupted = 0;
  const uintptr_t pc = _Unwind_GetIPInfo(context, &interrupted);
  if (pc == 0) return _URC_END_OF_STACK;
  const uintptr_t cfa = _Unwind_GetCFA(context);
  const uintptr_t callee_cfa = std::exchange(walk.callee_cfa, cfa);
  if (walk.to_interrupted_frame) {
    walk.to_interrupted_frame = interrupted == 0;
    return _URC_NO_REASON;
  }
  if (walk.skip > 0) {
    --walk.skip;
    return _URC_NO_REASON;
  }
  if (walk.depth == walk.max_depth) {
    if (walk.dropped == nullptr) return _URC_END_OF_STACK;
    return ++*walk.dropped < kMaxDroppedFrames ? _URC_NO_REASON : _URC_END_OF_STACK;
  }
  walk.result[walk.depth] = reinterpret_cast<void*>(pc);
  if (walk.sizes != nullptr) {
    // A frame reaches from its callee's canonical frame address to its own;
    // 0 says the size is unknown.
    walk.sizes[walk.depth] =
        cfa > callee_cfa ? static_cast<int>(std::min<uintptr_t>(cfa - callee_cfa, INT_MAX))
                         : 0;
  }
  ++walk.depth;
  return _URC_NO_REASON;
}

}  // namespace

ABSL_ATTRIBUTE_NOINLINE int GetStackFrames(void** result, int max_depth,
                                           int skip_count) {
  // The walk starts at this function's frame: skip it and the caller's.
  Walk walk{.result = result,
            .sizes = nullptr,
            .max_depth = std::max(max_depth, 0),
            .skip = std::max(skip_count, 0) + 2,
            .to_interrupted_frame = false,
            .dropped = nullptr};
  _Unwind_Backtrace(&VisitFrame, &walk);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return walk.depth;
}

int GetInterruptedStackFrames(void** result, int* sizes, int max_depth, int* dropped) {
  if (dropped != nullptr) *dropped = 0;
  Walk walk{.result = result,
            .sizes = sizes,
            .max_depth = std::max(max_depth, 0),
            .skip = 0,
            .to_interrupted_frame = true,
            .dropped = dropped};
  _Unwind_Backtrace(&VisitFrame, &walk);
  return walk.depth;
}

std::string SymbolOfCall(const void* return_address) {
  char symbol[1024];
  // Return addresses point past the call; look up the call itself.
  if (!absl::Symbolize(static_cast<const char*>(return_address) - 1, symbol, sizeof(symbol))) {
    return "";
  }
  return symbol;
}

ABSL_ATTRIBUTE_NOINLINE std::string CurrentStackTrace() {
  void* frames[kMaxFrames];
  const int depth = GetStackFrames(frames, kMaxFrames, 0);
  std::string text = "Stack trace:\n";
  for (int i = 0; i < depth; ++i) {
    const std::string symbol = SymbolOfCall(frames[i]);
    absl::StrAppendFormat(&text, "    @ %p  %s\n", frames[i],
                          symbol.empty() ? "(unknown)" : symbol);
  }
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return text;
}

}  // namespace base
