/*
 * Checks the version and format tables against values computed by other means, so that a mistyped
 * entry shows up. The code words are recomputed by polynomial division, and the block table is
 * compared with the number of modules the function pattern leaves free. The remaining tests cover
 * damaged, unmasked and mirrored words.
 */
#include "pelindor/mobile/qrcode/decoder/version.h"

#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/common/bit_utils.h"
#include "pelindor/mobile/qrcode/decoder/format_information.h"

namespace pelindor {
namespace qrcode {
namespace {

// BCH remainder of value << (degree of generator) by the generator.
int BchCode(int value, int generator, int generator_degree) {
  // Long division over GF(2): each set bit from the top down is cancelled by the shifted
  // generator, whose own top bit must be bit `generator_degree`. For value 7 and 0x1F25, 0x7000 ^
  // 0x7C94 leaves 0x0C94, and the result is 0x7C94.
  int remainder = value << generator_degree;
  for (int bit = 31; bit >= generator_degree; --bit) {
    if (remainder & (1 << bit)) remainder ^= generator << (bit - generator_degree);
  }
  return (value << generator_degree) | remainder;
}

TEST(VersionTest, TablesAgreeWithTheirCodes) {
  for (int format = 0; format < 32; ++format) {
    EXPECT_EQ(kFormatInfoDecodeLookup[format],
              BchCode(format, 0x537, 10) ^ 0x5412)
        << format;
  }
  for (int number = 7; number <= 40; ++number) {
    EXPECT_EQ(kVersionDecodeInfo[number - 7], BchCode(number, 0x1F25, 12))
        << number;
  }
}

TEST(VersionTest, EveryLevelFillsTheDataModules) {
  for (int number = 1; number <= 40; ++number) {
    SCOPED_TRACE(number);
    Version version;
    ASSERT_TRUE(Version::GetVersionForNumber(number, &version));
    const int dimension = version.Dimension();
    std::vector<uint8_t> function_pattern;
    version.BuildFunctionPattern(&function_pattern);
    int data_modules = 0;
    for (uint8_t f : function_pattern) data_modules += f == 0;
    // Version 1 has 441 modules, 233 of them function modules; the other 208 make 26 codewords.
    // The division drops leftover bits: version 2 has 359 free modules, so 44 codewords and 7
    // bits.
    EXPECT_EQ(version.total_codewords, data_modules / 8);
    EXPECT_LT(data_modules % 8, 8);
    ASSERT_EQ(version.ec_blocks.size(), 4u);
    for (const ECBlocks& level : version.ec_blocks) {
      EXPECT_EQ(level.TotalDataCodewords() +
                    level.NumBlocks() * level.ec_codewords_per_block,
                version.total_codewords);
      // Where a level has two groups, blocks of the second hold exactly one more data codeword.
      if (level.blocks.size() == 2) {
        EXPECT_EQ(level.blocks[1].data_codewords,
                  level.blocks[0].data_codewords + 1);
      }
    }
    // Version 2 has 0 + 2 centres per axis, version 7 has 1 + 2. Version 1 is the exception with
    // none.
    const size_t expected_centers = number == 1 ? 0 : number / 7 + 2;
    EXPECT_EQ(version.alignment_centers.size(), expected_centers);
    if (!version.alignment_centers.empty()) {
      EXPECT_EQ(version.alignment_centers.back(), dimension - 7);
    }
    Version by_dimension;
    ASSERT_TRUE(Version::GetVersion(dimension, &by_dimension));
    EXPECT_EQ(by_dimension.number, number);
  }
  Version version;
  // 23 fails the remainder test; 181 has the right form but would be version 41.
  EXPECT_FALSE(Version::GetVersion(23, &version));
  EXPECT_FALSE(Version::GetVersion(181, &version));
  EXPECT_FALSE(Version::GetVersionForNumber(0, &version));
}

TEST(VersionTest, DecodeToleratesThreeBitErrors) {
  Version version;
  // Index 10 is version 17, and the mask flips three bits, the most that Decode accepts.
  ASSERT_TRUE(Version::Decode(kVersionDecodeInfo[10] ^ 0b10101, &version));
  EXPECT_EQ(version.number, 17);
  EXPECT_FALSE(Version::Decode(0x3FFFF, &version));
}

TEST(FormatInformationTest, LookupAndMirrorDetection) {
  FormatInformation format;
  // Q level (bits 3), mask 5, one copy damaged in 3 bits.
  const uint16_t word = kFormatInfoDecodeLookup[(3 << 3) | 5];
  ASSERT_TRUE(format.Decode(word ^ 0x7000, word));
  // The level index follows the order L, M, Q, H, so Q is 2 although its stored bits are 3.
  EXPECT_EQ(format.ec_level, 2);
  EXPECT_EQ(format.ec_name, 'Q');
  EXPECT_EQ(format.mask, 5);
  // Stored without the mask pattern.
  ASSERT_TRUE(format.Decode(word ^ 0x5412, word ^ 0x5412));
  EXPECT_EQ(format.mask, 5);
  EXPECT_EQ(format.ec_bits, 3);
  EXPECT_FALSE(FormatInformation::DetectMirrored(word, word));
  EXPECT_TRUE(FormatInformation::DetectMirrored(bit_reverse_15(word),
                                                bit_reverse_15(word)));
}

}  // namespace
}  // namespace qrcode
}  // namespace pelindor
