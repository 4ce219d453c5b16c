#include "pelindor/mobile/datamatrix/bit_stream_parser.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/testing/latin1_converter.h"

namespace pelindor {
namespace datamatrix {
namespace {

struct ParseCase {
  const char* name;
  std::vector<uint8_t> codewords;
  bool ok;
  std::string raw_bytes;
};

// Base 256 codeword for `value` at 1-based data position `position`.
uint8_t Randomize255(int value, int position) {
  return static_cast<uint8_t>((value + ((149 * position) % 255) + 1) % 256);
}

std::vector<ParseCase> Cases() {
  return {
      {"ascii", {66, 67, 68}, true, "ABC"},
      {"digit pairs", {130, 229}, true, "0099"},
      {"upper shift", {235, 66}, true, "\xC1"},
      {"upper shift survives digits", {235, 131, 66}, true, "01\xC1"},
      {"pad ends the data", {66, 129, 0, 0}, true, "A"},
      {"zero codeword", {66, 0}, false, ""},
      {"reserved codeword", {66, 242}, false, ""},
      {"final unlatch", {66, 254}, true, "A"},
      {"unlatch before more data", {66, 254, 66}, false, ""},
      // An FNC1 before any data marks GS1 data and is no character; later
      // ones separate fields.
      {"leading fnc1", {232, 66}, true, "A"},
      {"fnc1 after data", {66, 232, 67}, true, "A\x1D" "B"},
      {"second leading fnc1", {232, 232, 66}, true, "\x1D" "A"},
      {"fnc1 after eci and structured append",
       {241, 4, 233, 0x42, 0x10, 0x20, 232, 66}, true, "A"},
      {"fnc1 after a macro", {236, 232, 66}, true,
       "[)>\x1E" "05\x1D\x1D" "A\x1E\x04"},
      // C40 shift 2, value 27 is FNC1: (1, 27, 14) and (14, 1, 27).
      {"leading c40 fnc1", {230, 0x0A, 0x87}, true, "A"},
      {"c40 fnc1 after data", {230, 0x57, 0xC4}, true, "A\x1D"},
      {"c40 triple", {230, 0x5B, 0x0B}, true, "AIM"},
      {"c40 unlatch", {230, 0x5B, 0x0B, 254, 66}, true, "AIMA"},
      // Text: 'a','b','c' are values 14, 15, 16: 14*1600 + 15*40 + 16 + 1.
      {"text triple", {239, 0x59, 0xE9}, true, "abc"},
      // X12: '*', '>', 'A' are 1, 2, 14: 1600 + 80 + 14 + 1 = 1695.
      {"x12 triple", {238, 0x06, 0x9F}, true, "*>A"},
      // EDIFACT "ABC" then unlatch (31): 000001 000010 000011 011111.
      {"edifact", {240, 0x04, 0x20, 0xDF, 66}, true, "ABCA"},
      {"macro 05", {236, 66}, true, "[)>\x1E" "05\x1D" "A\x1E\x04"},
      {"macro 06", {237}, true, "[)>\x1E" "06\x1D\x1E\x04"},
      // ECI 3 takes one parameter codeword, ECI 899 two.
      {"eci consumed", {241, 4, 66}, true, "A"},
      {"two-codeword eci consumed", {241, 131, 11, 66}, true, "A"},
      {"eci cut off", {241}, false, ""},
      {"structured append consumed", {233, 0x42, 0x10, 0x20, 66}, true, "A"},
      {"structured append cut off", {233, 0x42}, false, ""},
      {"reader programming", {234, 66}, true, "A"},
      {"base 256",
       {231, Randomize255(2, 2), Randomize255(0xE9, 3), Randomize255(0x41, 4)},
       true,
       "\xE9" "A"},
      {"base 256 to the end",
       {231, Randomize255(0, 2), Randomize255(0xFF, 3), Randomize255(0x00, 4)},
       true,
       std::string("\xFF\x00", 2)},
      {"base 256 past the end",
       {231, Randomize255(5, 2), Randomize255(0x41, 3)},
       false,
       ""},
  };
}

TEST(BitStreamParserTest, DecodesCodewords) {
  for (const ParseCase& test : Cases()) {
    SCOPED_TRACE(test.name);
    Candidate candidate;
    ASSERT_EQ(BitStreamParser::Decode(test.codewords, Version(), nullptr,
                                      &candidate),
              test.ok);
    if (!test.ok) {
      EXPECT_TRUE(candidate.text.empty());
      continue;
    }
    EXPECT_EQ(candidate.raw_bytes, test.raw_bytes);
    EXPECT_EQ(candidate.format, DATA_MATRIX);
    EXPECT_EQ(candidate.votes, 5);
  }
}

using ::pelindor::testing::Latin1Converter;

TEST(BitStreamParserTest, Base256BytesTakeTheFinalConversion) {
  // "caf" in ASCII, then a Base 256 segment holding the single byte 0xE9.
  const std::vector<uint8_t> codewords = {100, 98, 103, 231,
                                          Randomize255(1, 5),
                                          Randomize255(0xE9, 6)};
  Latin1Converter converter;
  Candidate candidate;
  ASSERT_TRUE(
      BitStreamParser::Decode(codewords, Version(), &converter, &candidate));
  EXPECT_EQ(candidate.raw_bytes, "caf\xE9");
  EXPECT_EQ(candidate.text, "caf\xC3\xA9");
}

// Each ECI converts the bytes up to the next one; bytes before the first are
// guessed. Upper shift (235) carries the bytes 128 .. 255.
TEST(BitStreamParserTest, EachEciConvertsItsOwnBytes) {
  // "A", ECI 7 (ISO 8859-5) "При", ECI 3 (ISO 8859-1) "é".
  const std::vector<uint8_t> codewords = {66, 241, 8, 235, 64, 235, 97, 235, 89,
                                          241, 4,  235, 106};
  Latin1Converter converter;
  Candidate candidate;
  ASSERT_TRUE(BitStreamParser::Decode(codewords, Version(), &converter, &candidate));
  EXPECT_EQ(candidate.raw_bytes, "A\xBF\xE0\xD8\xE9");
  EXPECT_EQ(candidate.text, "A\xD0\x9F\xD1\x80\xD0\xB8\xC3\xA9");
}

TEST(BitStreamParserTest, FailureLeavesTheCandidateUntouched) {
  Candidate candidate;
  candidate.text = "before";
  EXPECT_FALSE(
      BitStreamParser::Decode({66, 0}, Version(), nullptr, &candidate));
  EXPECT_EQ(candidate.text, "before");
}

}  // namespace
}  // namespace datamatrix
}  // namespace pelindor
