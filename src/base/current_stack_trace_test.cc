/*
 * Checks stack capture from two sides: as text from an ordinary call, and as raw frames of code
 * that a signal interrupted. A signal handler cannot return a result, so it fills the file-level
 * arrays and the test reads them once the raise is over. The helper functions are kept out of line
 * so that their names can be looked for in the symbols.
 */
#include "base/current_stack_trace.h"

#include <signal.h>

#include <string>

#include "absl/base/optimization.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ABSL_ATTRIBUTE_NOINLINE std::string TraceFromNamedFunction() {
  std::string trace = base::CurrentStackTrace();
  // Without this the call above could become a tail call, and this function's frame would be gone
  // before the trace is taken.
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return trace;
}

TEST(CurrentStackTraceTest, StartsWithHeaderAndNamesTheCaller) {
  std::string trace = TraceFromNamedFunction();
  EXPECT_THAT(trace, StartsWith("Stack trace:\n"));
  EXPECT_THAT(trace, HasSubstr("TraceFromNamedFunction"));
  EXPECT_THAT(trace, ::testing::Not(HasSubstr("base::CurrentStackTrace")));
  std::vector<std::string> lines = absl::StrSplit(trace, '\n', absl::SkipEmpty());
  // The header and at least two frames: the named function and the test that called it.
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith("    @ 0x"));
  }
}

constexpr int kMaxInterruptedFrames = 64;
void* interrupted_frames[kMaxInterruptedFrames];
int interrupted_sizes[kMaxInterruptedFrames];
// Starts at -1, so a handler that never ran can be told from one that stored 0 frames.
int interrupted_depth = -1;

// Its own frame is kept (not inlined, no tail call), so that leaving out the
// handler's frames is tested on a real one.
ABSL_ATTRIBUTE_NOINLINE void RecordInterruptedStack(int, siginfo_t*, void*) {
  interrupted_depth = base::GetInterruptedStackFrames(
      interrupted_frames, interrupted_sizes, kMaxInterruptedFrames, nullptr);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

ABSL_ATTRIBUTE_NOINLINE int RaiseFromNamedFunction() {
  // raise() returns only after the handler has run on this thread, so the arrays are filled by
  // then.
  const int result = raise(SIGUSR1);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return result;
}

TEST(CurrentStackTraceTest, InterruptedStackLeavesOutTheHandler) {
  void* frames[4];
  // Outside a handler no frame is marked as interrupted, so the walk passes them all and stores
  // nothing.
  EXPECT_EQ(base::GetInterruptedStackFrames(frames, nullptr, 4, nullptr), 0);

  struct sigaction action = {};
  action.sa_sigaction = &RecordInterruptedStack;
  action.sa_flags = SA_SIGINFO;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  ASSERT_EQ(RaiseFromNamedFunction(), 0);
  sigaction(SIGUSR1, &previous, nullptr);

  ASSERT_GT(interrupted_depth, 0);
  int named = -1;
  for (int i = 0; i < interrupted_depth; ++i) {
    const std::string symbol = base::SymbolOfCall(interrupted_frames[i]);
    EXPECT_THAT(symbol, ::testing::Not(HasSubstr("RecordInterruptedStack")));
    EXPECT_THAT(symbol, ::testing::Not(HasSubstr("GetInterruptedStackFrames")));
    // Frames of the C library's raise() may come first, so the function is searched for, and the
    // innermost match is kept.
    if (named < 0 && absl::StrContains(symbol, "RaiseFromNamedFunction")) named = i;
  }
  ASSERT_GE(named, 0);
  // The raising function's frame holds at least its return address.
  EXPECT_GE(interrupted_sizes[named], static_cast<int>(sizeof(void*)));
}

}  // namespace
