/*
 * Feeds raw barcode texts to the network-credentials parser and checks what it leaves in the
 * Barcode. One table drives the accepted and rejected texts through a shared loop, which builds a
 * fresh Barcode per row so that no result leaks into the next. A separate test starts from a
 * Barcode that already has a value, since a fresh one could not show whether the parser overwrites
 * it.
 */
#include "pelindor/mobile/value_parsers/wifi_parser.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

constexpr int kUnknown = 0, kOpen = 1, kWpa = 2, kWep = 3, kSae = 4;

// For a rejected text the fields after `accepted` are placeholders: the loop stops before
// comparing them.
struct WifiCase {
  std::string text;
  bool accepted;
  std::string ssid, password;
  int encryption;
  bool hidden;
  std::string display;
};

TEST(WifiParserTest, Table) {
  // Duplicates resolve differently by form: WIRELESS:x;WIRELESS:Corp keeps the first name, x,
  // while {SSID:x,SSID:y,bad} keeps the last, y, and skips the entry without a colon. C++ escaping
  // halves the backslashes, so the parser sees one before the semicolon in My;Net and must not end
  // the field there.
  const std::vector<WifiCase> cases = {
      {"WIFI:S:Home;T:WPA;P:s3cret;;", true, "Home", "s3cret", kWpa, false,
       "Home s3cret"},
      {"WIFI:S:Home;;", true, "Home", "", kOpen, false, "Home"},
      {"WIFI:T:WEP;;", false, "", "", kOpen, false, ""},
      {"wifi:s:Home;", false, "", "", kOpen, false, ""},
      {"wifi:S:Home;T:sae;P:pw;;", true, "Home", "pw", kSae, false, "Home pw"},
      {"WIFI:S:My\\;Net;T:wpa2;H:TRUE;;", true, "My;Net", "", kWpa, true,
       "My;Net"},
      {"WIFI:S:Net;H:yes;;", true, "Net", "", kOpen, false, "Net"},
      {"WIFI:S:Net;T:WPA3;;", true, "Net", "", kOpen, false, "Net"},
      {"WIFI:S:Net;T:nopass;;", true, "Net", "", kOpen, false, "Net"},
      // A network with a password is never open, whatever its type says.
      {"WIFI:T:WPA2-EAP;S:Corp;P:x;;", true, "Corp", "x", kUnknown, false,
       "Corp x"},
      {"WIFI:S:Net;T:WPA3;P:pw;;", true, "Net", "pw", kUnknown, false,
       "Net pw"},
      {"WIFI:S:Net;T:nopass;P:pw;;", true, "Net", "pw", kUnknown, false,
       "Net pw"},
      {"WIFI:S:Net;P:pw;;", true, "Net", "pw", kUnknown, false, "Net pw"},
      {"WIFI:S:Net;T:;P:pw;;", true, "Net", "pw", kUnknown, false, "Net pw"},
      {"WIFI:S:\\\"Caf\xC3\xA9\\\";T:WEP;P:ab\\:cd\\\\;;", true,
       "\"Caf\xC3\xA9\"", "ab:cd\\", kWep, false,
       "\"Caf\xC3\xA9\" ab:cd\\"},
      {"WIRELESS:x;WIRELESS:Corp;PASSWORD:pw;", true, "x", "pw", kUnknown,
       false, "x pw"},
      {"WIRELESS:Guest;", true, "Guest", "", kOpen, false, "Guest"},
      {"wireless:Guest;", false, "", "", kOpen, false, ""},
      {"{\"SSID\":\"Home\",\"SECRET\":\"pw\",\"SECURITY\":\"wpa/wpa2\"}", true,
       "Home", "pw", kWpa, false, "Home pw"},
      {"{\"SSID\":\"Home\",\"SECRET\":\"pw\",\"SECURITY\":\"WPA2\"}", true,
       "Home", "pw", kUnknown, false, "Home pw"},
      {"{\"ssid\":\"Home\",\"SECRET\":\"pw\",\"Security\":\"WEP\"}", true,
       "Home", "pw", kWep, false, "Home pw"},
      {"{\"SSID\":\"Home\"}", true, "Home", "", kOpen, false, "Home"},
      {"{\"SSID\":\"a,b:c\",\"SECRET\":\"\"}", true, "a,b:c", "", kOpen, false,
       "a,b:c"},
      {"{SSID:x,SSID:y,bad}", true, "y", "", kOpen, false, "y"},
      {"{S:x}", false, "", "", kOpen, false, ""},
      {"{\"SSID\":\"Home\"", false, "", "", kOpen, false, ""},
      {"{\"SECRET\":\"pw\"}", false, "", "", kOpen, false, ""},
      {"plain", false, "", "", kOpen, false, ""},
  };
  for (const WifiCase& test : cases) {
    SCOPED_TRACE(test.text);
    Barcode barcode;
    barcode.raw_value = test.text;
    ASSERT_EQ(WifiParser::Parse(&barcode), test.accepted);
    if (!test.accepted) {
      // A rejected text must leave the value type at its initial setting, so that the barcode
      // still counts as plain text.
      EXPECT_EQ(barcode.value_format, kTextValue);
      continue;
    }
    EXPECT_EQ(barcode.value_format, kWifiValue);
    EXPECT_EQ(barcode.wifi.ssid, test.ssid);
    EXPECT_EQ(barcode.wifi.password, test.password);
    EXPECT_EQ(barcode.wifi.encryption_type, test.encryption);
    EXPECT_EQ(barcode.wifi.hidden, test.hidden);
    EXPECT_EQ(barcode.display_value, test.display);
  }
}

TEST(WifiParserTest, MissingHiddenFieldLeavesTheFlag) {
  Barcode barcode;
  // Starts from true because false could not tell an untouched flag from one reset to a default.
  // The text has no H key.
  barcode.wifi.hidden = true;
  barcode.raw_value = "WIFI:S:Net;;";
  ASSERT_TRUE(WifiParser::Parse(&barcode));
  EXPECT_TRUE(barcode.wifi.hidden);
}

}  // namespace
}  // namespace pelindor
