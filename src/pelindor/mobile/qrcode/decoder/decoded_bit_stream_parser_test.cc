/*
 * Feeds hand-assembled bit streams to the segment parser and compares text, raw bytes, format and
 * votes. BitWriter packs the fields of each case into bytes, and one table-driven test runs all
 * cases without a converter. Failing cases also verify that the candidate keeps its earlier
 * content.
 */
#include "pelindor/mobile/qrcode/decoder/decoded_bit_stream_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace qrcode {
namespace {

class BitWriter {
 public:
  // Writes the lowest `count` bits of `value`, most significant first, as the stream stores them,
  // and returns the writer for chaining.
  BitWriter& Put(int value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
    return *this;
  }
  // Adds `pad_bits` zero bits and then fills the last byte with zeros. That fill can act as a
  // terminator: 4 + 12 + 4 = 20 bits become 24, and the four zeros left over read as mode 0.
  std::vector<uint8_t> Bytes(int pad_bits = 0) const {
    std::vector<bool> bits = bits_;
    bits.resize(bits.size() + pad_bits, false);
    std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
      if (bits[i]) bytes[i / 8] |= 0x80 >> (i % 8);
    }
    return bytes;
  }

 private:
  std::vector<bool> bits_;
};

// The cases use versions 1 and 10, which lie on either side of the change in count widths after
// version 9.
Version VersionNumber(int number) {
  Version version;
  Version::GetVersionForNumber(number, &version);
  return version;
}

// `text` is the expected UTF-8 and `raw` the bytes before conversion. Both are ignored when `ok`
// is false.
struct StreamCase {
  std::string name;
  std::vector<uint8_t> data;
  int version;
  bool ok;
  std::string text;
  std::string raw;
};

TEST(DecodedBitStreamParserTest, Streams) {
  // The truncated cases must claim more than the zero fill provides. In the byte case, 20 bits
  // grow to 24, which leaves 12 after the mode and count, while three bytes need 24. In the
  // numeric case, nine digits need 30 bits and only 2 remain.
  const std::vector<StreamCase> cases = {
      {"numeric",
       BitWriter().Put(1, 4).Put(8, 10).Put(12, 10).Put(345, 10).Put(67, 7)
           .Put(0, 4).Bytes(),
       1, true, "01234567", "01234567"},
      {"numeric_too_large", BitWriter().Put(1, 4).Put(3, 10).Put(1000, 10).Bytes(),
       1, false, "", ""},
      {"numeric_wide_count_from_version_10",
       BitWriter().Put(1, 4).Put(1, 12).Put(7, 4).Bytes(), 10, true, "7", "7"},
      {"alphanumeric_fnc1_first",
       // FNC1 then "A%%B%C": A%=10*45+38, %B=38*45+11, %C=38*45+12.
       BitWriter().Put(5, 4).Put(2, 4).Put(6, 9).Put(10 * 45 + 38, 11)
           .Put(38 * 45 + 11, 11).Put(38 * 45 + 12, 11).Bytes(),
       1, true, "A%B\x1D" "C", "A%B\x1D" "C"},
      {"alphanumeric_without_fnc1_keeps_percent",
       BitWriter().Put(2, 4).Put(2, 9).Put(10 * 45 + 38, 11).Bytes(), 1, true,
       "A%", "A%"},
      {"fnc1_second_skips_application_indicator",
       BitWriter().Put(9, 4).Put(0x41, 8).Put(2, 4).Put(1, 9).Put(38, 6)
           .Bytes(),
       1, true, "\x1D", "\x1D"},
      {"structured_append_then_byte",
       BitWriter().Put(3, 4).Put(0x12, 8).Put(0x34, 8).Put(4, 4).Put(2, 8)
           .Put('h', 8).Put('i', 8).Bytes(),
       1, true, "hi", "hi"},
      {"byte_after_eci_26",
       BitWriter().Put(7, 4).Put(26, 8).Put(4, 4).Put(2, 8).Put(0xC3, 8)
           .Put(0xA9, 8).Bytes(),
       1, true, "\xC3\xA9", "\xC3\xA9"},
      {"two_byte_eci",
       BitWriter().Put(7, 4).Put(0x80 | 0x03, 8).Put(0x84, 8).Put(4, 4)
           .Put(1, 8).Put('x', 8).Bytes(),
       1, true, "x", "x"},
      {"eci_first_byte_e0_fails", BitWriter().Put(7, 4).Put(0xE0, 8).Bytes(), 1,
       false, "", ""},
      {"byte_count_past_the_end",
       BitWriter().Put(4, 4).Put(3, 8).Put('a', 8).Bytes(), 1, false, "", ""},
      {"hanzi_subset_2_fails",
       BitWriter().Put(13, 4).Put(2, 4).Put(1, 8).Put(0, 13).Bytes(), 1, false,
       "", ""},
      {"hanzi_gb2312",
       // 0xB0A1 - 0xA6A1 = 0x0A00: (0x0A * 0x60) + 0x00.
       BitWriter().Put(13, 4).Put(1, 4).Put(1, 8).Put(0x0A * 0x60, 13).Bytes(),
       1, true, "\xEF\xBF\xBD\xEF\xBF\xBD", "\xB0\xA1"},
      {"kanji",
       // 0x935F - 0x8140 = 0x121F: 0x12 * 0xC0 + 0x1F.
       BitWriter().Put(8, 4).Put(1, 8).Put(0x12 * 0xC0 + 0x1F, 13).Bytes(), 1,
       true, "\xEF\xBF\xBD_", "\x93\x5F"},
      {"padding_bits_end_normally",
       BitWriter().Put(4, 4).Put(1, 8).Put('z', 8).Bytes(3), 1, true, "z",
       "z"},
      {"mode_6_fails", BitWriter().Put(6, 4).Bytes(), 1, false, "", ""},
      {"mode_10_fails", BitWriter().Put(10, 4).Bytes(), 1, false, "", ""},
      {"mode_11_fails", BitWriter().Put(11, 4).Bytes(), 1, false, "", ""},
      {"mode_12_fails", BitWriter().Put(12, 4).Bytes(), 1, false, "", ""},
      {"numeric_count_past_the_end", BitWriter().Put(1, 4).Put(9, 10).Bytes(),
       1, false, "", ""},
      {"empty", {}, 1, true, "", ""},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Candidate candidate;
    candidate.text = "untouched";
    // The null converter explains the expected hanzi and kanji texts: unconverted bytes turn into
    // U+FFFD (EF BF BD), while 0x5F stays an underscore. The raw bytes are unaffected.
    EXPECT_EQ(DecodedBitStreamParser::Decode(c.data, VersionNumber(c.version),
                                             nullptr, &candidate),
              c.ok);
    if (c.ok) {
      EXPECT_EQ(candidate.text, c.text);
      EXPECT_EQ(candidate.raw_bytes, c.raw);
      EXPECT_EQ(candidate.format, QR_CODE);
      EXPECT_EQ(candidate.votes, 5);
    } else {
      // The text set above and the initial votes of -1 must both survive a failed parse.
      EXPECT_EQ(candidate.text, "untouched");
      EXPECT_EQ(candidate.votes, -1);
    }
  }
}

}  // namespace
}  // namespace qrcode
}  // namespace pelindor
