/*
 * Runs the parser on hand-built codeword lists and compares everything it produces with known
 * answers. One table drives the first test: each row goes through Decode with a converter that
 * marks the bytes it is given, so the expected text shows both the decoded characters and the
 * encoding chosen for them. Rows expected to fail check that the candidate's text was left alone.
 * The second test calls the base-900 conversion directly, at its smallest and largest counts and
 * just outside them.
 */
#include "pelindor/mobile/pdf417/decoder/decoded_bit_stream_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor::pdf417 {
namespace {

// The table fills the members by position, so their order must match its rows. A row may leave out
// the last one, which is then empty.
struct ParseCase {
  const char* name;
  // The length descriptor first; anything beyond it stands for
  // error-correction codewords.
  std::vector<int> codewords;
  // When false, the loop compares neither `text` nor `raw`, so failing rows just hold "" for the
  // text.
  bool ok;
  // Includes the converter's tag in front of byte-compacted runs: 924 with 109 326 368 127 330
  // expects "[1]ABCDEF", while text compaction adds no tag.
  std::string text;
  // Needed wherever `text` carries a tag, since the raw bytes bypass the converter.
  std::string raw;  // empty: the same as `text`
};

// "ABCDEF" in base 900: 109 326 368 127 330. The bytes C3 A9 41 42 43 44
// ("é" in UTF-8, then "ABCD"): 327 805 205 778 780.
const ParseCase kCases[] = {
    // Text compaction and its sub-modes.
    {"latch then letters", {3, 900, 1}, true, "AB"},
    {"implicit text from the first codeword", {3, 1, 1}, true, "ABAB"},
    {"punctuation shift", {3, 870, 1}, true, ";AB"},
    {"lower latch", {3, 811, 0}, true, "baa"},
    {"space and mixed digits", {4, 26 * 30 + 28, 1 * 30 + 2, 28 * 30 + 0},
     true, " 12A"},
    {"mixed symbols and punctuation latch",
     {4, 28 * 30 + 10, 25 * 30 + 5, 29 * 30 + 0}, true, "&\\A"},
    {"alpha shift from lower", {4, 27 * 30 + 0, 27 * 30 + 1, 2 * 30 + 26},
     true, "aBc "},
    {"punctuation shift returns to lower",
     {4, 27 * 30 + 0, 29 * 30 + 15, 1 * 30 + 26}, true, "a\nb "},
    {"alpha shift with a code returns without output",
     {4, 27 * 30 + 0, 27 * 30 + 28, 0}, true, "aaa"},
    {"900 inside text resets to alpha", {5, 27 * 30 + 0, 900, 0, 0}, true,
     "aAAAA"},
    {"byte shift inside text", {5, 1, 913, 200, 1}, true, "AB\xC8" "AB"},
    {"byte shift dropped by alpha shift",
     {6, 27 * 30 + 0, 26 * 30 + 27, 913, 66, 0}, true, "a aa"},
    {"byte shift at top level", {3, 913, 65}, true, "A"},
    {"ignored codes inside text", {4, 1, 905, 1}, true, "ABAB"},
    // Numeric compaction.
    {"numeric", {4, 902, 12, 434}, true, "1234"},
    {"numeric without a leading one", {4, 902, 0, 5}, false, ""},
    {"numeric groups split by 902", {7, 902, 12, 434, 902, 1, 211}, true,
     "1234111"},
    {"numeric group without a leading one after 902",
     {7, 902, 12, 434, 902, 1, 1}, false, ""},
    {"numeric then text", {6, 902, 12, 434, 900, 1}, true, "1234AB"},
    // Byte compaction.
    {"901 five codewords at the end are single bytes",
     {7, 901, 65, 66, 67, 68, 69}, true, "[1]ABCDE", "ABCDE"},
    {"901 six codewords", {8, 901, 109, 326, 368, 127, 330, 71}, true,
     "[1]ABCDEFG", "ABCDEFG"},
    {"901 stopped by a latch", {8, 901, 65, 66, 900, 1, 1, 1}, true,
     "[1]ABABABAB", "ABABABAB"},
    {"924 whole groups", {7, 924, 109, 326, 368, 127, 330}, true,
     "[1]ABCDEF", "ABCDEF"},
    {"924 leftover codewords are dropped", {7, 1, 924, 65, 66, 67, 68}, true,
     "AB[1]", "AB"},
    {"924 then text", {9, 924, 109, 326, 368, 127, 330, 900, 1}, true,
     "[1]ABCDEFAB", "ABCDEFAB"},
    // Character sets.
    {"bytes read as Latin-1", {7, 924, 327, 805, 205, 778, 780}, true,
     "[1]\xC3\xA9" "ABCD", "\xC3\xA9" "ABCD"},
    {"ECI 26 selects UTF-8", {9, 927, 26, 924, 327, 805, 205, 778, 780}, true,
     "[16]\xC3\xA9" "ABCD", "\xC3\xA9" "ABCD"},
    {"text is never converted", {9, 927, 26, 1, 913, 200, 901, 65, 66}, true,
     "AB\xC8[16]AB", "AB\xC8" "AB"},
    {"user and general ECI codes are skipped", {7, 925, 5, 926, 1, 2, 1},
     true, "AB"},
    // Macro control blocks.
    {"macro block with repeated optional fields",
     {13, 1, 928, 111, 100, 1, 2, 923, 0, 5, 923, 1, 7, 922}, true, "AB"},
    {"macro block ending without terminator", {7, 1, 928, 111, 100, 1, 2},
     true, "AB"},
    {"macro block with last-segment terminator",
     {7, 1, 928, 111, 100, 1, 922}, true, "AB"},
    {"macro block too short", {4, 1, 928, 111}, false, ""},
    {"macro optional field with a mode code", {9, 1, 928, 111, 100, 1, 923,
                                                0, 901}, false, ""},
    {"macro codes at top level", {4, 1, 922, 1}, false, ""},
    {"optional field code at top level", {4, 1, 923, 1}, false, ""},
    // Bounds: nothing past the data codewords is parsed.
    {"codeword at the last data position is read", {4, 913, 65, 1}, true,
     "AAB"},
    {"byte shift as the last data codeword", {3, 1, 913, 77}, true, "AB"},
    {"901 as the last data codeword", {3, 1, 901, 65, 66}, true, "AB"},
    {"901 group at the data end", {4, 901, 65, 66, 67, 68}, true, "[1]AB",
     "AB"},
    {"ECI as the last data codeword", {3, 1, 927, 26}, true, "AB"},
    {"file id ending at the data end", {5, 1, 928, 111, 100, 923, 900}, true,
     "AB"},
    {"numeric stops at the data end", {4, 902, 12, 434, 1}, true, "1234"},
    {"text stops at the data end", {3, 1, 1, 1}, true, "ABAB"},
    {"924 group cut by the data end gives no bytes",
     {5, 1, 924, 109, 326, 368, 127, 330}, true, "AB[1]", "AB"},
    {"length descriptor 2", {2, 1, 1}, false, ""},
    {"length descriptor beyond the codewords", {6, 1, 1}, false, ""},
    {"value beyond 928", {3, 1, 929}, false, ""},
    {"negative value", {3, -1, 1}, false, ""},
    {"nothing decoded", {3, 900, 900}, false, ""},
};

// Shows which encoding byte-compacted data was converted from.
class TaggingConverter : public EncodingsConverter {
 public:
  std::string Convert(const std::string& bytes,
                      Encoding encoding) const override {
    // The bytes pass through unchanged, so C3 A9 looks the same under either encoding and only the
    // number tells them apart: 1 without an ECI, 16 after ECI 26. An empty run is tagged too,
    // which is how {7, 1, 924, 65, 66, 67, 68} comes to expect "AB[1]".
    return "[" + std::to_string(static_cast<int>(encoding)) + "]" + bytes;
  }
};

TEST(DecodedBitStreamParserTest, ParsesCodewordLists) {
  TaggingConverter converter;
  for (const ParseCase& test : kCases) {
    SCOPED_TRACE(test.name);
    Candidate candidate;
    // A marker no row expects as its text, so a failed parse that wrote to the candidate shows up
    // below.
    candidate.text = "untouched";
    const bool ok = DecodedBitStreamParser::Decode(test.codewords, 0,
                                                   &converter, &candidate);
    // A wrong result ends the whole test here, leaving later rows unrun; the EXPECT checks below
    // let the loop go on.
    ASSERT_EQ(ok, test.ok);
    if (!ok) {
      EXPECT_EQ(candidate.text, "untouched");
      continue;
    }
    EXPECT_EQ(candidate.format, PDF417);
    EXPECT_EQ(candidate.text, test.text);
    EXPECT_EQ(candidate.raw_bytes, test.raw.empty() ? test.text : test.raw);
  }
}

TEST(DecodedBitStreamParserTest, Base900ToBase10) {
  std::string out;
  // 111 * 900 + 100 = 100000; dropping the leading 1 leaves five zeros, which must all be kept.
  EXPECT_TRUE(DecodedBitStreamParser::DecodeBase900toBase10(
      std::vector<int>{111, 100}, 2, &out));
  EXPECT_EQ(out, "00000");
  // The conversion appends, so the zeros above would otherwise stay in front of the next result.
  out.clear();
  // A count of zero, then a count larger than the span. `out` is not cleared again before the
  // 15-codeword check, so these two calls must also append nothing.
  EXPECT_FALSE(DecodedBitStreamParser::DecodeBase900toBase10(
      std::vector<int>{1}, 0, &out));
  EXPECT_FALSE(DecodedBitStreamParser::DecodeBase900toBase10(
      std::vector<int>{1}, 2, &out));
  // 44 digits of 9s after a leading 1 fit in 15 codewords: 2 * 10^44 - 1 is
  // above 900^15, so take 10^44 + 5 instead, whose digits are known.
  // 10^44 + 5 in base 900 (most significant first):
  std::vector<int> digits;
  {
    // Long division of 10^44 + 5 by 900, done on the decimal string.
    std::string number = "1" + std::string(43, '0') + "5";
    // Each pass divides by 900: the remainder is the next base-900 digit, lowest first, and the
    // quotient is the next number. "1234" gives quotient "1" and remainder 334, then "1" gives
    // remainder 1, so the digits are 1, 334.
    while (number != "0") {
      std::string quotient;
      int remainder = 0;
      for (char c : number) {
        // The remainder is below 900 before this step, so it reaches at most 8999 and the quotient
        // digit is a single character, 0 to 9.
        remainder = remainder * 10 + (c - '0');
        // Skips leading zeros. If they were kept, the quotient would stay as long as the number
        // and end as a row of zeros that never equals "0", so the loop would not stop.
        if (!quotient.empty() || remainder / 900 != 0) {
          quotient.push_back(static_cast<char>('0' + remainder / 900));
        }
        remainder %= 900;
      }
      // Remainders arrive least significant first, while the conversion takes the most significant
      // first.
      digits.insert(digits.begin(), remainder);
      number = quotient.empty() ? "0" : quotient;
    }
  }
  // 15 is the largest count allowed, and the call below passes it as a literal, so the span must
  // hold exactly that many.
  ASSERT_EQ(digits.size(), 15u);
  EXPECT_TRUE(DecodedBitStreamParser::DecodeBase900toBase10(digits, 15, &out));
  EXPECT_EQ(out, std::string(43, '0') + "5");
  // One codeword too many stops the process instead of returning false. The span really holds 16,
  // so the limit itself is what is tested. The call runs in a child process, and the pattern is
  // matched against its error output.
  EXPECT_DEATH(DecodedBitStreamParser::DecodeBase900toBase10(
                   std::vector<int>(16, 1), 16, &out),
               "count <= 15");
}

}  // namespace
}  // namespace pelindor::pdf417
