/*
 * Checks the logarithm and bit-count helpers against hand-worked values, chosen around powers of
 * two, at zero and at the widest inputs.
 */
#include "util/bits/bits.h"

#include "gtest/gtest.h"

namespace {

TEST(BitsTest, Log2CeilingAndFloor) {
  struct Case {
    uint64_t n;
    int floor;
    int ceiling;
  };
  const Case cases[] = {
      {0, -1, -1}, {1, 0, 0}, {2, 1, 1}, {3, 1, 2}, {4, 2, 2}, {5, 2, 3},
      {8, 3, 3}, {9, 3, 4}, {uint64_t{1} << 63, 63, 63},
      {(uint64_t{1} << 63) + 1, 63, 64}, {~uint64_t{0}, 63, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits::Log2Floor64(c.n), c.floor) << c.n;
    EXPECT_EQ(Bits::Log2Ceiling64(c.n), c.ceiling) << c.n;
  }
}

}  // namespace

namespace {

TEST(BitsTest, CountsAndCappedDifferences) {
  const unsigned char ones[] = {0xFF, 0x01, 0x80, 0x00};
  const unsigned char zeros[] = {0x00, 0x00, 0x00, 0x00};
  // The four bytes hold 8, 1, 1 and 0 set bits.
  EXPECT_EQ(Bits::Count(ones, 4), 10);
  EXPECT_EQ(Bits::Count(ones, 0), 0);
  EXPECT_EQ(Bits::Count(ones, -1), 0);
  EXPECT_EQ(Bits::CappedDifference(ones, zeros, 4, 100), 10);
  EXPECT_EQ(Bits::CappedDifference(ones, zeros, 4, 3), 8);  // stops after byte 0
  EXPECT_EQ(Bits::CappedDifference(ones, zeros, 4, -1), 0);
  EXPECT_EQ(Bits::CappedDifference(ones, zeros, 0, 5), 0);
}

TEST(BitsTest, Log2CeilingAtEveryWidth) {
  const struct {
    uint32_t n;
    int ceiling;
  } cases[] = {{0, -1}, {1, 0}, {5, 3}, {8, 3}, {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(Bits::Log2Ceiling(c.n), c.ceiling) << c.n;
  EXPECT_EQ(Bits::Log2Ceiling128(0), -1);
  EXPECT_EQ(Bits::Log2Ceiling128(1), 0);
  // 2^64 - 1 fits the low half, giving 64. One more makes n - 1 equal 2^64, whose high half is 1,
  // giving 64 + 1.
  EXPECT_EQ(Bits::Log2Ceiling128(absl::MakeUint128(1, 0)), 64);
  EXPECT_EQ(Bits::Log2Ceiling128(absl::MakeUint128(1, 1)), 65);
  EXPECT_EQ(Bits::Log2Ceiling128(absl::Uint128Max()), 128);
}

}  // namespace
