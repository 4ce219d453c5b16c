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
