/*
 * Pins down the exact text of each number writer and the order given by the digit-aware
 * comparison. Most tests are tables of input and expected output, chosen around the points where
 * the result changes form. The floating-point test instead writes random values and reads them
 * back, with a fixed seed so that failures repeat. Buffers are given their documented sizes, or
 * deliberately tight ones for base 36.
 */
#include "strings/number_format.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "gtest/gtest.h"

namespace VISTRELx_strings {
namespace {

TEST(HexFormatTest, FixedWidth) {
  EXPECT_EQ(FpToString(0x1A), "000000000000001a");
  EXPECT_EQ(FpToString(~uint64_t{0}), "ffffffffffffffff");
  EXPECT_EQ(Uint128ToHexString(absl::MakeUint128(1, 0xab)),
            "000000000000000100000000000000ab");
}

TEST(RoundTripTest, ShortestTextReadsBack) {
  EXPECT_EQ(RoundTripDtoa(0.1), "0.1");
  EXPECT_EQ(RoundTripFtoa(0.1f), "0.1");
  EXPECT_EQ(RoundTripDtoa(-2.5), "-2.5");
  EXPECT_EQ(RoundTripDtoa(std::numeric_limits<double>::infinity()), "inf");
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Random bits, not random numbers, reach every exponent, including very small and very large
    // values.
    uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaNs are left out; a NaN would not even equal itself after reading back.
    if (!std::isfinite(value)) continue;
    char buf[kFastToBufferSize];
    EXPECT_EQ(std::strtod(DoubleToBuffer(value, buf), nullptr), value) << buf;
    // Dividing by 7 gives mostly values without a short exact decimal form.
    const float f = static_cast<float>(rng() % 1000000) / 7.0f;
    EXPECT_EQ(std::strtof(FloatToBuffer(f, buf), nullptr), f) << buf;
  }
  char buf[kFastToBufferSize];
  // The smallest subnormal needs only one digit to be told apart from its neighbours.
  EXPECT_STREQ(DoubleToBuffer(-std::numeric_limits<double>::denorm_min(), buf), "-5e-324");
  EXPECT_STREQ(SimpleBtoa(true), "true");
  EXPECT_STREQ(SimpleBtoa(false), "false");
}

TEST(ItoaKmgtTest, Table) {
  struct Case { int64_t n; const char* text; };
  // 2097151 is one below 2M and still prints as 2047K. INT64_MIN has magnitude 2^63, and 2^63 >>
  // 40 is 8388608, one more than INT64_MAX gives after truncation.
  for (const Case& c : {Case{0, "0"}, Case{2047, "2047"}, Case{2048, "2K"}, Case{3071, "2K"},
                        Case{-5000, "-4K"}, Case{1 << 21, "2M"}, Case{(1 << 21) - 1, "2047K"},
                        Case{int64_t{1} << 31, "2G"}, Case{int64_t{1} << 41, "2T"},
                        Case{INT64_MAX, "8388607T"}, Case{INT64_MIN, "-8388608T"},
                        Case{INT64_MIN + 1, "-8388607T"}}) {
    EXPECT_EQ(ItoaKMGT(c.n), c.text) << c.n;
  }
}

TEST(Base36Test, DigitsAndShortBuffers) {
  char buf[16];
  EXPECT_EQ(u64tostr_base36(35, 2, buf), 1u);
  EXPECT_STREQ(buf, "z");
  // 36 is "10" in base 36 and needs 3 bytes with the NUL, so 2 are too few.
  EXPECT_EQ(u64tostr_base36(36, 2, buf), 0u);
  EXPECT_EQ(u64tostr_base36(0, 2, buf), 1u);
  EXPECT_STREQ(buf, "0");
  // Even zero needs a digit and a NUL.
  EXPECT_EQ(u64tostr_base36(0, 1, buf), 0u);
  // 1297 = 1 * 36^2 + 0 * 36 + 1, so the zero in the middle must be kept.
  EXPECT_EQ(u64tostr_base36(36 * 36 + 1, 16, buf), 3u);
  EXPECT_STREQ(buf, "101");
  // The largest value has 13 digits, so 14 bytes are an exact fit.
  EXPECT_EQ(u64tostr_base36(~uint64_t{0}, 14, buf), 13u);
  EXPECT_STREQ(buf, "3w5e11264sgsf");
  EXPECT_DEATH(u64tostr_base36(1, 0, buf), "buf_size > 0");
  EXPECT_DEATH(u64tostr_base36(1, 4, nullptr), "buffer != nullptr");
}

TEST(FastTimeTest, HttpDates) {
  char buf[kFastTimeToBufferSize];
  EXPECT_STREQ(FastTimeToBuffer(784111777, buf), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_STREQ(FastTimeToBuffer(951782400, buf), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_STREQ(FastTimeToBuffer(-1, buf), "Wed, 31 Dec 1969 23:59:59 GMT");
  // One second after the end of year 9999, the first value that needs a fifth year digit.
  EXPECT_STREQ(FastTimeToBuffer(253402300800, buf), "Invalid:253402300800");
  // The year is far too large for struct tm, so the conversion itself fails.
  EXPECT_STREQ(FastTimeToBuffer(std::numeric_limits<time_t>::min(), buf),
               "Invalid:-9223372036854775808");
  // 0 stands for the current time, so only the fixed length can be checked.
  EXPECT_EQ(std::strlen(FastTimeToBuffer(0, buf)), 29u);
}

TEST(AutoDigitTest, Table) {
  struct Case { const char* a; const char* b; int loose; int strict; };
  // The last two columns are the results without and with `strict`; they differ only where equal
  // numbers have different leading zeros, as in "x00" and "x0".
  for (const Case& c : {Case{"a9", "a10", -1, -1}, Case{"a010", "a10", 0, -1},
                        Case{"a", "ab", -1, -1}, Case{"file2.txt", "file10.txt", -1, -1},
                        Case{"x00", "x0", 0, -1}, Case{"12b", "12a", 1, 1},
                        Case{"a\x80", "a~", -1, -1}, Case{"", "", 0, 0},
                        Case{"v1.10", "v1.9", 1, 1}, Case{"abc", "abc", 0, 0},
                        Case{"9", "a", -1, -1}}) {
    EXPECT_EQ(AutoDigitStrCmp(c.a, c.b, false), c.loose) << c.a << " " << c.b;
    // Swapping the arguments must flip the sign, which sorting depends on.
    EXPECT_EQ(AutoDigitStrCmp(c.b, c.a, false), -c.loose) << c.b << " " << c.a;
    EXPECT_EQ(AutoDigitStrCmpZ(c.a, c.b, true), c.strict) << c.a << " " << c.b;
    EXPECT_EQ(AutoDigitStrCmpZ(c.b, c.a, true), -c.strict) << c.b << " " << c.a;
  }
}

TEST(LeadingZeroesTest, Table) {
  struct Case { const char* in; const char* out; };
  // Only zeros at the front go: "100" stays whole, and a single "0" or an empty text is left
  // alone.
  for (const Case& c : {Case{"007", "7"}, Case{"000", "0"}, Case{"0", "0"}, Case{"", ""},
                        Case{"100", "100"}, Case{"00a", "a"}}) {
    std::string s = c.in;
    ConsumeStrayLeadingZeroes(&s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

}  // namespace
}  // namespace VISTRELx_strings
