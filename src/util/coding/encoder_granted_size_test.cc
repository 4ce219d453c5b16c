// An allocator that grants more than asked: the encoder must use, and free,
// exactly what was granted.
#include <cstddef>
#include <cstdint>

#include "gtest/gtest.h"
#include "util/coding/coder.h"

// Stands in for tcmalloc's answer: whole 64-byte blocks.
extern "C" size_t tc_nallocx(size_t size, int /*flags*/) {
  return (size + 63) & ~size_t{63};
}

namespace {

TEST(EncoderGrantedSizeTest, UsesAllTheAllocatorGrants) {
  Encoder e;
  e.Ensure(5);
  EXPECT_EQ(e.avail(), 64u);
  for (int i = 0; i < 64; ++i) e.put8(static_cast<uint8_t>(i));
  // Full: the next block is max(2 * 64, 64 + 1) = 128 bytes.
  e.Ensure(1);
  EXPECT_EQ(e.length(), 64u);
  EXPECT_EQ(e.avail(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t>(e.base()[i]), i);
  // A request already a whole block is granted as it is.
  Encoder exact;
  exact.Ensure(128);
  EXPECT_EQ(exact.avail(), 128u);
}

}  // namespace
