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
      {"no text at all", Barcode("\xFF\xFE", std::nullopt, std::nullopt), "null", "fffe"},
      // The display stops at the zero byte; binary data is its own text.
      {"binary with a zero byte", Barcode(std::string("A\xFF\x00" "B", 4), std::nullopt,
                                          "A\xEF\xBF\xBD"),
       "\"A\xEF\xBF\xBD\\u0000B\"", "41ff0042"},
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
