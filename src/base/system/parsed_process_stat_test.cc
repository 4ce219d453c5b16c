/*
 * Checks field splitting, number conversion and error reporting on one full stat line and on short
 * made-up ones. The parameterized suite creates a new parser for each row, calls the accessor the
 * row names, and compares both the code and the whole message. The remaining tests make several
 * calls on one object, because what an earlier call has split off affects the work of later ones.
 */
#include "base/system/parsed_process_stat.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using ::testing::HasSubstr;

// A real stat line of a shell, 52 fields.
constexpr char kShellLine[] =
    "4242 (bash) S 4200 4242 4242 34816 4250 4194304 3016 11211 0 3 5 2 18 9 20 0 1 0 "
    "1234567 9060352 1312 18446744073709551615 94233186553856 94233187466189 "
    "140733535420272 0 0 0 65536 3686404 1266761467 0 0 0 17 3 0 0 0 0 0 "
    "94233187707696 94233187755556 94233215844352 140733535426461 140733535426466 "
    "140733535426466 140733535428590 -1\n";

TEST(ParsedProcessStatTest, ReadsFieldsOfARealLine) {
  ParsedProcessStat stat(kShellLine);
  EXPECT_EQ(*stat.GetComm(), "(bash)");
  EXPECT_EQ(*stat.GetState(), 'S');
  EXPECT_EQ(*stat.GetSignedIntField(0), 4242);
  EXPECT_EQ(*stat.GetSignedIntField(3), 4200);
  EXPECT_EQ(*stat.GetUnsignedIntField(22), 9060352u);
  // This is 2^64 - 1, the largest uint64_t, so it fits only the unsigned accessor.
  EXPECT_EQ(*stat.GetUnsignedIntField(24), 18446744073709551615u);
  EXPECT_EQ(*stat.GetSignedIntField(51), -1);
  EXPECT_TRUE(stat.EnsureFieldsParsed(52).ok());
  // Index 51 is the last field and only a newline follows it. Trailing blanks do not make a 53rd
  // field.
  EXPECT_EQ(stat.EnsureFieldsParsed(53).code(), absl::StatusCode::kInvalidArgument);
}

// With the last ')' as the end, the name is "(a) (b)" and the state that follows is still found at
// index 2. Stopping at the first ')' would make "(b)" the state.
TEST(ParsedProcessStatTest, CommandNameRunsToTheLastClosingParenthesis) {
  ParsedProcessStat stat("5 (a) (b) S 1");
  EXPECT_EQ(*stat.GetComm(), "(a) (b)");
  EXPECT_EQ(*stat.GetState(), 'S');
  EXPECT_EQ(*stat.GetSignedIntField(3), 1);
  // Going back to index 0 after index 3 reads the stored field and splits nothing.
  EXPECT_EQ(*stat.GetSignedIntField(0), 5);
}

// Blanks around the pid are stripped, and the blank inside the name does not shift the fields
// after it.
TEST(ParsedProcessStatTest, CommandNameWithBlanksAndLeadingSpace) {
  ParsedProcessStat stat("  77  (my prog) R 1");
  EXPECT_EQ(*stat.GetSignedIntField(0), 77);
  EXPECT_EQ(*stat.GetComm(), "(my prog)");
  EXPECT_EQ(*stat.GetState(), 'R');
}

TEST(ParsedProcessStatTest, LaterFieldsReuseTheSplitDoneForEarlierOnes) {
  ParsedProcessStat stat(kShellLine);
  // Asking for index 10 splits off eleven fields, so the two reads that follow are answered from
  // what is stored.
  EXPECT_EQ(*stat.GetUnsignedIntField(10), 11211u);
  EXPECT_EQ(*stat.GetSignedIntField(4), 4242);
  EXPECT_EQ(*stat.GetUnsignedIntField(10), 11211u);
}

struct ErrorCase {
  const char* name;
  const char* line;
  // Which accessor: 'c' comm, 's' state, '+' signed, 'u' unsigned.
  char accessor;
  // Used by the two integer accessors only; rows for 'c' and 's' pass 0.
  size_t index;
  absl::StatusCode code;
  const char* message;
};

class ParsedProcessStatErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParsedProcessStatErrorTest, ReportsTheCondition) {
  const ErrorCase& c = GetParam();
  ParsedProcessStat stat(c.line);
  absl::Status status;
  switch (c.accessor) {
    case 'c': status = stat.GetComm().status(); break;
    case 's': status = stat.GetState().status(); break;
    case '+': status = stat.GetSignedIntField(c.index).status(); break;
    default: status = stat.GetUnsignedIntField(c.index).status(); break;
  }
  EXPECT_EQ(status.code(), c.code);
  // The whole text is compared, so a change of wording in the parser has to be made in the table
  // too.
  EXPECT_EQ(status.message(), c.message);
}

// The rows cover the failures in the order the parser meets them: parentheses, too few fields, the
// state's length, the index table, then conversion. In CloseBeforeOpen the ')' is at offset 2 and
// the '(' at offset 7. NegativeUnsigned puts -1 at index 8, an unsigned position, so the index
// passes and the conversion fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsedProcessStatErrorTest,
    ::testing::Values(
        ErrorCase{"NoOpen", "1 bash) S", 'c', 0, absl::StatusCode::kInvalidArgument,
                  "No '(' in the given /proc/*/stat contents: 1 bash) S"},
        ErrorCase{"NoClose", "1 (bash S", 'c', 0, absl::StatusCode::kInvalidArgument,
                  "No ')' in the given /proc/*/stat contents: 1 (bash S"},
        ErrorCase{"CloseBeforeOpen", "1 )bash( S", 's', 0, absl::StatusCode::kInvalidArgument,
                  "')' at position 2 precedes '(' at position 7 in the given /proc/*/stat "
                  "contents: 1 )bash( S"},
        ErrorCase{"EndsAfterName", "1 (bash)", 's', 0, absl::StatusCode::kInvalidArgument,
                  "Stat line '1 (bash)' has fewer than 3 fields, but field at index 2 was "
                  "requested."},
        ErrorCase{"EndsInBlanks", "1 (bash) S \n", '+', 3, absl::StatusCode::kInvalidArgument,
                  "Stat line '1 (bash) S \n' has fewer than 4 fields, but field at index 3 "
                  "was requested."},
        ErrorCase{"LongState", "1 (bash) Sx 1", 's', 0, absl::StatusCode::kInvalidArgument,
                  "Status field is 'Sx', expected a single character."},
        ErrorCase{"SignedComm", "1 (bash) S 1", '+', 1, absl::StatusCode::kInvalidArgument,
                  "Field with index 1 is not a signed integer."},
        ErrorCase{"UnsignedComm", "1 (bash) S 1", 'u', 1, absl::StatusCode::kInvalidArgument,
                  "Field with index 1 is not an unsigned integer."},
        ErrorCase{"SignedAtUnsigned", "1 (bash) S 1", '+', 8,
                  absl::StatusCode::kInvalidArgument,
                  "Field with index 8 is not a signed integer."},
        ErrorCase{"PastTheLastField", "1 (bash) S 1", 'u', 52,
                  absl::StatusCode::kInvalidArgument,
                  "Field with index 52 is not an unsigned integer."},
        ErrorCase{"NegativeUnsigned", "1 (b) S 1 1 1 1 1 -1", 'u', 8,
                  absl::StatusCode::kFailedPrecondition,
                  "Could not parse field 8 (-1) as a number."},
        ErrorCase{"Letters", "x (b) S", '+', 0, absl::StatusCode::kFailedPrecondition,
                  "Could not parse field 0 (x) as a number."},
        ErrorCase{"Overflow", "1 (b) S 99999999999999999999", '+', 3,
                  absl::StatusCode::kFailedPrecondition,
                  "Could not parse field 3 (99999999999999999999) as a number."}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// The counterpart of the NegativeUnsigned row: one field fewer puts -1 at index 7, which is a
// signed position.
TEST(ParsedProcessStatTest, NegativeValueAtASignedIndex) {
  ParsedProcessStat stat("1 (b) S 1 1 1 1 -1");
  EXPECT_EQ(*stat.GetSignedIntField(7), -1);
}

TEST(ParsedProcessStatTest, IndexChecksComeBeforeAnyParsing) {
  // The line is malformed, but the index error is what is reported.
  ParsedProcessStat stat("no parentheses");
  EXPECT_THAT(std::string(stat.GetSignedIntField(1).status().message()),
              HasSubstr("is not a signed integer"));
  EXPECT_THAT(std::string(stat.GetUnsignedIntField(1).status().message()),
              HasSubstr("is not an unsigned integer"));
}

TEST(ParsedProcessStatTest, FieldsParsedBeforeAFailureStay) {
  ParsedProcessStat stat("3 (x) R 9");
  // Index 5 needs six fields and the line has four. The call fails after storing those four, and
  // the next two reads use them.
  EXPECT_FALSE(stat.GetSignedIntField(5).ok());
  EXPECT_EQ(*stat.GetSignedIntField(3), 9);
  EXPECT_EQ(*stat.GetState(), 'R');
}

}  // namespace
}  // namespace base
