/*
 * Compares dumps with exact text where the addresses are chosen by the test, and uses line counts
 * and substrings where the stack depends on the build. The signal path is driven by a real SIGUSR2
 * raised deep in a recursion, whose handler writes to a string through a global pointer. Flags and
 * the dying mark are process-wide, so what one test leaves behind is seen by the next.
 */
#include "base/stack_dump.h"

#include <signal.h>

#include <sstream>
#include <string>

#include "absl/flags/flag.h"
#include "absl/strings/match.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_split.h"
#include "base/log_globals.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// The flags are in no registry, so absl::FlagSaver does not restore them;
// each test puts back what it changed.

using ::testing::HasSubstr;

ABSL_ATTRIBUTE_NOINLINE int NamedFunctionForSymbols(int x) {
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return x + 1;
}

// Also counts the "... and at least" line, which has the same prefix, but not the interrupted pc's
// line, which Abseil starts with "PC:".
int CountFrameLines(const std::string& text) {
  int lines = 0;
  for (absl::string_view line : absl::StrSplit(text, '\n')) {
    if (absl::StartsWith(line, "    @ ")) ++lines;
  }
  return lines;
}

TEST(StackDumpTest, ProgramCountersAsLines) {
  // One past the start acts like a return address: the dump looks up pc - 1 first, which is the
  // function's first byte.
  void* named = reinterpret_cast<char*>(&NamedFunctionForSymbols) + 1;
  // No code is mapped this low, so both lookups fail and the name stays "(unknown)".
  void* unknown = reinterpret_cast<void*>(0x10);
  void* stack[] = {named, unknown};
  struct Case {
    bool symbolize;
    void* pc;
    int depth;
    std::string expected;
  };
  const Case cases[] = {
      {true, nullptr, 0, ""},
      {false, nullptr, 0, ""},
      {false, unknown, 0, absl::StrFormat("    @ %18p\n", unknown)},
      {false, nullptr, 2,
       absl::StrFormat("    @ %18p\n    @ %18p\n", named, unknown)},
      {true, unknown, 0, absl::StrFormat("    @ %18p  (unknown)\n", unknown)},
  };
  for (const Case& c : cases) {
    absl::SetFlag(&FLAGS_symbolize_stacktrace, c.symbolize);
    std::string text;
    DumpPCAndStackTrace(c.pc, stack, c.depth, &DebugWriteToString, &text);
    EXPECT_EQ(text, c.expected);
  }
  absl::SetFlag(&FLAGS_symbolize_stacktrace, true);
  std::string text;
  // The text around the name depends on the symbolizer, so only the name itself is checked.
  DumpPCAndStackTrace(named, nullptr, 0, &DebugWriteToString, &text);
  EXPECT_THAT(text, HasSubstr("NamedFunctionForSymbols"));
}

TEST(StackDumpTest, SymbolisationFlagReachesTheLogSettings) {
  // These are the flags' defaults, so they hold only if earlier tests restored what they changed.
  EXPECT_TRUE(base_logging::SymbolizeLogStackTraces());
  EXPECT_EQ(base_logging::MaxFramesInLogStackTrace(), 128);
  absl::SetFlag(&FLAGS_symbolize_stacktrace, false);
  absl::SetFlag(&FLAGS_dump_stack_frames_limit, 9);
  // Nothing is called in between: setting the flag must itself run the callback.
  EXPECT_FALSE(base_logging::SymbolizeLogStackTraces());
  EXPECT_EQ(base_logging::MaxFramesInLogStackTrace(), 9);
  absl::SetFlag(&FLAGS_symbolize_stacktrace, true);
  absl::SetFlag(&FLAGS_dump_stack_frames_limit, 128);
}

TEST(StackDumpTest, CurrentStackAsLines) {
  std::string text;
  DumpStackTrace(0, &DebugWriteToString, &text);
  EXPECT_GT(CountFrameLines(text), 0);
  SavedStackTrace saved = SavedStackTrace::CreateCurrent(0);
  EXPECT_GT(saved.depth, 0);
  EXPECT_LE(saved.depth, SavedStackTrace::kMaxFrames);
}

TEST(StackDumpTest, WritersPassTextOn) {
  std::ostringstream stream;
  DebugWriteToStream("to stream", &stream);
  EXPECT_EQ(stream.str(), "to stream");
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  DebugWriteToFile("to file", file);
  // Rewinding flushes the written text and moves to the start, so that the read below finds it.
  rewind(file);
  char buffer[16] = {};
  // The writer passes on 7 characters and no terminator; the zeroed buffer ends the string for the
  // comparison below.
  EXPECT_EQ(fread(buffer, 1, sizeof(buffer), file), 7u);
  EXPECT_STREQ(buffer, "to file");
  fclose(file);
  ::testing::internal::CaptureStderr();
  DebugWriteToStderr("to stderr", nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr");
}

// A signal handler takes no argument of the test's own, so the target string is reached through
// this global.
std::string* signal_dump = nullptr;
// Not inlined and no tail call: the handler keeps a frame of its own, which
// the dump must leave out.
ABSL_ATTRIBUTE_NOINLINE void DumpFromHandler(int, siginfo_t*, void* ucontext) {
  DumpPCAndStackTraceForSignalHandler(ucontext, &DebugWriteToString, signal_dump);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

// Without the block on tail calls the recursion could become a loop and leave one frame instead of
// hundreds.
ABSL_ATTRIBUTE_NOINLINE int RaiseDeep(int depth) {
  if (depth == 0) return raise(SIGUSR2);
  const int result = RaiseDeep(depth - 1);
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return result;
}

TEST(StackDumpTest, SignalHandlerDumpIsCappedAt128Lines) {
  // Far above the array size, so the cap and not the flag must bound the dump: min(500, 128) - 1 =
  // 127 walked frames.
  absl::SetFlag(&FLAGS_dump_stack_frames_limit, 500);
  std::string text;
  // Room for the whole dump, so that the handler's appends never allocate
  // (the allocator is not safe in a signal handler).
  text.reserve(1 << 20);
  signal_dump = &text;
  struct sigaction action = {};
  action.sa_sigaction = &DumpFromHandler;
  action.sa_flags = SA_SIGINFO;
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  ASSERT_EQ(RaiseDeep(300), 0);
  // Put back before `text` goes out of scope, so that a later SIGUSR2 does not write through
  // `signal_dump`.
  sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_GT(CountFrameLines(text), 1);
  // 127 frames and the line about dropped ones make exactly 128.
  EXPECT_LE(CountFrameLines(text), 128);
  EXPECT_THAT(text, HasSubstr("RaiseDeep"));
  EXPECT_THAT(text, HasSubstr("    @ ... and at least "));
  // The walk starts from the interrupted context, not from the handler's own stack frame.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("DumpFromHandler")));
  absl::SetFlag(&FLAGS_dump_stack_frames_limit, 128);
}

TEST(StackDumpTest, UnsupportedDumpsAndSignalQueries) {
  std::string text;
  DumpRegisterContext(nullptr, &DebugWriteToString, &text);
  DumpAddressMap(&DebugWriteToString, &text);
  // Both dumps wrote to the same string, so this also shows that DumpAddressMap adds nothing.
  EXPECT_EQ(text, "Register dump on this platform in not yet supported\n");
  EXPECT_EQ(GetSP(nullptr), nullptr);
  EXPECT_FALSE(ShouldInstallDefaultSignalHandler("failure", SIGSEGV));
  EXPECT_FALSE(UseAlternateStackForSignal(SIGSEGV));
  EXPECT_FALSE(InFailureSignalHandler());
  EXPECT_FALSE(IsFailureSignalHandlerRunning());
  // The mark has no reset, so this holds only while nothing earlier in the process has set it.
  EXPECT_FALSE(ProcessIsDying());
  SignalThatProcessIsDying();
  EXPECT_TRUE(ProcessIsDying());
}

}  // namespace
}  // namespace base
