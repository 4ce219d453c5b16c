#include "base/current_stack_trace.h"

#include <execinfo.h>

#include <algorithm>

#include "absl/base/optimization.h"
#include "absl/debugging/symbolize.h"
#include "absl/strings/str_format.h"

namespace base {
namespace {
constexpr int kMaxFrames = 128;
}  // namespace

// glibc's unwinder reads the unwind tables, so it walks code built without
// frame pointers too.
ABSL_ATTRIBUTE_NOINLINE int GetStackFrames(void** result, int max_depth,
                                           int skip_count) {
  void* frames[kMaxFrames + 2];
  // Skip this function's frame and the caller's.
  const int skip = std::max(skip_count, 0) + 2;
  const int wanted = std::min(std::max(max_depth, 0) + skip, kMaxFrames + 2);
  const int depth = backtrace(frames, wanted);
  const int count = std::max(depth - skip, 0);
  std::copy(frames + std::min(skip, depth), frames + depth, result);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return count;
}

ABSL_ATTRIBUTE_NOINLINE std::string CurrentStackTrace() {
  void* frames[kMaxFrames];
  const int depth = GetStackFrames(frames, kMaxFrames, 0);
  std::string text = "Stack trace:\n";
  for (int i = 0; i < depth; ++i) {
    char symbol[1024];
    const char* name = "(unknown)";
    // Return addresses point past the call; look up the call itself.
    if (absl::Symbolize(static_cast<char*>(frames[i]) - 1, symbol, sizeof(symbol))) {
      name = symbol;
    }
    absl::StrAppendFormat(&text, "    @ %p  %s\n", frames[i], name);
  }
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return text;
}

}  // namespace base
