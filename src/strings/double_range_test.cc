/*
 * Exercises ParseDoubleRange through two helpers: Parse runs a text both NUL-terminated and
 * counted and checks that they agree, and RunTable compares the outcome with expected rows.
 * Options are changed step by step within a test, so later rows depend on the settings made above
 * them. The last test calls the parser directly, because it needs its own starting bounds and
 * lengths that differ from the text's.
 */
#include "strings/double_range.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace VISTRELx_strings {
namespace {

// What a bound that was not written holds, unless the initial bounds are kept.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Expect {
  bool ok;
  double from = 0;
  double to = 0;
};

Expect Parse(const char* text, const DoubleRangeOptions& options, bool* currency = nullptr,
             const char** end_out = nullptr) {
  const char* end = nullptr;
  double from = 0, to = 0;
  // Braced initializers run from left to right, so the parser has filled `from` and `to` before
  // they are copied into `got`.
  Expect got{ParseDoubleRange(text, -1, &end, &from, &to, currency, options), from, to};
  // The counted form must agree with the NUL-terminated one.
  const char* counted_end = nullptr;
  double cfrom = 0, cto = 0;
  const std::string copy(text);
  const bool counted_ok = ParseDoubleRange(copy.data(), static_cast<long>(copy.size()),
                                           &counted_end, &cfrom, &cto, nullptr, options);
  EXPECT_EQ(counted_ok, got.ok) << text;
  // After a failure the bounds and end are unspecified, so only the verdicts are compared.
  if (got.ok) {
    EXPECT_EQ(cfrom, from) << text;
    EXPECT_EQ(cto, to) << text;
    // The two texts lie at different addresses, so the ends are compared as offsets.
    EXPECT_EQ(counted_end - copy.data(), end - text) << text;
  }
  if (end_out != nullptr) *end_out = end;
  return got;
}

struct Case {
  const char* text;
  bool ok;
  double from;
  double to;
};

// In rows with `ok` false the two numbers are fillers and are not compared.
void RunTable(const DoubleRangeOptions& options, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const Expect got = Parse(c.text, options);
    EXPECT_EQ(got.ok, c.ok) << c.text;
    if (!c.ok || !got.ok) continue;
    EXPECT_EQ(got.from, c.from) << c.text;
    EXPECT_EQ(got.to, c.to) << c.text;
  }
}

TEST(DoubleRangeTest, DashSeparatedForms) {
  DoubleRangeOptions options;
  // "-5" is an upper bound, but in "-5-10" the second '-' separates and the first becomes a sign.
  // "3-x" reads as "3-" and then fails, since 'x' is not a terminator. Empty text passes because
  // no bound is required.
  RunTable(options, {{"10-20", true, 10, 20},
                     {"20-", true, 20, kInf},
                     {"-5", true, -kInf, 5},
                     {"-5-10", true, -5, 10},
                     {"7", true, 7, kInf},
                     {"3-x", false, 0, 0},
                     {"", true, -kInf, kInf},
                     {"-", true, -kInf, kInf},
                     {"1.5e2-2e3", true, 150, 2000},
                     {"abc", false, 0, 0}});
  options.min_bounds = 2;
  // With two bounds required, the '-' of "-5" is a sign, which leaves the second bound missing.
  RunTable(options, {{"-5", false, 0, 0}, {"1-2", true, 1, 2}, {"1-", false, 0, 0}});
  options.min_bounds = 1;
  RunTable(options, {{"", false, 0, 0}, {"-", false, 0, 0}, {"4", true, 4, kInf}});
  options.min_bounds = 0;
  options.separator_required = true;
  // "-4" has its separator in front, so it passes where a bare "4" does not.
  RunTable(options, {{"4", false, 0, 0}, {"4-", true, 4, kInf}, {"-4", true, -kInf, 4}});
}

TEST(DoubleRangeTest, ComparatorsCurrencyAndUnknowns) {
  DoubleRangeOptions options;
  options.comparators_allowed = true;
  RunTable(options, {{">=4.5", true, 4.5, kInf},
                     {"<3", true, -kInf, 3},
                     {">", false, 0, 0},
                     {"<=x", false, 0, 0}});

  options = {};
  options.dollar_allowed = true;
  bool currency = false;
  Expect got = Parse("$10-$20", options, &currency);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.from, 10);
  EXPECT_EQ(got.to, 20);
  EXPECT_TRUE(currency);
  // `currency` is still true from the call before, so this also checks that the parser clears it.
  got = Parse("10-20", options, &currency);
  EXPECT_TRUE(got.ok);
  EXPECT_FALSE(currency);
  // The '-' cannot be the sign of a number here, since '$' follows; it separates, and 20 becomes
  // the upper bound.
  got = Parse("-$20", options, &currency);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.to, 20);
  EXPECT_TRUE(currency);
  // The lone '$' is put back and then fails as a terminator.
  EXPECT_FALSE(Parse("$", options, &currency).ok);
  options.comparators_allowed = true;
  got = Parse("<$9", options, &currency);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.to, 9);
  EXPECT_TRUE(currency);

  options = {};
  options.question_mark_unbounded = true;
  RunTable(options, {{"?-7", true, -kInf, 7}, {"3-?", true, 3, kInf}});
}

TEST(DoubleRangeTest, DotSeparators) {
  DoubleRangeOptions options;
  options.separator_chars = ".-";
  // "1.5" stays one decimal number, as strtod takes it whole. In "1.-5" the dot and the dash act
  // together as one separator, so the 5 is positive.
  RunTable(options, {{"1..5", true, 1, 5},
                     {"1.5", true, 1.5, kInf},
                     {"1...5", true, 1, 5},
                     {"1.-5", true, 1, 5},
                     {"1.", true, 1, kInf},
                     {"1-5", true, 1, 5},
                     {"-3", true, -kInf, 3}});
}

TEST(DoubleRangeTest, TerminatorsAndEnd) {
  DoubleRangeOptions options;
  options.end_is_terminator = false;
  // Neither the end of the text nor a byte may end the range now, so nothing can be accepted.
  RunTable(options, {{"1-2", false, 0, 0}, {"5", false, 0, 0}});
  options.terminator_chars = ",.";
  const char* end = nullptr;
  const char* text = "1-2,3";
  Expect got = Parse(text, options, nullptr, &end);
  EXPECT_TRUE(got.ok);
  // The end points at the ',' itself: terminators are checked but not consumed.
  EXPECT_EQ(end, text + 3);
  // A number swallows a following '.', so only an unknown bound meets one.
  EXPECT_FALSE(Parse("1-2. Next", options).ok);
  options.question_mark_unbounded = true;
  const char* sentence = "3-?. Next";
  got = Parse(sentence, options, nullptr, &end);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.from, 3);
  EXPECT_EQ(got.to, kInf);
  EXPECT_EQ(end, sentence + 2);
  EXPECT_FALSE(Parse("1-2;", options).ok);
}

TEST(DoubleRangeTest, KeepsInitialBoundsAndStopsAtLength) {
  DoubleRangeOptions options;
  options.keep_initial_bounds = true;
  const char* end = nullptr;
  double from = -1, to = 99;
  EXPECT_TRUE(ParseDoubleRange("5", -1, &end, &from, &to, nullptr, options));
  EXPECT_EQ(from, 5);
  EXPECT_EQ(to, 99);
  // The previous call stored 5 here. "-5" stores its number in `from` for a while too, and must
  // put -1 back.
  from = -1;
  EXPECT_TRUE(ParseDoubleRange("-5", -1, &end, &from, &to, nullptr, options));
  EXPECT_EQ(from, -1);
  EXPECT_EQ(to, 5);

  // Only the first `length` bytes belong to the text.
  const char text[] = {'1', '-', '2', '9'};
  options = {};
  // The array has no NUL, so the length alone keeps the '9' out of the second bound.
  EXPECT_TRUE(ParseDoubleRange(text, 3, &end, &from, &to, nullptr, options));
  EXPECT_EQ(to, 2);
  EXPECT_EQ(end, text + 3);
  // A length of 0 is empty text, not "until NUL"; it passes since no bound is required.
  EXPECT_TRUE(ParseDoubleRange(text, 0, &end, &from, &to, nullptr, options));
  EXPECT_EQ(end, text);
}

}  // namespace
}  // namespace VISTRELx_strings
