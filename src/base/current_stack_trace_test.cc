#include "base/current_stack_trace.h"

#include <string>

#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

ABSL_ATTRIBUTE_NOINLINE std::string TraceFromNamedFunction() {
  std::string trace = base::CurrentStackTrace();
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
  return trace;
}

TEST(CurrentStackTraceTest, StartsWithHeaderAndNamesTheCaller) {
  std::string trace = TraceFromNamedFunction();
  EXPECT_THAT(trace, StartsWith("Stack trace:\n"));
  EXPECT_THAT(trace, HasSubstr("TraceFromNamedFunction"));
  EXPECT_THAT(trace, ::testing::Not(HasSubstr("base::CurrentStackTrace")));
  std::vector<std::string> lines = absl::StrSplit(trace, '\n', absl::SkipEmpty());
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith("    @ 0x"));
  }
}

}  // namespace
