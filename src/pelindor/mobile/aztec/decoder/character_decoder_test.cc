/*
 * Runs a table of hand-built bit strings through CharacterDecoder::Decode and compares the result,
 * raw bytes and text with what each row expects. Put and Bits turn (value, width) pairs into the
 * bit vector, so a row reads as the table indices and field lengths the decoder will meet. One
 * loop serves the whole table, with a shared converter and a new candidate for each row.
 */
#include "pelindor/mobile/aztec/decoder/character_decoder.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/testing/latin1_converter.h"

namespace pelindor {
namespace aztec {
namespace {

// Appends `value` as `width` bits, most significant first.
void Put(std::vector<bool>* bits, int value, int width) {
  // Bits of `value` above `width` are dropped without notice, so a field that is too narrow
  // changes the row's meaning.
  for (int i = width - 1; i >= 0; --i) bits->push_back((value >> i) & 1);
}

// A bit vector from (value, width) pairs.
std::vector<bool> Bits(std::initializer_list<std::pair<int, int>> fields) {
  std::vector<bool> bits;
  // Fields are packed in order without padding: {2, 5}, {3, 5} gives 0001000011, read as 'A' and
  // 'B'. Each width must therefore suit the code set in force: 4 in Digit, 5 in the others.
  for (const auto& [value, width] : fields) Put(&bits, value, width);
  return bits;
}

struct Case {
  const char* name;
  std::vector<bool> bits;
  // When false, the loop does not look at the two strings below.
  bool ok;
  std::string raw_bytes;
  std::string text;
};

using ::pelindor::testing::Latin1Converter;

TEST(AztecCharacterDecoderTest, DecodesModes) {
  // 31 is the smallest length this long form can express.
  std::vector<bool> thirty_one_bytes =
      Bits({{31, 5}, {0, 5}, {0, 11}});  // B/S, length 0, then 31 + 0.
  // Runs 'a' to 'z', then 'a' to 'e'.
  for (int i = 0; i < 31; ++i) Put(&thirty_one_bytes, 'a' + i % 26, 8);
  std::string thirty_one;
  for (int i = 0; i < 31; ++i) thirty_one.push_back('a' + i % 26);
  // In "digits", 30 latches to Digit, 15 shifts to Upper for 'A' alone and 14 latches to Upper for
  // 'B'. Literals such as "A\x1D" "B" are split because the hex escape would otherwise take in the
  // 'B'.
  const Case cases[] = {
      {"upper", Bits({{2, 5}, {3, 5}}), true, "AB", "AB"},
      {"trailing bits end the data", Bits({{2, 5}, {3, 5}, {1, 3}}), true,
       "AB", "AB"},
      {"latch lower, shift upper",
       Bits({{28, 5}, {2, 5}, {28, 5}, {3, 5}, {4, 5}}), true, "aBc", "aBc"},
      {"mixed and back", Bits({{29, 5}, {20, 5}, {29, 5}, {2, 5}}), true,
       "@A", "@A"},
      {"punct pairs", Bits({{0, 5}, {2, 5}, {0, 5}, {3, 5}, {2, 5}}), true,
       "\r\n. A", "\r\n. A"},
      {"digits", Bits({{30, 5}, {2, 4}, {11, 4}, {12, 4}, {15, 4}, {2, 5},
                       {14, 4}, {3, 5}}),
       true, "09,AB", "09,AB"},
      // FLG(0) before any data marks GS1 data and is no character; later
      // ones separate fields.
      {"leading fnc1", Bits({{0, 5}, {0, 5}, {0, 3}, {2, 5}}), true, "A",
       "A"},
      {"fnc1 after data separates fields in raw bytes and text alike",
       Bits({{2, 5}, {0, 5}, {0, 5}, {0, 3}, {3, 5}}), true, "A\x1D" "B",
       "A\x1D" "B"},
      {"fnc1 after a leading eci still leads",
       Bits({{0, 5}, {0, 5}, {1, 3}, {5, 4}, {0, 5}, {0, 5}, {0, 3}, {2, 5}}),
       true, "A", "A"},
      {"second leading fnc1",
       Bits({{0, 5}, {0, 5}, {0, 3}, {0, 5}, {0, 5}, {0, 3}, {2, 5}}), true,
       "\x1D" "A", "\x1D" "A"},
      // A latch to Mixed and back to Upper opens a structured-append
      // symbol: a message ID between spaces, then its position and the
      // symbol count as letters ('B', 'C': 2 of 3), which are not data.
      {"structured append header",
       Bits({{29, 5}, {29, 5}, {3, 5}, {4, 5}, {2, 5}}), true, "A", "A"},
      {"structured append header with a message ID",
       Bits({{29, 5}, {29, 5}, {1, 5}, {27, 5}, {1, 5}, {5, 5}, {8, 5},
             {2, 5}}),
       true, "A", "A"},
      {"letters without the latches are data",
       Bits({{3, 5}, {4, 5}, {2, 5}}), true, "BCA", "BCA"},
      {"a position after the count is no header",
       Bits({{29, 5}, {29, 5}, {4, 5}, {3, 5}, {2, 5}}), true, "CBA", "CBA"},
      {"a header alone stays",
       Bits({{29, 5}, {29, 5}, {3, 5}, {4, 5}}), true, "BC", "BC"},
      {"fnc1 after a structured append header still leads",
       Bits({{29, 5}, {29, 5}, {3, 5}, {4, 5}, {0, 5}, {0, 5}, {0, 3},
             {2, 5}}),
       true, "A", "A"},
      {"flg(7) is invalid", Bits({{0, 5}, {0, 5}, {7, 3}}), false, "", ""},
      {"bad eci digit", Bits({{0, 5}, {0, 5}, {1, 3}, {12, 4}}), false, "",
       ""},
      {"eci cut short", Bits({{0, 5}, {0, 5}, {2, 3}, {3, 4}}), false, "",
       ""},
      {"eci converts binary bytes only",
       Bits({{0, 5}, {0, 5}, {1, 3}, {5, 4}, {31, 5}, {1, 5}, {0xE9, 8},
             {2, 5}}),
       true, "\xE9" "A", "\xC3\xA9" "A"},
      {"binary shift of 31", thirty_one_bytes, true, thirty_one, thirty_one},
      {"binary cut short", Bits({{31, 5}, {2, 5}, {0x41, 8}}), false, "",
       ""},
      {"long binary length cut short", Bits({{31, 5}, {0, 5}, {3, 6}}), false,
       "", ""},
  };
  Latin1Converter converter;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Declared inside the loop so that one row's output cannot satisfy the next.
    Candidate candidate;
    // A mismatch here ends the whole test, leaving later rows unrun.
    ASSERT_EQ(CharacterDecoder::Decode(test.bits, &converter, &candidate),
              test.ok);
    // A failed decode returns before it sets the candidate's strings.
    if (!test.ok) continue;
    EXPECT_EQ(candidate.raw_bytes, test.raw_bytes);
    EXPECT_EQ(candidate.text, test.text);
  }
}

}  // namespace
}  // namespace aztec
}  // namespace pelindor
