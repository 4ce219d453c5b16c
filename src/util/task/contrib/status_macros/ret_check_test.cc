/*
 * Runs the RET_CHECK macros inside small functions that return a status or a StatusOr and compares
 * code, message and recorded location with exact values. Each function stores a check's line in a
 * global before it reaches the check, and the tests build the expected prefix from that global, so
 * the function has to run before its global is read. Other tests cover the value printers,
 * logging, the abort flag, the failure action and the errno mapping.
 */
#include "util/task/contrib/status_macros/ret_check.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "absl/flags/flag.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "base/logging.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/contrib/status_macros/errno_mapping.h"
#include "util/task/status.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using util::internal_status_macros_ret_check::MakeCheckOpString;

constexpr char kFile[] = "src/util/task/contrib/status_macros/ret_check_test.cc";

std::string Prefix(int line) {
  return absl::StrCat("RET_CHECK failure (", kFile, ":", line, ") ");
}

int bool_line = 0;
// bool_line holds the line of the streamed check, two below the assignment; the plain check is
// another two below, hence bool_line + 2 in the tests. Adding or removing a line in between breaks
// these offsets.
absl::Status BooleanCheck(int value, bool more) {
  bool_line = __LINE__ + 2;
  if (more) {
    RET_CHECK(value > 3) << "value=" << value;
  }
  RET_CHECK(value > 3);
  return absl::OkStatus();
}

int compare_line = 0;
// compare_line is the line of the EQ check, and the others follow one per line, so the nth check
// after it is at compare_line + n. They run in order and the first that fails returns.
absl::Status CompareCheck(int a, int b) {
  compare_line = __LINE__ + 1;
  RET_CHECK_EQ(a, b);
  RET_CHECK_NE(a, 0) << "zero";
  RET_CHECK_LT(a, 100);
  RET_CHECK_LE(a, 100);
  RET_CHECK_GT(a, -100);
  RET_CHECK_GE(a, -100);
  return absl::OkStatus();
}

int status_line = 0;
absl::StatusOr<int> StatusCheck(const absl::Status& inner) {
  status_line = __LINE__ + 1;
  RET_CHECK_OK(inner);
  return 1;
}

TEST(RetCheckTest, BooleanFormMessage) {
  EXPECT_TRUE(BooleanCheck(5, false).ok());
  absl::Status status = BooleanCheck(1, false);
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  // With nothing streamed the message still ends in the space that follows the condition.
  EXPECT_EQ(status.message(), Prefix(bool_line + 2) + "value > 3 ");
  EXPECT_EQ(BooleanCheck(1, true).message(), Prefix(bool_line) + "value > 3 value=1");
  // The failure records the check's location.
  std::vector<absl::SourceLocation> locations = util::GetSourceLocations(status);
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(std::string(locations[0].file_name()), kFile);
  EXPECT_EQ(static_cast<int>(locations[0].line()), bool_line + 2);
}

TEST(RetCheckTest, ComparisonFormShowsBothValues) {
  EXPECT_TRUE(CompareCheck(4, 4).ok());
  EXPECT_EQ(CompareCheck(1, 2).message(), Prefix(compare_line) + "a == b (1 vs. 2) ");
  // 0 == 0 passes the first check, so the NE check one line below fails; 200 passes both and stops
  // at the LT check, offset 2.
  EXPECT_EQ(CompareCheck(0, 0).message(), Prefix(compare_line + 1) + "a != 0 (0 vs. 0) zero");
  EXPECT_EQ(CompareCheck(200, 200).message(),
            Prefix(compare_line + 2) + "a < 100 (200 vs. 100) ");
}

TEST(RetCheckTest, StatusFormShowsTheReturnedStatus) {
  EXPECT_TRUE(StatusCheck(absl::OkStatus()).ok());
  absl::Status status = StatusCheck(absl::InvalidArgumentError("m")).status();
  // The caller sees an internal error; the inner code survives only in the text.
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_EQ(status.message(),
            Prefix(status_line) + "inner returned generic::invalid_argument: m ");
}

TEST(RetCheckTest, ValuePrinters) {
  int object = 0;
  int* pointer = &object;
  std::unique_ptr<std::string> text(MakeCheckOpString(pointer, nullptr, "e"));
  EXPECT_EQ(*text, absl::StrFormat("e (%p vs. nullptr)", static_cast<void*>(pointer)));

  struct Case {
    std::string actual;
    std::string expected;
  };
  // Parameters taken by value turn the literal "text" into a const char*; the unique_ptr frees the
  // string that MakeCheckOpString hands over once it is copied.
  auto make = [](auto a, auto b) {
    std::unique_ptr<std::string> s(MakeCheckOpString(a, b, "x"));
    return *s;
  };
  const char* null_text = nullptr;
  char writable[] = "abc";
  enum class Color { kRed = 4 };
  // Printable characters appear in quotes and others as a number with their type, so char 10 gives
  // "char value 10". Null C strings print as nullptr, and the enum class value prints as its
  // number, 4.
  const Case cases[] = {
      {make('a', static_cast<char>(10)), "x ('a' vs. char value 10)"},
      {make(static_cast<char>(-1), ' '), "x (char value -1 vs. ' ')"},
      {make(static_cast<signed char>('~'), static_cast<signed char>(-128)),
       "x ('~' vs. signed char value -128)"},
      {make(static_cast<unsigned char>(255), static_cast<unsigned char>('z')),
       "x (unsigned char value 255 vs. 'z')"},
      {make("text", null_text), "x (text vs. nullptr)"},
      {make(static_cast<char*>(writable), nullptr), "x (abc vs. nullptr)"},
      {make(reinterpret_cast<const unsigned char*>("u"), 7u), "x (u vs. 7)"},
      {make(Color::kRed, -3L), "x (4 vs. -3)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

class CapturingSink : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    lines.push_back(std::string(entry.text_message()));
  }
  std::vector<std::string> lines;
};

TEST(RetCheckTest, SilentWithoutAbortFlag) {
  CapturingSink sink;
  absl::AddLogSink(&sink);
  EXPECT_FALSE(BooleanCheck(0, false).ok());
  // Logging holds only the pointer, so the local sink has to be removed before it goes out of
  // scope.
  absl::RemoveLogSink(&sink);
  EXPECT_THAT(sink.lines, IsEmpty());
}

TEST(RetCheckTest, LogsAtErrorWithStackTraceWhenErrorsAreShown) {
  const absl::LogSeverityAtLeast saved = base_logging::MinLogLevel();
  base_logging::SetMinLogLevel(absl::LogSeverityAtLeast::kError);
  CapturingSink sink;
  absl::AddLogSink(&sink);
  EXPECT_FALSE(BooleanCheck(0, false).ok());
  absl::RemoveLogSink(&sink);
  // The level is process-wide, so it is put back before the expectations, where a failed ASSERT
  // would return early.
  base_logging::SetMinLogLevel(saved);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_THAT(sink.lines[0], HasSubstr("INTERNAL: " + Prefix(bool_line + 2) + "value > 3 \n"
                                       "Stack trace:\n"));
}

TEST(RetCheckDeathTest, AbortFlagMakesFailuresFatal) {
  // The statement runs in a child process, so the flag stays false for the other tests.
  EXPECT_DEATH(
      {
        absl::SetFlag(&FLAGS_ret_check_abort_on_failure, true);
        (void)BooleanCheck(0, false);
      },
      "RET_CHECK failure .*value > 3");
}

int action_calls = 0;
void CountFailure(absl::SourceLocation) { ++action_calls; }
void OtherAction(absl::SourceLocation) {}

// The installs happen in child processes, which leaves this process without an action for the next
// test. A second install dies even with the same function.
TEST(RetCheckDeathTest, FailureActionInstallsOnceAndNeverNull) {
  EXPECT_DEATH(util::internal_status_macros_ret_check::InstallRetCheckFailureAction(nullptr),
               "action != nullptr");
  EXPECT_DEATH(
      {
        util::internal_status_macros_ret_check::InstallRetCheckFailureAction(&OtherAction);
        util::internal_status_macros_ret_check::InstallRetCheckFailureAction(&OtherAction);
      },
      "already installed");
}

TEST(RetCheckTest, FailureActionSeesEveryFailure) {
  EXPECT_TRUE(util::internal_status_macros_ret_check::InstallRetCheckFailureAction(
      &CountFailure));
  (void)BooleanCheck(0, false);
  (void)CompareCheck(1, 2);
  EXPECT_EQ(action_calls, 2);
}

TEST(ErrnoMappingTest, CodesStatusesAndBuilders) {
  EXPECT_EQ(util::ErrnoToCanonicalCode(0), absl::StatusCode::kOk);
  EXPECT_EQ(util::ErrnoToCanonicalCode(ENOENT), absl::StatusCode::kNotFound);
  EXPECT_EQ(util::ErrnoToCanonicalCode(EACCES), absl::StatusCode::kPermissionDenied);
  EXPECT_EQ(util::ErrnoToCanonicalCode(123456), absl::StatusCode::kUnknown);
  absl::Status status = util::ErrnoToCanonicalStatus(ENOENT, "open");
  EXPECT_EQ(status.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(status.message(), absl::StrCat("open: ", std::strerror(ENOENT)));

  const absl::SourceLocation caller(9, "caller.cc");
  absl::Status built = util::ErrnoToCanonicalStatusBuilder(EEXIST, "mkdir", caller);
  EXPECT_EQ(built.code(), absl::StatusCode::kAlreadyExists);
  std::vector<absl::SourceLocation> locations = util::GetSourceLocations(built);
  // The place in errno_mapping.cc that creates the status comes first, then the caller's location
  // passed in.
  ASSERT_EQ(locations.size(), 2u);
  EXPECT_THAT(locations[0].file_name(), HasSubstr("errno_mapping.cc"));
  EXPECT_EQ(std::string(locations[1].file_name()), "caller.cc");
}

}  // namespace
