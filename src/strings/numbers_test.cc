/*
 * Exercises the number readers mostly through tables: each row holds a text and the result it must
 * give, and the loop prints the text when a row fails. Many rows sit on a limit or one step past
 * it, where clamping, wrapping and rejection part ways. Some tests first load an output or errno
 * with a marker value, to tell a reader that leaves it alone from one that writes it. The size
 * rows assume a 64-bit size_t.
 */
#include "strings/numbers.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace VISTRELx_strings {
namespace {

TEST(ParseLeadingTest, Int32FamilyClampsAndFallsBack) {
  // Both readers get the same text with 7 as the fallback. The columns differ only where a C
  // prefix matters: base 10 stops at the x of 0x1F and yields 0, while base 0 reads 31, and 010 is
  // ten or eight. A lone sign converts nothing, so it gives 7.
  struct Case { const char* text; int32_t dec; int32_t any_base; };
  for (const Case& c : {Case{"  12abc", 12, 12}, Case{"abc", 7, 7}, Case{"", 7, 7},
                        Case{"99999999999", INT32_MAX, INT32_MAX},
                        Case{"-99999999999", INT32_MIN, INT32_MIN},
                        Case{"0x1F", 0, 31}, Case{"010", 10, 8}, Case{"-", 7, 7},
                        Case{" +5 ", 5, 5}}) {
    EXPECT_EQ(ParseLeadingDec32Value(c.text, 7), c.dec) << c.text;
    EXPECT_EQ(ParseLeadingInt32Value(c.text, 7), c.any_base) << c.text;
  }
  // Counted: bytes past the view's end are not read.
  EXPECT_EQ(ParseLeadingInt32Value(absl::string_view("123", 2), 0), 12);
  // Longer than the inline buffer.
  EXPECT_EQ(ParseLeadingDec32Value(std::string(60, ' ') + "42", 0), 42);
}

TEST(ParseLeadingTest, UnsignedAndWideForms) {
  struct Case { const char* text; uint32_t value; };
  // Wrapping covers magnitudes up to 2^32 - 1: -4294967295 becomes 2^32 - 4294967295 = 1, but one
  // step further, -4294967296 saturates to the largest value instead of wrapping to 0.
  for (const Case& c : {Case{"-1", 4294967295u}, Case{"4294967296", 4294967295u},
                        Case{"-4294967295", 1u}, Case{"-4294967296", 4294967295u},
                        Case{"4294967295", 4294967295u}, Case{"x", 9u}}) {
    EXPECT_EQ(ParseLeadingUInt32Value(c.text, 9), c.value) << c.text;
    EXPECT_EQ(ParseLeadingUDec32Value(c.text, 9), c.value) << c.text;
  }
  EXPECT_EQ(ParseLeadingUInt32Value("0x10", 9), 16u);
  EXPECT_EQ(ParseLeadingUDec32Value("0x10", 9), 0u);
  EXPECT_EQ(ParseLeadingInt64Value("0x7fffffffffffffff", 0), INT64_MAX);
  EXPECT_EQ(ParseLeadingDec64Value("-9223372036854775808", 0), INT64_MIN);
  EXPECT_EQ(ParseLeadingUInt64Value("18446744073709551615", 0), UINT64_MAX);
  EXPECT_EQ(ParseLeadingUDec64Value("017", 0), 17u);
  EXPECT_EQ(ParseLeadingHex64Value("ff zz", 0), 255u);
  EXPECT_EQ(ParseLeadingHex64Value("zz", 3), 3u);
}

TEST(ParseLeadingTest, DoubleAndBool) {
  EXPECT_EQ(ParseLeadingDoubleValue(" 2.5e1x", 0), 25.0);
  EXPECT_EQ(ParseLeadingDoubleValue("nope", -1), -1.0);
  EXPECT_EQ(ParseLeadingDoubleValue("1e999", -1), -1.0);
  EXPECT_EQ(ParseLeadingDoubleValue("1e-999", -1), -1.0);

  struct Case { const char* text; bool deflt; bool value; };
  // A word counts only when what follows cannot extend it: the ! after YES and the dot after TRUE
  // end the word, but the 1 in yes1 does not, so that text returns whichever default it is given.
  for (const Case& c : {Case{" YES!", false, true}, Case{"yes1", false, false},
                        Case{"yes1", true, true}, Case{"n", true, false}, Case{"Y", false, true},
                        Case{"0", true, false}, Case{"1", false, true}, Case{"No", true, false},
                        Case{"TRUE.", false, true}, Case{"False", true, false},
                        Case{"", true, true}, Case{"maybe", false, false}}) {
    EXPECT_EQ(ParseLeadingBoolValue(c.text, c.deflt), c.value) << c.text;
  }
}

TEST(AdapterTest, NarrowsWithErangeAndRestoresErrno) {
  char* end = nullptr;
  // EINTR is an arbitrary nonzero marker: finding it after a good conversion shows that errno was
  // left as it was.
  errno = EINTR;
  EXPECT_EQ(strto32_adapter("12x", &end, 10), 12);
  EXPECT_STREQ(end, "x");
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(strto32_adapter("3000000000", &end, 10), INT32_MAX);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(strto32_adapter("-3000000000", &end, 10), INT32_MIN);
  // This one is too large even for a 64-bit long, so strtol itself saturates before the narrowing
  // to 32 bits.
  EXPECT_EQ(strto32_adapter("-99999999999999999999", &end, 10), INT32_MIN);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(strtou32_adapter("0xffffffff", &end, 0), UINT32_MAX);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(strtou32_adapter("4294967296", &end, 10), UINT32_MAX);
  EXPECT_EQ(errno, ERANGE);
}

TEST(PrefixTest, ReportsConsumedBytes) {
  size_t consumed = 99;
  EXPECT_EQ(ParseInt32Prefix(" -42rest", &consumed, 10), -42);
  EXPECT_EQ(consumed, 4u);
  // No conversion gives 0 with a count of 0, which is how a caller tells it from a real zero.
  EXPECT_EQ(ParseInt32Prefix("zz", &consumed, 10), 0);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(ParseInt64Prefix("0x100000000;", &consumed, 0), int64_t{1} << 32);
  EXPECT_EQ(consumed, 11u);
  EXPECT_EQ(ParseInt64Prefix("7", nullptr, 10), 7);

  std::vector<int32_t> values32;
  const char* text = "1 -2  3,4";
  EXPECT_EQ(SplitLeadingDec32Values(text, &values32), text + 7);
  EXPECT_EQ(values32, (std::vector<int32_t>{1, -2, 3}));
  std::vector<int64_t> values64;
  const char* big = "9999999999 x";
  EXPECT_EQ(SplitLeadingDec64Values(big, &values64), big + 10);
  EXPECT_EQ(values64, (std::vector<int64_t>{9999999999}));
  const char* none = "x1";
  EXPECT_EQ(SplitLeadingDec32Values(none, &values32), none);
}

TEST(KmgtTest, UnitsOverflowAndBadText) {
  struct Case { const char* text; bool ok; uint64_t value; };
  // 16777215 is 2^24 - 1, so shifted by 40 bits it still fits in 64, while 16777216T would be
  // exactly 2^64. Text after a valid unit is ignored, as in 2GB, but a space before the unit
  // counts as an unknown unit.
  for (const Case& c : {Case{"4k", true, 4096}, Case{"2GB", true, 2147483648u},
                        Case{"7", true, 7}, Case{"3M", true, 3u << 20},
                        Case{"1t", true, uint64_t{1} << 40},
                        Case{"16777215T", true, uint64_t{16777215} << 40},
                        Case{"16777216T", false, 0}, Case{"99999999999999999999", false, 0},
                        Case{"5Q", false, 0}, Case{"k", false, 0}, Case{"", false, 0},
                        Case{"-1", false, 0}, Case{"1 K", false, 0}}) {
    uint64_t value = 0;
    EXPECT_EQ(atoi_kmgt(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(StrictTest, SignAndBase) {
  struct Case { const char* text; int base; bool ok; const char* digits; int out_base; bool negative; };
  // With base 0, a lone 0 is taken as the octal prefix, which leaves no digits yet succeeds, while
  // 0x with nothing behind it fails. Digits are not checked against the base here, so x passes for
  // base 16.
  for (const Case& c : {Case{" +42 ", 10, true, "42", 10, false},
                        Case{"-0x1f", 0, true, "1f", 16, true},
                        Case{"0x", 16, false, "", 16, false},
                        Case{"0", 0, true, "", 8, false},
                        Case{"017", 0, true, "17", 8, false},
                        Case{"x", 16, true, "x", 16, false},
                        Case{"12", 37, false, "", 37, false},
                        Case{"12", 1, false, "", 1, false},
                        Case{" - ", 10, false, "", 10, false},
                        Case{"   ", 10, false, "", 10, false}}) {
    absl::string_view text = c.text;
    int base = c.base;
    bool negative = false;
    ASSERT_EQ(safe_parse_sign_and_base(&text, &base, &negative), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(text, c.digits) << c.text;
    EXPECT_EQ(base, c.out_base) << c.text;
    EXPECT_EQ(negative, c.negative) << c.text;
  }
}

TEST(StrictTest, SizeReading) {
  struct Case { const char* text; int base; bool ok; size_t value; };
  // The space inside 1 2 is a bad digit, because only outer white space is trimmed. In base 36, zz
  // is 35 * 36 + 35 = 1295.
  for (const Case& c : {Case{" +42 ", 10, true, 42}, Case{"-1", 10, false, 0},
                        Case{"18446744073709551615", 10, true, SIZE_MAX},
                        Case{"18446744073709551616", 10, false, SIZE_MAX},
                        Case{"99999999999999999999", 10, false, SIZE_MAX},
                        Case{"12a4", 10, false, 12}, Case{"0x", 0, false, 0},
                        Case{"0", 0, true, 0}, Case{"zz", 36, true, 35 * 36 + 35},
                        Case{"0xFFFFFFFFFFFFFFFF", 16, true, SIZE_MAX},
                        Case{"1 2", 10, false, 1}, Case{"", 10, false, 0}}) {
    // Starts at 123, which no row expects, so a failing row also proves that the value was
    // written.
    size_t value = 123;
    EXPECT_EQ(safe_strtosize_t_base(c.text, &value, c.base), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(HexTest, FingerprintsAndWideValues) {
  uint64_t fp = 0;
  EXPECT_TRUE(StringToFp("00000000DeadBeef", &fp));
  EXPECT_EQ(fp, 0xdeadbeefu);
  EXPECT_FALSE(StringToFp("0000000deadbeef", &fp));
  EXPECT_FALSE(StringToFp("00000000deadbeeg", &fp));
  EXPECT_FALSE(StringToFp("0x000000deadbeef", &fp));

  absl::uint128 v;
  // Seventeen digits: the leading 1 is bit 64, the lowest bit of the high half.
  EXPECT_TRUE(HexStringToUint128("1" + std::string(16, '0'), &v));
  EXPECT_EQ(v, absl::MakeUint128(1, 0));
  EXPECT_TRUE(HexStringToUint128("abc", &v));
  EXPECT_EQ(v, absl::uint128(0xabc));
  EXPECT_TRUE(HexStringToUint128(std::string(32, 'f'), &v));
  EXPECT_EQ(v, absl::Uint128Max());
  for (const std::string& bad : {std::string(), std::string(33, '1'), std::string("12g")}) {
    v = 5;
    EXPECT_FALSE(HexStringToUint128(bad, &v)) << bad;
    EXPECT_EQ(v, absl::uint128(0));
  }
  EXPECT_TRUE(HexDigitsPrefix("a1Fz", 3));
  EXPECT_FALSE(HexDigitsPrefix("a1Fz", 4));
  // The terminator is not a hexadecimal digit, so the answer is false although 5 bytes were asked
  // for.
  EXPECT_FALSE(HexDigitsPrefix("ab", 5));
  EXPECT_TRUE(HexDigitsPrefix("", 0));
}

}  // namespace
}  // namespace VISTRELx_strings
