/*
 * Reads network credentials from three notations into barcode->wifi: "WIFI:" fields, "WIRELESS:"
 * fields and a braced list of quoted pairs. WifiParser::Parse chooses the reader by the prefix and
 * leaves everything with another prefix to ParseBraced, which checks for the braces itself. Each
 * reader refuses a text without a network name before it writes, so the dispatcher can go on with
 * later steps. The display value is set last, from the stored name and password.
 */
#include "pelindor/mobile/value_parsers/wifi_parser.h"

#include <map>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "base/logging.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor {
namespace {

// The readers below store kUnknownEncryption only together with a password, and kOpen only without
// one.
constexpr int32_t kUnknownEncryption = 0;
constexpr int32_t kOpen = 1;
constexpr int32_t kWpa = 2;
constexpr int32_t kWep = 3;
constexpr int32_t kSae = 4;

// Must run after the name and password are stored. "WIFI:S:Home;P:pw;;" shows as "Home pw", and
// without a password as "Home".
void SetDisplayValue(Barcode* barcode) {
  barcode->display_value = barcode->wifi.ssid;
  if (!barcode->wifi.password.empty()) {
    barcode->display_value += " " + barcode->wifi.password;
  }
}

// Splits at delimiters outside double quotes; quotes stay in the pieces and
// empty pieces are dropped.
void SplitQuotedString(absl::string_view text, char delimiter,
                       std::vector<std::string>* result) {
  CHECK(result != nullptr);
  // Flips at every double quote, so "a,b",c splits into "a,b" and c. After a quote that is never
  // closed, the rest stays one piece.
  bool in_quotes = false;
  std::string piece;
  for (char c : text) {
    if (c == '"') in_quotes = !in_quotes;
    if (c == delimiter && !in_quotes) {
      if (!piece.empty()) result->push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  // The last piece has no delimiter behind it and would otherwise be lost.
  if (!piece.empty()) result->push_back(piece);
}

void Unquote(std::string* text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one, and
  // front() from being called on an empty string.
  if (text->size() >= 2 && text->front() == '"' && text->back() == '"') {
    *text = text->substr(1, text->size() - 2);
  }
}

bool ParseWireless(Barcode* barcode) {
  // The keys are read from the whole text and compare exactly.
  std::string ssid =
      ParserUtils::ExtractDoCoMoField(barcode->raw_value, "WIRELESS");
  std::string password =
      ParserUtils::ExtractDoCoMoField(barcode->raw_value, "PASSWORD");
  if (ssid.empty()) return false;
  barcode->value_format = kWifiValue;
  barcode->wifi.ssid = ssid;
  if (!password.empty()) {
    barcode->wifi.password = password;
    // No security type is read in this notation, so a password only tells that the network is not
    // open.
    barcode->wifi.encryption_type = kUnknownEncryption;
  } else {
    barcode->wifi.encryption_type = kOpen;
  }
  SetDisplayValue(barcode);
  return true;
}

bool ParseWifi(const std::string& payload, Barcode* barcode) {
  std::string ssid = ParserUtils::ExtractDoCoMoField(payload, "S");
  if (ssid.empty()) return false;
  barcode->value_format = kWifiValue;
  barcode->wifi.ssid = ssid;
  barcode->wifi.password = ParserUtils::ExtractDoCoMoField(payload, "P");
  std::string type =
      absl::AsciiStrToUpper(ParserUtils::ExtractDoCoMoField(payload, "T"));
  // WPA and WPA2 share one code. A known type counts even when the password is missing.
  if (type == "WPA2" || type == "WPA") {
    barcode->wifi.encryption_type = kWpa;
  } else if (type == "WEP") {
    barcode->wifi.encryption_type = kWep;
  } else if (type == "SAE") {
    barcode->wifi.encryption_type = kSae;
  } else if (!barcode->wifi.password.empty()) {
    // A type we do not know (WPA3, an enterprise mode) still protects a
    // network that has a password: calling it open would have the
    // application join a secured network without one.
    barcode->wifi.encryption_type = kUnknownEncryption;
  } else {
    barcode->wifi.encryption_type = kOpen;
  }
  std::string hidden = ParserUtils::ExtractDoCoMoField(payload, "H");
  // Without an H field the flag keeps its earlier value. "TRUE" sets it, and anything other than
  // "true" in some mix of case clears it.
  if (!hidden.empty()) {
    barcode->wifi.hidden = absl::AsciiStrToLower(hidden) == "true";
  }
  SetDisplayValue(barcode);
  return true;
}

// {"SSID":"net","SECRET":"pw","SECURITY":"WPA/WPA2"}
bool ParseBraced(Barcode* barcode) {
  const std::string& text = barcode->raw_value;
  // The length is tested first because front() and back() need a text that is not empty.
  if (text.size() < 8 || text.front() != '{' || text.back() != '}') {
    return false;
  }
  std::vector<std::string> pairs;
  SplitQuotedString(absl::string_view(text).substr(1, text.size() - 2), ',',
                    &pairs);
  std::map<std::string, std::string> values;
  for (const std::string& pair : pairs) {
    std::vector<std::string> parts;
    SplitQuotedString(pair, ':', &parts);
    // A pair needs one name and one value. Colons inside quotes do not split, so a quoted password
    // may contain them.
    if (parts.size() != 2) continue;
    Unquote(&parts[0]);
    Unquote(&parts[1]);
    // Names match in either case, and a repeated name keeps its last value.
    values[absl::AsciiStrToUpper(parts[0])] = parts[1];
  }
  // The index operator yields an empty string for a name that was not given, so missing and empty
  // are treated alike.
  const std::string ssid = values["SSID"];
  if (ssid.empty()) return false;
  barcode->value_format = kWifiValue;
  barcode->wifi.ssid = ssid;
  const std::string secret = values["SECRET"];
  if (!secret.empty()) {
    barcode->wifi.password = secret;
    std::string security = absl::AsciiStrToUpper(values["SECURITY"]);
    if (security == "WEP") {
      barcode->wifi.encryption_type = kWep;
    } else if (security == "WPA/WPA2") {
      barcode->wifi.encryption_type = kWpa;
    } else {
      barcode->wifi.encryption_type = kUnknownEncryption;
    }
  } else {
    barcode->wifi.encryption_type = kOpen;
  }
  SetDisplayValue(barcode);
  return true;
}

}  // namespace

bool WifiParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  std::string prefix;
  std::string payload;
  ParserUtils::GetPrefix(barcode->raw_value, &prefix, &payload);
  // Braced texts have to pass this too, so ParseBraced is reached only when GetPrefix finds both
  // parts.
  if (prefix.empty() || payload.empty()) return false;
  if (prefix == "WIRELESS") return ParseWireless(barcode);
  if (prefix == "WIFI") return ParseWifi(payload, barcode);
  return ParseBraced(barcode);
}

}  // namespace pelindor
