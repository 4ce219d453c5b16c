#include "pelindor/mobile/common/encodings.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor {
namespace {

struct TextCase {
  std::string bytes;
  Encoding guessed;
  std::string coerced;
};

TEST(EncodingsTest, GuessAndCoerce) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const TextCase cases[] = {
      {"", UTF_8, ""},
      {"plain", UTF_8, "plain"},
      {"\xC3\xA9", UTF_8, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", UTF_8, "\xF0\x9F\x98\x80"},
      {"\xE9", ISO_8859_1, kFffd},
      {"\x93\xFA", SHIFT_JIS, kFffd + kFffd},
      {std::string("\xFF\xFE\x41\x00", 4), UTF_16LE,
       kFffd + kFffd + std::string("A\0", 2)},
      {std::string("\xFE\xFF\x00\x41", 4), UTF_16BE,
       kFffd + kFffd + std::string("\0A", 2)},
      {"\x80", UNKNOWN_ENCODING, kFffd},
      {"\xE2\x82\x41", SHIFT_JIS, kFffd + "A"},
      // Two half-width katakana (a Latin-1 capital and sign would not pair).
      {"\xC0\xAF", SHIFT_JIS, kFffd + kFffd},
      {"\xF0\x9F\x98", UNKNOWN_ENCODING, kFffd},
      // A surrogate and a value above U+10FFFF are ill-formed.
      {"\xED\xA0\x80", UNKNOWN_ENCODING, kFffd + kFffd + kFffd},
      {"\xF4\x90\x80\x80", UNKNOWN_ENCODING, kFffd + kFffd + kFffd + kFffd},
      {"a\xE0\x80z", SHIFT_JIS, "a" + kFffd + kFffd + "z"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Encodings::GuessEncoding(c.bytes), c.guessed);
    EXPECT_EQ(Encodings::CoerceUtf8(c.bytes), c.coerced);
    EXPECT_TRUE(Encodings::IsValidUtf8(Encodings::CoerceUtf8(c.bytes)));
  }
}

// Bytes 0xA1 .. 0xDF are katakana in Shift_JIS and Latin letters or signs in
// ISO-8859-1; words of them read as katakana, lone ones and letters inside
// Latin words as Latin-1.
TEST(EncodingsTest, GuessTellsHalfWidthKatakanaFromLatin1) {
  const struct {
    std::string bytes;
    Encoding guessed;
  } cases[] = {
      {"*\xC3\xDE\xBB\xDE\xB2\xDDQR*", SHIFT_JIS},  // *ﾃﾞｻﾞｲﾝQR*
      {"\xB6\xC0\xB6\xC5 123", SHIFT_JIS},            // ｶﾀｶﾅ 123
      {"\xB1\xB2", SHIFT_JIS},
      {"25\xB0" "C", ISO_8859_1},                      // 25°C
      {"M\xDCNCHEN", ISO_8859_1},
      {"A\xC7\xC3O", ISO_8859_1},                      // AÇÃO
      {"\xB1", ISO_8859_1},                             // ±
      {"\xB6\xC0 caf\xE9", ISO_8859_1},               // é is no katakana
      {"\xB6\xC0\x82\xA0", SHIFT_JIS},               // with a double-byte kana
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Encodings::GuessEncoding(c.bytes), c.guessed);
  }
}

TEST(EncodingsTest, CoerceKeepsLongValidText) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\xE6\x97\xA5x";
  EXPECT_EQ(Encodings::CoerceUtf8(text), text);
}

TEST(EncodingsTest, ShiftJisValidation) {
  EXPECT_TRUE(Encodings::IsValidShiftJis("\x82\xA0\xB1"));
  EXPECT_FALSE(Encodings::IsValidShiftJis("\x82"));
  EXPECT_FALSE(Encodings::IsValidShiftJis("\xA0"));
  EXPECT_FALSE(Encodings::IsValidShiftJis("\xF0\x40"));
  EXPECT_FALSE(Encodings::IsValidShiftJis("\x82\x7F"));
}

TEST(EncodingsTest, EciNumbers) {
  EXPECT_EQ(Encodings::GetECIEncoding(26), UTF_8);
  EXPECT_EQ(Encodings::GetECIEncoding(14), UNKNOWN_ENCODING);
  EXPECT_EQ(Encodings::GetECIEncoding(19), UNKNOWN_ENCODING);
  EXPECT_EQ(Encodings::GetECIEncoding(899), BINARY);
  EXPECT_EQ(Encodings::GetECIEncoding(0), CP437);
  EXPECT_EQ(Encodings::GetECIEncoding(3), ISO_8859_1);
  EXPECT_EQ(Encodings::GetECIEncoding(15), ISO_8859_13);
  EXPECT_EQ(Encodings::GetECIEncoding(20), SHIFT_JIS);
  EXPECT_EQ(Encodings::GetECIEncoding(35), UTF_32LE);
  EXPECT_EQ(Encodings::GetECIEncoding(-1), UNKNOWN_ENCODING);
}

class RecordingConverter : public EncodingsConverter {
 public:
  std::string Convert(const std::string& bytes,
                      Encoding encoding) const override {
    last_encoding = encoding;
    return "converted";
  }
  mutable Encoding last_encoding = UNKNOWN_ENCODING;
};

TEST(LegacyEncodingsTest, NullConverterActsAsPassThrough) {
  const Utf8PassthroughConverter passthrough;
  for (const std::string bytes : {"\xC3\xA9", "\xE9", "\x93\xFA", "abc"}) {
    for (Encoding encoding : {UNKNOWN_ENCODING, SHIFT_JIS, ISO_8859_1}) {
      EXPECT_EQ(legacy::Encodings::Decode(bytes, encoding, nullptr),
                passthrough.Convert(bytes, encoding));
    }
  }
  EXPECT_EQ(legacy::Encodings::Decode("\xC3\xA9", SHIFT_JIS, nullptr),
            "\xC3\xA9");
}

TEST(LegacyEncodingsTest, UnknownEncodingIsGuessedForTheConverter) {
  RecordingConverter converter;
  EXPECT_EQ(legacy::Encodings::ConvertToUTF8("\x93\xFA", &converter),
            "converted");
  EXPECT_EQ(converter.last_encoding, SHIFT_JIS);
  legacy::Encodings::Decode("abc", GB2312, &converter);
  EXPECT_EQ(converter.last_encoding, GB2312);
}

// A converter in the way of the platform's: a message text on failure from
// Convert, nothing from TryConvert; `invalid_output` answers with bytes that
// are not UTF-8, as a UTF-8 pass-through does for broken input.
class FailingConverter : public EncodingsConverter {
 public:
  explicit FailingConverter(bool invalid_output = false) : invalid_output_(invalid_output) {}
  std::string Convert(const std::string& bytes, Encoding encoding) const override {
    return TryConvert(bytes, encoding).value_or("Unknown encoding");
  }
  std::optional<std::string> TryConvert(const std::string& bytes,
                                        Encoding encoding) const override {
    if (invalid_output_) return bytes;
    return std::nullopt;
  }

 private:
  bool invalid_output_;
};

// What the converter cannot read stays the bytes' own text (each unreadable
// part one U+FFFD); no failure message or invalid UTF-8 reaches the symbol's
// text.
TEST(LegacyEncodingsTest, UnconvertibleBytesKeepTheirOwnText) {
  const std::string kFffd = "\xEF\xBF\xBD";
  FailingConverter refusing;
  FailingConverter passing_invalid(/*invalid_output=*/true);
  const struct {
    std::string bytes;
    Encoding encoding;
    std::string text;
  } cases[] = {
      {"\x80\x81 ok", UNKNOWN_ENCODING, kFffd + kFffd + " ok"},
      {"data\xFF", BINARY, "data" + kFffd},
      {"plain", BINARY, "plain"},
      {"\xC3\xA9", ISO_8859_5, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    for (EncodingsConverter* converter : {static_cast<EncodingsConverter*>(&refusing),
                                          static_cast<EncodingsConverter*>(&passing_invalid)}) {
      const std::string text = legacy::Encodings::Decode(c.bytes, c.encoding, converter);
      EXPECT_EQ(text, c.text);
      EXPECT_TRUE(Encodings::IsValidUtf8(text));
    }
  }
}

}  // namespace
}  // namespace pelindor
