/*
 * Checks the decoder on encoded samples without any image, and the 128-bit arithmetic behind the
 * long layout. A table covers accepted and refused payloads, and further tests damage codewords up
 * to and past the correction limit or cut the samplings short. Samples come from the test encoder,
 * so encoder and decoder must agree on bit order, mask and layout.
 */
#include "pelindor/mobile/dovracode/decoder/decoder.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/mobile/dovracode/decoder/uint128.h"
#include "pelindor/mobile/dovracode/dovracode_test_encoder.h"

namespace pelindor {
namespace dovracode {
namespace {

using testing::Samples;

// Results are compared as whole strings, so key order and spacing must match SetResult exactly.
std::string Json(const std::string& type, const std::string& entity,
                 const std::string& token) {
  return "{\"typeNumber\": \"" + type + "\", \"entityId\": \"" + entity +
         "\", \"shortToken\": \"" + token + "\"}";
}

struct Case {
  std::string name;
  Samples samples;
  bool ok;
  // Empty for refused cases, which also checks that a failed decode leaves the text unwritten.
  std::string text;
};

// The token digits index the alphabet: 0, 26 and 61 give "A", "a" and "9". The value
// 0x0040000000000000 has length 0 but first digit 1, so it passes the zero check and is refused
// for its length. In the long layout, 0x1234 * 2^64 + 0x5678 gives the 23-digit number.
TEST(DOVRACodeDecoderTest, Layouts) {
  const std::vector<Case> cases = {
      {"entity", testing::Encode64(123456789, 7), true,
       Json("7", "123456789", "")},
      {"entity_as_signed", testing::Encode64(0xFFFFFFFFFFFFFFFEull, 2), true,
       Json("2", "-2", "")},
      {"zero_value_refused", testing::Encode64(0, 7), false, ""},
      {"token_of_three", testing::EncodeShortToken({0, 26, 61}), true,
       Json("4", "0", "Aa9")},
      {"token_of_ten", testing::EncodeShortToken({1, 2, 3, 4, 5, 6, 7, 8, 9, 52}),
       true, Json("4", "0", "BCDEFGHIJ0")},
      {"token_digit_62_refused", testing::EncodeShortToken({1, 62, 3}), false, ""},
      {"token_digit_63_refused", testing::EncodeShortToken({63}), false, ""},
      // Length 0 with non-zero digits, and length 11.
      {"token_length_0_refused", testing::Encode64(0x0040000000000000ull, 4),
       false, ""},
      {"token_length_11_refused", testing::Encode64(0xB000000000000001ull, 4),
       false, ""},
      {"long_entity_zero", testing::Encode128(uint128(), 9), true,
       Json("9", "0", "")},
      {"long_entity_max", testing::Encode128(uint128(~0ull, ~0ull), 255), true,
       Json("255", "340282366920938463463374607431768211455", "")},
      {"long_entity",
       testing::Encode128(uint128(0x1234, 0x5678), 3), true,
       Json("3", "85961827383486510552696", "")},
      {"layout_2_refused", testing::EncodeWithLayout(2, 99, 7), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Decode unmasks the metadata in place, so it needs a copy of the const case.
    Samples samples = c.samples;
    Candidate candidate;
    EXPECT_EQ(Decoder::Decode(&samples.metadata, &samples.payload, &candidate),
              c.ok);
    EXPECT_EQ(candidate.text, c.text);
    if (c.ok) {
      EXPECT_EQ(candidate.format, DOVRA_CODE);
      // The decoder sets neither of these fields, so they keep the values of a fresh Candidate.
      EXPECT_EQ(candidate.votes, -1);
      EXPECT_TRUE(candidate.raw_bytes.empty());
    }
  }
}

TEST(DOVRACodeDecoderTest, CorrectsUpToCapacity) {
  for (bool long_layout : {false, true}) {
    SCOPED_TRACE(long_layout);
    const Samples clean = long_layout ? testing::Encode128(uint128(7, 8), 1)
                                      : testing::Encode64(42, 1);
    const int codewords = long_layout ? 35 : 27;
    Samples damaged = clean;
    testing::FlipCodewordBit(damaged, 1, /*metadata=*/true);
    // Hits codewords 0, 3, up to 24: nine different ones in both layouts, exactly what 18 check
    // codewords can repair.
    for (int i = 0; i < 9; ++i) testing::FlipCodewordBit(damaged, (i * 3) % codewords);
    Candidate candidate;
    ASSERT_TRUE(
        Decoder::Decode(&damaged.metadata, &damaged.payload, &candidate));

    Samples ruined = clean;
    // Ten wrong codewords are one more than can be corrected.
    for (int i = 0; i < 10; ++i) testing::FlipCodewordBit(ruined, i);
    Candidate refused;
    EXPECT_FALSE(Decoder::Decode(&ruined.metadata, &ruined.payload, &refused));

    Samples bad_metadata = clean;
    // Two wrong metadata codewords exceed the one that two check codewords can repair; the payload
    // is intact.
    testing::FlipCodewordBit(bad_metadata, 0, true);
    testing::FlipCodewordBit(bad_metadata, 2, true);
    EXPECT_FALSE(Decoder::Decode(&bad_metadata.metadata, &bad_metadata.payload,
                                 &refused));
  }
}

TEST(DOVRACodeDecoderTest, ShortSamplings) {
  // One sample short of three codewords, while the payload has its full 280.
  std::vector<bool> metadata(23, false);
  std::vector<bool> payload(280, false);
  Candidate candidate;
  EXPECT_FALSE(Decoder::Decode(&metadata, &payload, &candidate));
  Samples samples = testing::Encode128(uint128(1), 1);
  // The metadata still selects the 128-bit layout, which needs 280 samples.
  samples.payload.resize(200);
  EXPECT_FALSE(Decoder::Decode(&samples.metadata, &samples.payload, &candidate));
}

TEST(Uint128Test, ArithmeticAndDecimal) {
  const uint128 one(1);
  EXPECT_EQ((one << 64), uint128(1, 0));
  EXPECT_EQ((one << 127) >> 127, one);
  EXPECT_EQ((one << 128), uint128());
  EXPECT_EQ(uint128(1, 0) - one, uint128(0, ~0ull));
  EXPECT_EQ(uint128() - one, uint128(~0ull, ~0ull));
  EXPECT_EQ(uint128().ToDecString(), "0");
  // 10^19 is the divisor used by ToDecString, so the lower group is all zeros and must be padded
  // to 19 digits.
  EXPECT_EQ(uint128(10000000000000000000ull).ToDecString(),
            "10000000000000000000");
  EXPECT_EQ(uint128(1, 0).ToDecString(), "18446744073709551616");
}

}  // namespace
}  // namespace dovracode
}  // namespace pelindor
