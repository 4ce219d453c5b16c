/*
 * Checks BitSource at byte borders, at full width and past the end, then the bit helpers from
 * bit_utils.h.
 */
#include "pelindor/mobile/common/bit_source.h"

#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/common/bit_utils.h"

namespace pelindor {
namespace {

// The bits are 10100101 00001111. After 101, the 7-bit read joins 00101 and 00 into 0010100, which
// is 0x14, and 001111 remains.
TEST(BitSourceTest, ReadsAcrossBytesAndStopsAtTheEnd) {
  const std::vector<uint8_t> bytes = {0xA5, 0x0F};
  const BitSource source(bytes);
  EXPECT_EQ(source.Read(3), 5);
  EXPECT_EQ(source.Read(7), 0x14);
  EXPECT_EQ(source.Read(6), 0x0F);
  EXPECT_EQ(source.available(), 0);
  EXPECT_EQ(source.Read(1), 0);
  EXPECT_EQ(source.Read(1), 0);
  EXPECT_LT(source.available(), 0);
}

// 16 - 17 leaves -1 available, so even the one-bit read fails although no bit was consumed.
TEST(BitSourceTest, OverlongReadPoisonsLaterReads) {
  const std::vector<uint8_t> bytes = {0xFF, 0xFF};
  const BitSource source(bytes);
  EXPECT_EQ(source.Read(17), 0);
  EXPECT_EQ(source.Read(1), 0);
  EXPECT_EQ(source.Read(8), 0);
}

TEST(BitSourceTest, FullWidthRead) {
  const std::vector<uint8_t> bytes = {0x80, 0x00, 0x00, 0x01, 0xC0};
  const BitSource source(bytes);
  // The top bit is set, so the int is negative; the cast compares the bit pattern.
  EXPECT_EQ(static_cast<uint32_t>(source.Read(32)), 0x80000001u);
  EXPECT_EQ(source.Read(2), 3);
}

TEST(BitSourceTest, NeedBitsOverABitVector) {
  const std::vector<bool> bits = {true, false, true, true, false};
  int offset = 0;
  int value = -1;
  // Six bits are asked of five, and both outputs must keep their values.
  EXPECT_FALSE(BitSource::NeedBits(bits, 6, &offset, &value));
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(value, -1);
  EXPECT_TRUE(BitSource::NeedBits(bits, 3, &offset, &value));
  EXPECT_EQ(value, 5);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(BitSource::ReadBits(bits, 1, 4), 6);
  EXPECT_EQ(BitSource::ReadBits(bits, 1, 0), 0);
}

TEST(BitUtilsTest, CountDifferenceReverse) {
  EXPECT_EQ(bit_reverse_15(0x0001), 0x4000);
  // Bit 15 lies outside the 15 reversed bits and is dropped.
  EXPECT_EQ(bit_reverse_15(0x8000), 0);
  EXPECT_EQ(bit_reverse_15(0x4000), 0x0001);
  EXPECT_EQ(bit_difference(0x5412, 0x5413), 1);
  EXPECT_EQ(bit_count(0xFFFFFFFFu), 32);
}

}  // namespace
}  // namespace pelindor
