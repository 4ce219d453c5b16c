/*
 * Checks the encoding converter against a table with one row for each encoding number from 0 to
 * 33, giving the expected platform number and a sample conversion. Three tests walk that table:
 * through Convert, through TryConvert, and through Convert from several threads at once. The
 * others cover input that must be refused, embedded zero bytes, the encodings that share a
 * converter, and the Latin 10 table.
 */
#include "api/vrq_encoding_converter.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

using pelindor::Encoding;

// bytes is a std::string so that a row can hold zero bytes; such rows pass an explicit length,
// since a bare literal would end at the first zero. A text equal to kUnknown marks a row whose
// conversion must fail.
struct EncodingRow {
  int encoding;
  uint32_t platformEncoding;
  std::string bytes;
  std::string text;
};

// Spelled out again here, so a change to the converter's message makes these tests fail.
const std::string kUnknown = "Unknown encoding";

// Every encoding number with its platform encoding and one conversion that
// only that encoding (or its family) gives.
const std::vector<EncodingRow>& Rows() {
  // Built once on first use, which the language makes safe even when several threads arrive
  // together, and never deleted, so no destructor runs at exit.
  static const auto* rows = new std::vector<EncodingRow>{
      {0, 0xFFFFFFFF, "abc", kUnknown},
      {1, 0x0201, "\xE9", "\u00E9"},
      {2, 0x0202, "\xA1", "\u0104"},
      {3, 0x0203, "\xA1", "\u0126"},
      {4, 0x0204, "\xA2", "\u0138"},
      {5, 0x0205, "\xB0", "\u0410"},
      {6, 0x0206, "\xC7", "\u0627"},
      {7, 0x0207, "\xC1", "\u0391"},
      {8, 0x0208, "\xE0", "\u05D0"},
      {9, 0x0209, "\xDE", "\u015E"},
      {10, 0x020A, "\xA2", "\u0112"},
      {11, 0x020B, "\xA1", "\u0E01"},
      {12, 0x020D, "\xA1", "\u201D"},
      {13, 0x020E, "\xA1", "\u1E02"},
      {14, 0x020F, "\xA4", "\u20AC"},
      {15, 0x0210, "\xAA\xA4", "\u0218\u20AC"},
      {16, 0x08000100, "\xFF\xFE", "\xFF\xFE"},
      {17, 0x0A01, "\x82\xA0", "\u3042"},
      {18, 0x0632, "\xC4\xE3", "\u4F60"},
      {19, 0x0501, "\x8A", "\u0160"},
      {20, 0x0502, "\xC0", "\u0410"},
      {21, 0x0500, "\x80", "\u20AC"},
      {22, 0x0506, "\xC7", "\u0627"},
      {23, 0x10000100, std::string("\x00\x41\x00\xE9", 4), "A\u00E9"},
      {24, 0x0600, "AB", "AB"},
      {25, 0x0A03, "\xA4\xA4", "\u4E2D"},
      {26, 0x0940, "\xB0\xA1", "\uAC00"},
      {27, 0x0400, "\x82", "\u00E9"},
      {28, 0x0632, "\xC4\xE3", "\u4F60"},
      {29, 0x0632, std::string("\x81\x30\x81\x30", 4), "\u0080"},
      {30, 0x14000100, std::string("\x41\x00\xE9\x00", 4), "A\u00E9"},
      {31, 0x18000100, std::string("\x00\x00\x00\x41\x00\x00\x00\xE9", 8),
       "A\u00E9"},
      {32, 0x1C000100, std::string("\x41\x00\x00\x00\xE9\x00\x00\x00", 8),
       "A\u00E9"},
      {33, 0xFFFFFFFF, "abc", kUnknown},
  };
  return *rows;
}

TEST(VRQEncodingConverterTest, EveryEncodingHasItsPlatformEncodingAndConverts) {
  const VRQEncodingConverter converter;
  // Holds the table to numbers 0 to 33; a new encoding needs a row here as well as an entry in the
  // converter's table.
  ASSERT_EQ(Rows().size(), 34u);
  for (const EncodingRow& row : Rows()) {
    SCOPED_TRACE(row.encoding);
    const auto encoding = static_cast<Encoding>(row.encoding);
    EXPECT_EQ(converter.pelindorEncodingToCFEncoding(encoding),
              row.platformEncoding);
    EXPECT_EQ(converter.Convert(row.bytes, encoding), row.text);
  }
}

TEST(VRQEncodingConverterTest, RefusedBytesGiveUnknownEncoding) {
  const VRQEncodingConverter converter;
  // 0x80 lies outside 7-bit ASCII, 0x82 is a Shift_JIS lead byte without its second byte, and 0x41
  // alone is half a UTF-16 unit.
  EXPECT_EQ(converter.Convert("\x80", pelindor::US_ASCII), kUnknown);
  EXPECT_EQ(converter.Convert("\x82", pelindor::SHIFT_JIS), kUnknown);
  EXPECT_EQ(converter.Convert("\x41", pelindor::UTF_16BE), kUnknown);
  // An unpaired surrogate.
  EXPECT_EQ(converter.Convert(std::string("\xD8\x00", 2), pelindor::UTF_16BE),
            kUnknown);
  // 0xFFFFFFFF is far above U+10FFFF, the last code point.
  EXPECT_EQ(converter.Convert("\xFF\xFF\xFF\xFF", pelindor::UTF_32LE),
            kUnknown);
  // 34 is the first number past the table, and -1 turns into a huge index; both must be refused
  // without a read outside the table.
  EXPECT_EQ(converter.Convert("abc", static_cast<Encoding>(34)), kUnknown);
  EXPECT_EQ(converter.Convert("abc", static_cast<Encoding>(-1)), kUnknown);
  EXPECT_EQ(converter.pelindorEncodingToCFEncoding(static_cast<Encoding>(-1)),
            kVRQInvalidPlatformEncoding);
}

// The readers ask TryConvert, which answers a failure with nothing rather
// than with the message, and agrees with Convert on everything else.
TEST(VRQEncodingConverterTest, TryConvertReportsFailureAsNothing) {
  const VRQEncodingConverter converter;
  for (const EncodingRow& row : Rows()) {
    SCOPED_TRACE(row.encoding);
    const std::optional<std::string> text =
        converter.TryConvert(row.bytes, static_cast<Encoding>(row.encoding));
    // True for rows 0 and 33, the undetermined encoding and binary data.
    if (row.text == kUnknown) {
      EXPECT_FALSE(text.has_value());
    } else {
      // An empty optional compares unequal to any string, so a failed conversion is reported here
      // without being dereferenced.
      EXPECT_EQ(text, row.text);
    }
  }
  EXPECT_FALSE(converter.TryConvert("\x82", pelindor::SHIFT_JIS).has_value());
  EXPECT_FALSE(converter.TryConvert("\x80", pelindor::US_ASCII).has_value());
}

TEST(VRQEncodingConverterTest, ConvertsTheWholeByteString) {
  const VRQEncodingConverter converter;
  // Zero bytes inside the text are characters, not its end.
  EXPECT_EQ(converter.Convert(std::string("a\0\xE9", 3), pelindor::ISO_8859_1),
            std::string("a\0\u00E9", 4));
  // Six bytes make the three units 0061, 0000 and 0062, hence three characters with a zero in the
  // middle.
  EXPECT_EQ(converter.Convert(std::string("\x00\x61\x00\x00\x00\x62", 6),
                              pelindor::UTF_16BE),
            std::string("a\0b", 3));
  // Empty input is a successful conversion to empty text, not a failure with the message.
  EXPECT_EQ(converter.Convert("", pelindor::ISO_8859_1), "");
}

TEST(VRQEncodingConverterTest, TheGbFamilySharesOneConversion) {
  const VRQEncodingConverter converter;
  const std::string bytes = "\xB1\xB1\xBE\xA9";  // two Han characters
  const std::string text = converter.Convert(bytes, pelindor::GB18030);
  EXPECT_EQ(text, "\u5317\u4EAC");
  EXPECT_EQ(converter.Convert(bytes, pelindor::GB2312), text);
  EXPECT_EQ(converter.Convert(bytes, pelindor::GBK), text);
}

TEST(VRQEncodingConverterTest, Latin10TableCoversEveryByte) {
  const VRQEncodingConverter converter;
  std::string all;
  // Starts at 1, so position i holds byte i + 1 and the first 127 positions are the ASCII bytes
  // 0x01 to 0x7F.
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string text = converter.Convert(all, pelindor::ISO_8859_16);
  // Only this part can be compared by position: from byte 0x80 on, each character takes two or
  // more UTF-8 bytes and the offsets drift apart.
  EXPECT_EQ(text.substr(0, 127), all.substr(0, 127));
  EXPECT_NE(text.find("\u021B\u00FF"), std::string::npos);  // bytes 0xFE 0xFF
}

// One converter object serves all eight threads, which holds as long as Convert keeps no state
// between calls.
TEST(VRQEncodingConverterTest, ConvertsOnManyThreadsAtOnce) {
  const VRQEncodingConverter converter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&converter] {
      for (int i = 0; i < 200; ++i) {
        for (const EncodingRow& row : Rows()) {
          // A fatal assertion leaves only the lambda it stands in, so a mismatch ends that thread
          // while the others go on and can still be joined.
          ASSERT_EQ(
              converter.Convert(row.bytes, static_cast<Encoding>(row.encoding)),
              row.text);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
