/*
 * Compares the 32-bit encoder with known byte strings and checks Length32 against the size it
 * really writes.
 */
#include "util/coding/varint.h"

#include <string>

#include "gtest/gtest.h"

namespace {

std::string Encode(uint32_t value) {
  char buffer[Varint::kMax32];
  char* end = Varint::Encode32(buffer, value);
  return std::string(buffer, end);
}

TEST(VarintTest, EncodesLowGroupFirstWithContinuationBits) {
  struct Case {
    uint32_t value;
    std::string bytes;
  };
  // Zero still takes one byte. 300 is 2 * 128 + 44, so the low group 44 goes first as 0xAC,
  // followed by 0x02.
  const Case cases[] = {
      {0, std::string(1, '\0')},
      {1, "\x01"},
      {127, "\x7f"},
      {128, "\x80\x01"},
      {300, "\xac\x02"},
      {16383, "\xff\x7f"},
      {16384, "\x80\x80\x01"},
      {0xFFFFFFFFu, "\xff\xff\xff\xff\x0f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.value), c.bytes) << c.value;
    EXPECT_EQ(Varint::Length32(c.value), static_cast<int>(c.bytes.size())) << c.value;
  }
}

TEST(VarintTest, LengthMatchesEncodingAtEveryByteBoundary) {
  for (int shift = 0; shift < 32; ++shift) {
    // A length can change only at a power of two, so the values on both sides of each one are
    // enough; shift 0 gives 0 and 1.
    for (uint32_t value : {(1u << shift) - 1, 1u << shift}) {
      EXPECT_EQ(Varint::Length32(value), static_cast<int>(Encode(value).size())) << value;
    }
  }
}

}  // namespace
