// Every form of the sign-bit flip this processor runs must flip exactly the
// bytes asked for, into another buffer and in place, for counts around the
// vectors' widths (the tails included) and from unaligned starts.
#include "tflite/kernels/internal/sign_bits.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace tflite::optimized {
namespace {

TEST(SignBitsTest, EveryFormFlipsExactlyTheBytesAskedFor) {
  std::mt19937 random(3);
  std::vector<uint8_t> source(300);
  for (uint8_t& byte : source) byte = static_cast<uint8_t>(random());
  const SignBitsInstructionSet sets[] = {SignBitsInstructionSet::kPortable,
                                         SignBitsInstructionSet::kAvx2,
                                         SignBitsInstructionSet::kAvx512};
  for (const SignBitsInstructionSet set : sets) {
    if (!Supports(set)) continue;
    for (const size_t count : {0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 200, 290}) {
      for (const size_t start : {0, 3}) {
        SCOPED_TRACE("set " + std::to_string(static_cast<int>(set)) + ", " +
                     std::to_string(count) + " bytes from " + std::to_string(start));
        std::vector<uint8_t> expected = source;
        for (size_t i = start; i < start + count; ++i) expected[i] ^= 0x80;
        std::vector<uint8_t> copied = source;
        FlipSignBits(set, source.data() + start, count, copied.data() + start);
        EXPECT_EQ(copied, expected);
        std::vector<uint8_t> in_place = source;
        FlipSignBits(set, in_place.data() + start, count, in_place.data() + start);
        EXPECT_EQ(in_place, expected);
      }
    }
  }
}

}  // namespace
}  // namespace tflite::optimized
