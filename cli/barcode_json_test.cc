#include "cli/barcode_json.h"

#include <memory>
#include <string>
#include <vector>

#include "cli/json_text.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/common/encodings.h"

namespace scan_tool {
namespace {

std::shared_ptr<VRQBarcode> Barcode(const std::string& raw, std::optional<std::string> raw_value,
                                    std::optional<std::string> display) {
  auto barcode = VRQBarcode::initInternal();
  barcode->setRawData(std::vector<uint8_t>(raw.begin(), raw.end()));
  barcode->setRawValue(std::move(raw_value));
  barcode->setDisplayValue(std::move(display));
  barcode->setFormat(VRQBarcodeFormatQRCode);
  barcode->setValueType(VRQBarcodeValueTypeText);
  barcode->setCornerPoints({{1, 2}, {3, 2}, {3, 4}, {1, 4}});
  return barcode;
}

// "text" is what a person reads and always valid UTF-8; the raw bytes, UTF-8
// or not, travel as hex beside it.
TEST(BarcodeJsonTest, TextIsDecodedAndRawBytesAreHex) {
  const struct {
    const char* name;
    std::shared_ptr<VRQBarcode> barcode;
    const char* text;  // the JSON literal
    const char* hex;
  } cases[] = {
      {"utf-8 bytes are the text", Barcode("caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"),
       "\"caf\xC3\xA9\"", "636166c3a9"},
      {"latin-1 bytes: the converted text", Barcode("caf\xE9", std::nullopt, "caf\xC3\xA9"),
       "\"caf\xC3\xA9\"", "636166e9"},
      {"a text with separators", Barcode("\x1D" "01\xE9", std::nullopt, "\x1D" "01\xC3\xA9"),
       "\"\\u001d01\xC3\xA9\"", "1d3031e9"},
      // Binary data is its own bytes, whatever its display shows: the display
      // stops at a zero byte, and a Latin-1 reading turns 0x82 into a C1 control.
      {"binary with a zero byte", Barcode(std::string("A\x03\xFF\x00" "B", 5), std::nullopt,
                                          "A\x03\xEF\xBF\xBD"),
       "\"A\\u0003\xEF\xBF\xBD\\u0000B\"", "4103ff0042"},
      {"binary read as Latin-1", Barcode("!\x82\x9F", std::nullopt, "!\xC2\x82\xC2\x9F"),
       "\"!\xEF\xBF\xBD\xEF\xBF\xBD\"", "21829f"},
      {"nothing at all", Barcode("", std::nullopt, std::nullopt), "null", ""},
      {"no display", Barcode(std::string("\x00\xFF", 2), std::nullopt, std::nullopt),
       "\"\\u0000\xEF\xBF\xBD\"", "00ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = BarcodeJson("a.png", *c.barcode);
    EXPECT_NE(line.find(std::string("\"text\": ") + c.text + ","), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("\"raw_hex\": \"") + c.hex + "\""), std::string::npos)
        << line;
    EXPECT_TRUE(pelindor::Encodings::IsValidUtf8(line));
    EXPECT_EQ(line.find("\\udc"), std::string::npos) << line;
  }
}

TEST(JsonTextTest, TextShowsInvalidBytesAsReplacementAndNamesKeepThem) {
  EXPECT_EQ(JsonText("a\xE9\"\n"), "\"a\\ufffd\\\"\\n\"");
  EXPECT_EQ(JsonString("a\xE9"), "\"a\\udce9\"");
  EXPECT_EQ(JsonText("\xE2\x82\xAC"), "\"\xE2\x82\xAC\"");
}

}  // namespace
}  // namespace scan_tool
