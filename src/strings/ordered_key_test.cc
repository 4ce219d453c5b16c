/*
 * Checks the sort keys in two ways: by exact byte patterns and special values, and by sorted sets
 * of pseudo-random numbers whose neighbours must compare the same way as keys. The generators have
 * fixed seeds, so a failure repeats on the next run. Values are also read back, and wrong key
 * sizes are expected to end the process.
 */
#include "strings/ordered_key.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace VISTRELx_strings {
namespace {

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(OrderedIntTest, KnownEncodings) {
  EXPECT_EQ(Int32ToOrderedString(-1), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Int32ToOrderedString(0), Bytes({0x80, 0, 0, 0}));
  EXPECT_EQ(Int32ToReverseOrderedString(0), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Int64ToOrderedString(INT64_MIN), std::string(8, '\0'));
  EXPECT_EQ(Int64ToReverseOrderedString(INT64_MIN), std::string(8, '\xff'));
  // Longer than a key, so any leftover text would show.
  std::string reused = "previous content";
  OrderedStringFromInt32(5, &reused);
  EXPECT_EQ(reused, Bytes({0x80, 0, 0, 5}));
}

TEST(OrderedIntTest, ByteOrderMatchesNumericOrderOverRandomValues) {
  std::mt19937_64 rng(1);
  std::vector<int64_t> values = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX};
  // The random shift spreads the values over many magnitudes; unshifted, nearly all would be
  // enormous.
  for (int i = 0; i < 500; ++i) values.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
  std::sort(values.begin(), values.end());
  for (size_t i = 1; i < values.size(); ++i) {
    const int64_t a = values[i - 1], b = values[i];
    // Comparing the two truth values also covers equal neighbours, where neither key may be less.
    EXPECT_EQ(Int64ToOrderedString(a) < Int64ToOrderedString(b), a < b);
    EXPECT_EQ(Int64ToReverseOrderedString(a) > Int64ToReverseOrderedString(b), a < b);
    const int32_t a32 = static_cast<int32_t>(a >> 32), b32 = static_cast<int32_t>(b >> 32);
    EXPECT_EQ(Int32ToOrderedString(a32) < Int32ToOrderedString(b32), a32 < b32);
    EXPECT_EQ(Int32ToReverseOrderedString(a32) > Int32ToReverseOrderedString(b32), a32 < b32);
    EXPECT_EQ(OrderedStringToInt64(Int64ToOrderedString(b)), b);
    EXPECT_EQ(ReverseOrderedStringToInt64(Int64ToReverseOrderedString(b)), b);
    EXPECT_EQ(OrderedStringToInt32(Int32ToOrderedString(b32)), b32);
    EXPECT_EQ(ReverseOrderedStringToInt32(Int32ToReverseOrderedString(b32)), b32);
  }
}

TEST(OrderedIntTest, WrongWidthIsFatal) {
  // The pattern is the text of the condition inside CHECK, so rewording that condition or renaming
  // ui64 in ordered_key.cc breaks this test.
  EXPECT_DEATH(OrderedStringToInt64(std::string(7, 'a')), "key.size\\(\\) == sizeof\\(ui64\\)");
  EXPECT_DEATH(OrderedStringToInt32("abcde"), "key.size\\(\\) == sizeof\\(ui32\\)");
}

TEST(DoubleKeyTest, SpecialValuesSortAndReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> ordered = {-inf, -1.5, -0.0, 0.0, 1e-300, 2.0, inf};
  for (size_t i = 1; i < ordered.size(); ++i) {
    // Not strictly less, since -0.0 and 0.0 are neighbours here with one shared key.
    EXPECT_LE(DoubleToKey(ordered[i - 1]), DoubleToKey(ordered[i])) << ordered[i];
  }
  EXPECT_EQ(DoubleToKey(-0.0), DoubleToKey(0.0));
  EXPECT_EQ(DoubleToKey(0.0), Bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  for (double v : ordered) EXPECT_EQ(KeyToDouble(DoubleToKey(v)), v);
  // The comparison above treats both zeros as equal, so the dropped sign needs its own check.
  EXPECT_FALSE(std::signbit(KeyToDouble(DoubleToKey(-0.0))));
  EXPECT_EQ(FloatToKey(-0.0f), FloatToKey(0.0f));
  EXPECT_EQ(KeyToFloat(FloatToKey(-3.25f)), -3.25f);
}

TEST(DoubleKeyTest, ByteOrderMatchesNumericOrderOverRandomValues) {
  std::mt19937_64 rng(2);
  std::vector<double> values;
  while (values.size() < 1000) {
    uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // NaN is left out because it has no place in an order, and std::sort requires one.
    if (!std::isnan(v)) values.push_back(v);
    // Random bit patterns are mostly huge or tiny; this adds everyday sizes, an int32 divided by
    // 2^20, so within 2048 of zero.
    values.push_back(std::ldexp(static_cast<double>(static_cast<int32_t>(rng())), -20));
  }
  std::sort(values.begin(), values.end());
  for (size_t i = 1; i < values.size(); ++i) {
    const double a = values[i - 1], b = values[i];
    EXPECT_EQ(DoubleToKey(a) < DoubleToKey(b), a < b) << a << " " << b;
    EXPECT_EQ(KeyToDouble(DoubleToKey(b)), b);
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    // Rounding can make different doubles equal as floats, so the floats are compared with each
    // other and not with a < b.
    EXPECT_EQ(FloatToKey(fa) < FloatToKey(fb), fa < fb) << fa << " " << fb;
  }
}

TEST(DoubleKeyTest, ReadersCheckTheSizeAndAllowLongerKeys) {
  EXPECT_EQ(KeyToDouble(DoubleToKey(2.5) + "suffix"), 2.5);
  EXPECT_EQ(KeyToFloat(FloatToKey(2.5f) + "x"), 2.5f);
  EXPECT_DEATH(KeyToDouble(std::string(7, '\x80')), "key.size\\(\\) >= sizeof\\(ui64\\)");
  EXPECT_DEATH(KeyToFloat(""), "key.size\\(\\) >= sizeof\\(ui32\\)");
}

}  // namespace
}  // namespace VISTRELx_strings
