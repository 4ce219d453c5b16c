/*
 * Checks the byte-level helpers under the value parsers against literal inputs, one test for each
 * helper or small group. Several tests walk a table and name the current row with SCOPED_TRACE, so
 * a failure shows its input. Output arguments start from a sentinel or an empty list, because some
 * helpers leave them alone and others append. The number tests also cover embedded NUL bytes, the
 * process locale and the 32-bit limits.
 */
#include "pelindor/mobile/value_parsers/parser_utils.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

using Strings = std::vector<std::string>;

TEST(ParserUtilsTest, GetPrefix) {
  struct Case {
    std::string text;
    bool split;
    std::string prefix, payload;
  };
  // The first row is the shortest kind of text that splits: 5 bytes with the colon inside. "TEL:"
  // fails on its length as well as on its closing colon, and "a:b:c:d" shows that later colons
  // stay in the payload.
  const std::vector<Case> cases = {
      {"tel:1", true, "TEL", "1"},
      {"TEL:", false, "", ""},
      {":abcd", false, "", ""},
      {"abcd:", false, "", ""},
      {"abcde", false, "", ""},
      {"a:b:c:d", true, "A", "b:c:d"},
      {"\xE9t\xE9:x", true, "\xE9T\xE9", "x"},  // only ASCII letters change
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    // GetPrefix writes nothing when it does not split; the sentinel tells "left alone" from "set
    // to empty".
    std::string prefix = "untouched";
    std::string payload = "untouched";
    ParserUtils::GetPrefix(test.text, &prefix, &payload);
    EXPECT_EQ(prefix, test.split ? test.prefix : "untouched");
    EXPECT_EQ(payload, test.split ? test.payload : "untouched");
  }
}

TEST(ParserUtilsTest, UnescapeAndSplitEscaped) {
  // The escaped semicolon and the escaped backslash each lose one backslash, and the last
  // backslash, with nothing after it, is dropped too.
  std::string value = "a\\;b\\\\c\\";
  ParserUtils::Unescape(&value);
  EXPECT_EQ(value, "a;b\\c");

  // Empty pieces vanish, so "a;;b;" gives two pieces and ";" none. An escaped delimiter does not
  // cut, and its backslash stays in the piece for a later Unescape.
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"a;;b;", {"a", "b"}},
      {"a\\;b;c", {"a\\;b", "c"}},
      {"", {}},
      {";", {}},
      {"x\\", {"x\\"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Strings pieces;
    ParserUtils::SplitEscapedString(text, ';', &pieces);
    EXPECT_EQ(pieces, expected);
  }
}

TEST(ParserUtilsTest, ExtractDoCoMoField) {
  Strings values;
  // Splitting comes before unescaping: the escaped semicolon stays inside the first piece and only
  // then becomes part of "Doe;Jr".
  ParserUtils::ExtractDoCoMoField("N:Doe\\;Jr;TEL:1;;N:x", "N", &values);
  EXPECT_EQ(values, (Strings{"Doe;Jr", "x"}));
  // The extractor appends, so the earlier values must go before the next check.
  values.clear();
  ParserUtils::ExtractDoCoMoField("n:Doe;", "N", &values);
  EXPECT_TRUE(values.empty());
  // White space counts as part of the key, so "\nN" and " N" do not match "N", and the last piece
  // has no colon at all.
  ParserUtils::ExtractDoCoMoField("\nN:a; N:b;N", "N", &values);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(ParserUtils::ExtractDoCoMoField("TEL:1;TEL:2", "TEL"), "1");
  EXPECT_EQ(ParserUtils::ExtractDoCoMoField("TEL:1", "N"), "");
  // Only the colon after the key separates; later ones, escaped or not, belong to the value.
  EXPECT_EQ(ParserUtils::ExtractDoCoMoField("URL:http\\://h:8;", "URL"),
            "http://h:8");
}

TEST(ParserUtilsTest, ParseVString) {
  std::vector<VProperty> properties;
  // Six lines remain after unfolding and four give a record: "NOTE:" has no value and ":x" has no
  // name. The fold "\r\n " is removed whole, which joins "Jo" and "hn". The last line counts
  // without a line break after it.
  ParserUtils::ParseVString(
      "FN:Jo\r\n hn\r\nTEL;TYPE=HOME;CELL:123\nNOTE:\n:x\nA;;B=1=2:v\n"
      "X:\t padded \t",
      &properties);
  // A wrong count stops the test here, because the checks below index the list.
  ASSERT_EQ(properties.size(), 4u);
  EXPECT_EQ(properties[0].name, "FN");
  EXPECT_EQ(properties[0].value, "John");
  EXPECT_TRUE(properties[0].parameter_name.empty());
  EXPECT_EQ(properties[1].name, "TEL");
  EXPECT_EQ(properties[1].value, "123");
  EXPECT_EQ(properties[1].parameter_name, (Strings{"TYPE", ""}));
  EXPECT_EQ(properties[1].parameter_value, (Strings{"HOME", "CELL"}));
  EXPECT_EQ(properties[2].name, "A");
  // The empty parameter between the two semicolons is skipped, and the value of B ends at its
  // second "=".
  EXPECT_EQ(properties[2].parameter_name, (Strings{"B"}));
  EXPECT_EQ(properties[2].parameter_value, (Strings{"1"}));
  EXPECT_EQ(properties[3].value, "padded");
}

TEST(ParserUtilsTest, StringHelpers) {
  EXPECT_EQ(VISTRELx_strings::Split("a,,b", ','), (Strings{"a", "", "b"}));
  EXPECT_EQ(VISTRELx_strings::Split("a,", ','), (Strings{"a", ""}));
  EXPECT_EQ(VISTRELx_strings::Split(",a", ','), (Strings{"", "a"}));
  EXPECT_EQ(VISTRELx_strings::Split("", ','), Strings{});
  // The first empty part leaves the result empty, so no separator precedes "a"; the empty part in
  // the middle still gets one, which makes two spaces.
  EXPECT_EQ(JoinStrings({"", "a", "", "b"}, " "), "a  b");
  std::string text = "a;b;";
  StripString(&text, ';', ' ');
  EXPECT_EQ(text, "a b ");
  text = "  x ";
  // Two bytes in front and one behind are counted.
  EXPECT_EQ(TrimString(&text, " "), 3);
  EXPECT_EQ(text, "x");
  text = " \t ";
  // When the whole text is trimmed away, each byte is still counted once.
  EXPECT_EQ(TrimString(&text, " \t"), 3);
  EXPECT_EQ(text, "");
  text = "line\r\n\r\n";
  EXPECT_TRUE(StripTrailingNewline(&text));
  EXPECT_EQ(text, "line\r\n");
  text = "line";
  EXPECT_FALSE(StripTrailingNewline(&text));
}

TEST(ParserUtilsTest, UnescapeUrlString) {
  // A plus decoded from "%2B" stays a plus, since only a "+" in the input turns into a space. The
  // NUL row passes its length, because a string built from the bare literal would end at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a%20b+c", "a b c"}, {"%2B", "+"},     {"100%", "100%"},
      {"%4", "%4"},         {"%zz", "%zz"},   {"%e9%C3%A9", "\xE9\xC3\xA9"},
      {"%00x", std::string("\0x", 2)},        {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(UnescapeUrlString(text), expected) << text;
  }
}

TEST(ParserUtilsTest, SafeStrtod) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  };
  const std::vector<Case> cases = {
      {" 1.5 ", true, 1.5},    {"-0.25", true, -0.25}, {"1e3", true, 1000},
      {"0x10", true, 16},      {"", false, 0},         {"1.5x", false, 0},
      {"abc", false, 0},       {" ", false, 0},        {"1,5", false, 0},
      {std::string("1\0 2", 4), false, 0},  // judged by length, not by NUL
      {"1\xA0", false, 0},     // a non-ASCII byte is not white space
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    // A failed conversion may store something too, so the value is compared only for accepted
    // rows.
    double value = -7;
    EXPECT_EQ(SafeStrtod(test.text, &value), test.ok);
    if (test.ok) {
      EXPECT_EQ(value, test.value);
    }
  }
  // NaN compares unequal to itself, so it cannot be a table row checked with EXPECT_EQ.
  double value = 0;
  EXPECT_TRUE(SafeStrtod("inf", &value));
  EXPECT_TRUE(std::isinf(value));
  EXPECT_TRUE(SafeStrtod("nan", &value));
  EXPECT_TRUE(std::isnan(value));
}

TEST(ParserUtilsTest, SafeStrtodIgnoresTheProcessLocale) {
  // setlocale returns null when a locale is not available; the second name is the fallback.
  const char* decimal_comma_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (decimal_comma_locale == nullptr) {
    decimal_comma_locale = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  }
  // Under a decimal comma, plain strtod would stop at the point of "1.5", so these checks fail if
  // the conversion follows the locale.
  double value = 0;
  EXPECT_TRUE(SafeStrtod("1.5", &value));
  EXPECT_EQ(value, 1.5);
  EXPECT_FALSE(SafeStrtod("1,5", &value));
  // The locale belongs to the whole process, so it is put back before the assertion or the skip
  // below can leave the test.
  std::setlocale(LC_NUMERIC, "C");
  if (decimal_comma_locale == nullptr) {
    // The build compiles one for CTest runs and points LOCPATH at it.
    ASSERT_EQ(std::getenv("LOCPATH"), nullptr) << "LOCPATH holds no de_DE.UTF-8";
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
}

TEST(ParserUtilsTest, SafeStrto32) {
  struct Case {
    std::string text;
    int base;
    bool ok;
    int32_t value;
  };
  // The limits are tried on both sides: 2147483647 passes and 2147483648 fails. The lowest value
  // is written as a subtraction because 2147483648 does not fit a 32-bit int before the minus
  // applies. The row of nines exceeds 64 bits as well.
  const std::vector<Case> cases = {
      {"0A", 16, true, 10},
      {"12 ", 10, true, 12},
      {" -7", 10, true, -7},
      {"0x1f", 16, true, 31},
      {" ", 10, false, 0},
      {"", 10, false, 0},
      {"1 2", 10, false, 0},
      {"ZZ", 16, false, 0},
      {std::string("12\0", 3), 10, false, 0},
      {"2147483647", 10, true, 2147483647},
      {"-2147483648", 10, true, -2147483647 - 1},
      {"2147483648", 10, false, 0},
      {"-2147483649", 10, false, 0},
      {"99999999999999999999999", 10, false, 0},
      {"12", 1, false, 0},  // not a base
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    int32_t value = -7;
    EXPECT_EQ(SafeStrto32(test.text, test.base, &value), test.ok);
    if (test.ok) {
      EXPECT_EQ(value, test.value);
    }
  }
}

TEST(ParserUtilsTest, CharacterClassesAreAsciiOnly) {
  // The counter is an int so that it can pass 0xFF and end the loop. Where char is signed these
  // bytes turn negative, which the helpers undo by casting to unsigned char.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_FALSE(IsAsciiSpace(c) || IsAsciiDigit(c) || IsAsciiAlpha(c) ||
                 IsAsciiAlnum(c))
        << byte;
  }
  EXPECT_TRUE(IsAsciiSpace('\v'));
  EXPECT_TRUE(IsAsciiDigit('7'));
}

}  // namespace
}  // namespace pelindor
