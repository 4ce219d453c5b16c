#include "base/run_on_failure/debugger.h"

#include <unistd.h>

#include "absl/debugging/internal/examine_stack.h"
#include "absl/flags/flag.h"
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
  if (page == 4096) EXPECT_EQ(size, 131072);
  EXPECT_FALSE(UseAlternateSignalHandlerStack());
  EXPECT_EQ(GetMainThreadPid(), getpid());
}

int hook_depth = -1;

void RecordingHook(void* const stack[], int depth,
                   absl::debugging_internal::OutputWriter* writer, void* writer_arg) {
  hook_depth = depth;
  writer("symbolizer hook ran\n", writer_arg);
}

TEST(FailureSignalSupportDeathTest, SymbolizerUrlGoesToTheRegisteredHook) {
  base::internal::EmitSymbolizerURL(nullptr);  // no hook: nothing happens
  EXPECT_EQ(hook_depth, -1);
  EXPECT_EXIT(
      {
        absl::debugging_internal::RegisterDebugStackTraceHook(RecordingHook);
        base::internal::EmitSymbolizerURL(nullptr);
        exit(hook_depth >= 1 && hook_depth <= 33 ? 0 : 1);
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
