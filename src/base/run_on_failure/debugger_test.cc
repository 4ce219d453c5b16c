#include "base/run_on_failure/debugger.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "absl/base/attributes.h"
#include "absl/base/optimization.h"
#include "absl/debugging/internal/examine_stack.h"
#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "base/current_stack_trace.h"
#include "base/run_on_failure/failure_signal_support.h"
#include "gtest/gtest.h"

namespace {

TEST(DebuggerCommandTest, AllowedPattern) {
  struct Case {
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"", true},
      {"--attach", true},
      {"agent/debug_agent --quiet port=4711", true},
      {"log_dir=/tmp/x-y_z.1:%p", true},
      {"name=\"quoted-value\"", true},
      {"port=", true},
      {"port=\"\"", true},
      {"attach", false},              // not a token, no '='
      {"unknown=1", false},           // not an option name
      {"port=1=2", false},            // two '='
      {"port=1;rm", false},           // ';' in the value
      {"port=\"a b\"", false},        // split at the space
      {"port=\"", false},             // a lone quote is no enclosing pair
      {"--attach  port=1", false},    // doubled space gives an empty piece
      {" --attach", false},           // leading space
      {"--attach ", false},           // trailing space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::internal::DebuggerCommandFollowsAllowedPattern(c.command), c.allowed)
        << "'" << c.command << "'";
  }
}

TEST(DebuggerCommandTest, EmptyCommandInvokesNothing) {
  EXPECT_EQ(absl::GetFlag(FLAGS_debugger_command), "");
  InvokeDebugger("InitQuenfor");
  setenv("QUENFOR_DEBUG_ON_FAILURE", "/bin/false", 1);
  InvokeDebugger(base::internal::kFailureSignalHandlerInvoker);
  unsetenv("QUENFOR_DEBUG_ON_FAILURE");
}

TEST(DebuggerCommandDeathTest, NonEmptyCommandIsRefused) {
  EXPECT_DEATH(absl::SetFlag(&FLAGS_debugger_command, "--attach"),
               "--debugger_command is not supported on this platform");
  EXPECT_DEATH(InvokeDebugger(nullptr), "invoker_name != nullptr");
}

TEST(FailureSignalSupportTest, AlternateStackIsWholePagesOfAtLeast128KiB) {
  const int size = GetRequiredAlternateSignalStackSize();
  const long page = sysconf(_SC_PAGESIZE);
  EXPECT_EQ(size % page, 0);
  EXPECT_GE(size, 131072);
  EXPECT_LT(size, 131072 + page);
  if (page == 4096) {
    EXPECT_EQ(size, 131072);
  }
  EXPECT_FALSE(UseAlternateSignalHandlerStack());
  EXPECT_EQ(GetMainThreadPid(), getpid());
}

// The symbolized frames and the interrupted program counter.
constexpr int kMostHookFrames = 33;
int hook_depth = -1;
void* hook_stack[kMostHookFrames];

void RecordingHook(void* const stack[], int depth,
                   absl::debugging_internal::OutputWriter* writer, void* writer_arg) {
  hook_depth = depth;
  std::copy(stack, stack + std::clamp(depth, 0, kMostHookFrames), hook_stack);
  writer("symbolizer hook ran\n", writer_arg);
}

// Whether the call a return address points past lies in a function whose name
// holds `name`.
bool CalledFrom(void* return_address, const char* name) {
  return absl::StrContains(base::SymbolOfCall(return_address), name);
}

bool HookStackNames(int first, const char* name) {
  for (int i = first; i < std::min(hook_depth, kMostHookFrames); ++i) {
    if (CalledFrom(hook_stack[i], name)) return true;
  }
  return false;
}

TEST(FailureSignalSupportDeathTest, SymbolizerUrlGoesToTheRegisteredHook) {
  base::internal::EmitSymbolizerURL(nullptr);  // no hook: nothing happens
  EXPECT_EQ(hook_depth, -1);
  EXPECT_EXIT(
      {
        absl::debugging_internal::RegisterDebugStackTraceHook(RecordingHook);
        base::internal::EmitSymbolizerURL(nullptr);
        if (hook_depth < 1 || hook_depth > kMostHookFrames) exit(1);
        // Without a context the stack starts at the caller.
        exit(CalledFrom(hook_stack[0], "SymbolizerUrlGoesToTheRegisteredHook") ? 0 : 2);
      },
      testing::ExitedWithCode(0), "symbolizer hook ran");
}

void* interrupted_pc = nullptr;

// Not inlined and no tail call: the handler keeps a frame of its own, which
// the hook's stack must leave out.
ABSL_ATTRIBUTE_NOINLINE void EmitFromHandler(int, siginfo_t*, void* ucontext) {
  interrupted_pc = absl::debugging_internal::GetProgramCounter(ucontext);
  base::internal::EmitSymbolizerURL(ucontext);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

ABSL_ATTRIBUTE_NOINLINE int RaiseForTheHook() {
  const int result = raise(SIGUSR1);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return result;
}

TEST(FailureSignalSupportDeathTest, SymbolizerUrlFromASignalGetsTheInterruptedStack) {
  EXPECT_EXIT(
      {
        absl::debugging_internal::RegisterDebugStackTraceHook(RecordingHook);
        struct sigaction action = {};
        action.sa_sigaction = &EmitFromHandler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGUSR1, &action, nullptr);
        RaiseForTheHook();
        if (hook_depth < 2 || hook_depth > kMostHookFrames) exit(1);
        // The interrupted program counter comes first, then its callers.
        if (interrupted_pc == nullptr || hook_stack[0] != interrupted_pc) exit(2);
        if (!HookStackNames(1, "RaiseForTheHook")) exit(3);
        exit(HookStackNames(1, "EmitFromHandler") ? 4 : 0);
      },
      testing::ExitedWithCode(0), "symbolizer hook ran");
}

namespace outer {
struct Shape {
  virtual ~Shape() = default;
};
}  // namespace outer

TEST(FailureSignalSupportDeathTest, BadDownCastNamesTheDemangledType) {
  outer::Shape shape;
  EXPECT_DEATH(casts_internal::BadDownCastCrash("Circle*", typeid(shape).name()),
               "Circle\\*: down_cast failed \\(actual type = .*outer::Shape\\)");
}

}  // namespace
