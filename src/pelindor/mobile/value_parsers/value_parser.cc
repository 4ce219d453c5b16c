/*
 * Gives a decoded text its value type by offering the barcode to a fixed list of steps until one
 * accepts it. Parsers from other files come first, then the "KEY:payload" forms gathered in
 * ParseWithPrefix, then rules that go by the barcode format, and last the boarding pass. All steps
 * work on the same Barcode, so the ones defined here finish the checks that can refuse a text
 * before they write anything. What no step accepts becomes plain text.
 */
#include "pelindor/mobile/value_parsers/value_parser.h"

#include <cmath>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "base/logging.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/value_parsers/boarding_pass_parser.h"
#include "pelindor/mobile/value_parsers/driver_license_parser.h"
#include "pelindor/mobile/value_parsers/email_parser.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"
#include "pelindor/mobile/value_parsers/url_parser.h"
#include "pelindor/mobile/value_parsers/v_card_parser.h"
#include "pelindor/mobile/value_parsers/v_event_parser.h"
#include "pelindor/mobile/value_parsers/wifi_parser.h"

namespace pelindor {
namespace {

// Upper case without the colon: ParseWithPrefix compares these exactly with the key from
// GetPrefix, and "geo:1,2,3" matches because that key comes back in upper case.
constexpr absl::string_view kGeoPrefix = "GEO";
constexpr absl::string_view kSmsPrefix = "SMSTO";
constexpr absl::string_view kMmsPrefix = "MMSTO";
constexpr absl::string_view kDoCoMoContactPrefix = "MECARD";
constexpr absl::string_view kBizcardPrefix = "BIZCARD";
constexpr absl::string_view kAuKDDIPrefix = "MEMORY";
// This and the next four are beginnings of property names, not whole names: "TEL" finds TEL1 and
// TEL2 as well.
constexpr absl::string_view kFormattedName = "NAME1";
constexpr absl::string_view kPronouncedName = "NAME2";
constexpr absl::string_view kPhone = "TEL";
constexpr absl::string_view kEmail = "MAIL";
constexpr absl::string_view kAddress = "ADD";

constexpr char kGroupSeparator = 0x1D;
constexpr absl::string_view kGs1SymbologyIdentifier = "]C1";

// Phone types of contacts.
constexpr int32_t kWorkPhone = 1;
constexpr int32_t kFaxPhone = 3;
constexpr int32_t kMobilePhone = 4;

// One 'KEY:value' line of a MEMORY text.
struct AuKDDIProperty {
  // The text before the colon as written, neither trimmed nor changed in case.
  std::string name;
  // Never empty, and without trailing white space; ParseAuKDDIFormat skips lines that would break
  // this.
  std::string value;
};

// Only the first colon separates number and message, so "a:b:c" gives the number "a" and the
// message "b:c". The number is not checked for digits.
void ParseSms(const std::string& payload, Barcode* barcode) {
  barcode->value_format = kSmsValue;
  size_t colon = payload.find(':');
  if (colon == std::string::npos) {
    barcode->sms.phone_number = payload;
    barcode->display_value = payload;
  } else if (colon == payload.size() - 1) {
    // A closing colon without a message, as in "123:", is dropped, and the display value gets no
    // empty second line.
    barcode->sms.phone_number = payload.substr(0, colon);
    barcode->display_value = barcode->sms.phone_number;
  } else {
    barcode->sms.phone_number = payload.substr(0, colon);
    barcode->sms.message = payload.substr(colon + 1);
    barcode->display_value =
        barcode->sms.phone_number + "\n" + barcode->sms.message;
  }
}

// One coordinate in decimal notation within [-limit, limit]. The C
// library also reads "nan", "inf" and hexadecimal floats, none of which
// names a place on the earth.
bool ParseCoordinate(const std::string& text, double limit, double* value) {
  // This has to come before the conversion: it stops "nan", "inf" and "0x10" by their letters,
  // while "e" and "E" stay allowed for forms such as 9e1.
  if (text.find_first_not_of("0123456789+-.eE \t\n\v\f\r") !=
      std::string::npos) {
    return false;
  }
  // The limit itself is allowed, so -90 and 180 pass and 90.5 does not. 1e400 has only permitted
  // characters and is refused here because it does not fit a double.
  return SafeStrtod(text, value) && std::isfinite(*value) &&
         std::fabs(*value) <= limit;
}

bool ParseGeo(const std::string& payload, Barcode* barcode) {
  // Query parameters are dropped; an altitude after the longitude is ignored.
  std::string point = payload.substr(0, payload.find('?'));
  // Without a '?' find returns npos and the whole payload is split. Spaces around a number do no
  // harm, since ParseCoordinate permits them: "1, 2 ,3" gives 1 and 2.
  std::vector<std::string> pieces = VISTRELx_strings::Split(point, ',');
  if (pieces.size() < 2) return false;
  double latitude = 0;
  double longitude = 0;
  if (!ParseCoordinate(pieces[0], 90, &latitude) ||
      !ParseCoordinate(pieces[1], 180, &longitude)) {
    return false;
  }
  barcode->value_format = kGeoValue;
  barcode->geo_point.latitude = latitude;
  barcode->geo_point.longitude = longitude;
  // The whole text is shown, with the prefix and the query that the point itself leaves out.
  barcode->display_value = barcode->raw_value;
  return true;
}

void ParsePhone(const std::string& payload, Barcode* barcode) {
  barcode->value_format = kPhoneValue;
  barcode->phone.number = payload;
  barcode->display_value = payload;
}

// MECARD:N:Doe,John;TEL:123;EMAIL:a@b.c;;
bool ParseDoCoMoContact(const std::string& payload, Barcode* barcode) {
  std::string n = ParserUtils::ExtractDoCoMoField(payload, "N");
  // The name is the one field a card must have; without it the text goes on to the later steps.
  if (n.empty()) return false;
  // Built apart and moved in whole at the end, which replaces the contact in the barcode instead
  // of adding to it.
  ContactInfo contact;
  PersonName& name = contact.name;
  // With a comma the last name comes first: "Doe,John" becomes "John Doe". The pieces are not
  // trimmed, so "Doe, John" yields the first name " John" and a display value that starts with a
  // space.
  if (n.find(',') != std::string::npos) {
    std::vector<std::string> pieces = VISTRELx_strings::Split(n, ',');
    name.formatted_name = pieces[1] + " " + pieces[0];
    name.first = pieces[1];
    name.last = pieces[0];
  } else {
    name.formatted_name = n;
    std::vector<std::string> words = VISTRELx_strings::Split(n, ' ');
    // Only the first two words are used as first and last name. "John Ronald Smith" gives John and
    // Ronald, and Smith is found only in the formatted name.
    name.first = words[0];
    if (words.size() >= 2) name.last = words[1];
  }
  name.pronunciation = ParserUtils::ExtractDoCoMoField(payload, "SOUND");
  std::vector<std::string> values;
  ParserUtils::ExtractDoCoMoField(payload, "TEL", &values);
  for (const std::string& number : values) contact.phone.push_back({0, number});
  // The vector is reused for each repeated field, so it is emptied in between to keep phone
  // numbers out of the email addresses.
  values.clear();
  ParserUtils::ExtractDoCoMoField(payload, "EMAIL", &values);
  for (const std::string& address : values) {
    contact.email.push_back({0, address, "", ""});
  }
  values.clear();
  ParserUtils::ExtractDoCoMoField(payload, "ADR", &values);
  for (const std::string& address : values) {
    // A line break inside the field separates address lines: "x\ny" gives two.
    contact.address.push_back({0, VISTRELx_strings::Split(address, '\n')});
  }
  contact.organization = ParserUtils::ExtractDoCoMoField(payload, "ORG");
  std::string url = ParserUtils::ExtractDoCoMoField(payload, "URL");
  if (!url.empty()) contact.url.push_back(url);
  std::string note = ParserUtils::ExtractDoCoMoField(payload, "NOTE");
  if (!note.empty()) contact.note = note;
  barcode->contact_info = std::move(contact);
  barcode->value_format = kContactInfoValue;
  // Read back from the barcode because `contact`, which `name` refers to, has been moved from.
  barcode->display_value = barcode->contact_info.name.formatted_name;
  return true;
}

// BIZCARD:N:John;X:Doe;T:Engineer;C:Acme;B:123;E:a@b.c;;
void ParseBizcard(const std::string& payload, Barcode* barcode) {
  // Nothing is required here, so a card with only a company is a contact too, with an empty
  // display value.
  ContactInfo& contact = barcode->contact_info;
  auto field = [&payload](absl::string_view key) {
    return ParserUtils::ExtractDoCoMoField(payload, key);
  };
  const std::string first = field("N");
  const std::string last = field("X");
  if (!first.empty()) contact.name.first = first;
  if (!last.empty()) contact.name.last = last;
  if (!first.empty() || !last.empty()) {
    // The trim removes the space left over when one name is missing: " Doe" becomes "Doe".
    contact.name.formatted_name =
        std::string(absl::StripAsciiWhitespace(first + " " + last));
  }
  if (std::string title = field("T"); !title.empty()) contact.title = title;
  if (std::string company = field("C"); !company.empty()) {
    contact.organization = company;
  }
  if (std::string email = field("E"); !email.empty()) {
    contact.email.push_back({0, email, "", ""});
  }
  if (std::string address = field("A"); !address.empty()) {
    contact.address.push_back({0, {address}});
  }
  if (std::string url = field("U"); !url.empty()) contact.url.push_back(url);
  // Phones are stored as work, mobile, fax, whatever their order in the text.
  if (std::string work = field("B"); !work.empty()) {
    contact.phone.push_back({kWorkPhone, work});
  }
  if (std::string mobile = field("M"); !mobile.empty()) {
    contact.phone.push_back({kMobilePhone, mobile});
  }
  if (std::string fax = field("F"); !fax.empty()) {
    contact.phone.push_back({kFaxPhone, fax});
  }
  barcode->value_format = kContactInfoValue;
  barcode->display_value = contact.name.formatted_name;
}

// The values of every property whose name starts with `name`.
std::vector<std::string> ExtractAuKDDIField(
    absl::Span<const AuKDDIProperty> properties, absl::string_view name) {
  // Values keep the order of their lines, and the comparison is case-sensitive.
  std::vector<std::string> values;
  for (const AuKDDIProperty& property : properties) {
    if (absl::StartsWith(property.name, name)) values.push_back(property.value);
  }
  return values;
}

// MEMORY:group / NAME1:name / NAME2:reading / TEL1:... / MAIL1:... / ADD:...
bool ParseAuKDDIFormat(Barcode* barcode) {
  // Works on the whole text and not on the payload, because the MEMORY line is itself one of the
  // properties.
  std::vector<AuKDDIProperty> properties;
  for (const std::string& line :
       VISTRELx_strings::Split(barcode->raw_value, '\n')) {
    std::vector<std::string> pieces = VISTRELx_strings::Split(line, ':');
    // A line needs exactly one colon. "TEL:03:1234" splits into three pieces and is left out.
    if (pieces.size() != 2) continue;
    // Lines are split at '\n' only, so this also removes the '\r' of texts with CRLF line ends.
    std::string value(absl::StripTrailingAsciiWhitespace(pieces[1]));
    if (value.empty()) continue;
    properties.push_back({pieces[0], std::move(value)});
  }
  std::vector<std::string> group = ExtractAuKDDIField(properties, kAuKDDIPrefix);
  // Exactly one group is needed, in upper case. "memory:x" gets past the prefix test in
  // ParseWithPrefix but finds no group here.
  if (group.size() != 1) return false;
  std::vector<std::string> name = ExtractAuKDDIField(properties, kFormattedName);
  // Two NAME1 lines refuse the text just as none does. The contact is written only after this
  // point.
  if (name.size() != 1) return false;
  ContactInfo& contact = barcode->contact_info;
  contact.organization = group[0];
  contact.name.formatted_name = name[0];
  std::vector<std::string> reading =
      ExtractAuKDDIField(properties, kPronouncedName);
  // The first reading counts and repeated ones are ignored, as with the address below.
  if (!reading.empty()) contact.name.pronunciation = reading[0];
  for (const std::string& number : ExtractAuKDDIField(properties, kPhone)) {
    contact.phone.push_back({0, number});
  }
  for (const std::string& address : ExtractAuKDDIField(properties, kEmail)) {
    contact.email.push_back({0, address, "", ""});
  }
  std::vector<std::string> postal = ExtractAuKDDIField(properties, kAddress);
  if (!postal.empty()) contact.address.push_back({0, {postal[0]}});
  barcode->value_format = kContactInfoValue;
  barcode->display_value = contact.name.formatted_name;
  return true;
}

bool ParseWithPrefix(Barcode* barcode) {
  std::string prefix;
  std::string payload;
  ParserUtils::GetPrefix(barcode->raw_value, &prefix, &payload);
  // A key with nothing after it, such as "SMSTO:", is not a message and ends as plain text unless
  // a later step takes it.
  if (prefix.empty() || payload.empty()) return false;
  if (prefix == kSmsPrefix || prefix == kMmsPrefix) {
    ParseSms(payload, barcode);
    return true;
  }
  // A known key does not settle the matter: when ParseGeo refuses "GEO:12", the remaining steps
  // still get the text.
  if (prefix == kGeoPrefix) return ParseGeo(payload, barcode);
  if (prefix == "TEL") {
    ParsePhone(payload, barcode);
    return true;
  }
  if (prefix == kDoCoMoContactPrefix) return ParseDoCoMoContact(payload, barcode);
  if (prefix == kBizcardPrefix) {
    ParseBizcard(payload, barcode);
    return true;
  }
  if (prefix == kAuKDDIPrefix) return ParseAuKDDIFormat(barcode);
  return false;
}

// Has to run before ParseProduct, which takes every EAN-13 text. 9780306406157 is an ISBN as
// EAN-13 but a product as UPC-A.
bool ParseIsbn(Barcode* barcode) {
  if (barcode->format != EAN_13) return false;
  const std::string& text = barcode->raw_value;
  if (!absl::StartsWith(text, "978") && !absl::StartsWith(text, "979")) {
    return false;
  }
  barcode->value_format = kIsbnValue;
  barcode->display_value = text;
  return true;
}

// Goes by the format alone and does not look at the text, so "97" read as EAN-13 is a product, and
// later steps never see these formats.
bool ParseProduct(Barcode* barcode) {
  const int32_t format = barcode->format;
  if (format != EAN_13 && format != EAN_8 && format != UPC_A &&
      format != UPC_E) {
    return false;
  }
  barcode->value_format = kProductValue;
  barcode->display_value = barcode->raw_value;
  return true;
}

// The start and stop characters are not shown.
bool ParseCodabar(Barcode* barcode) {
  const std::string& text = barcode->raw_value;
  // "A401B" has five characters, and the three from index 1 are shown: "401". The size test keeps
  // size() - 2 from wrapping around; a lone "A" goes on to the fallback.
  if (barcode->format != CODABAR || text.size() < 2) return false;
  barcode->value_format = kTextValue;
  barcode->display_value = text.substr(1, text.size() - 2);
  return true;
}

// GS1-128: the symbology identifier and the group separators (FNC1) are
// not shown.
bool ParseGS128(Barcode* barcode) {
  // Takes every Code 128 text that gets this far, with or without the identifier, so the boarding
  // pass step is not reached for this format.
  if (barcode->format != CODE_128) return false;
  absl::string_view text = barcode->raw_value;
  if (absl::StartsWith(text, kGs1SymbologyIdentifier)) {
    // Shortens only the view; raw_value keeps the identifier.
    text.remove_prefix(kGs1SymbologyIdentifier.size());
  }
  // The loop appends, so old contents have to go first. A text that is just "]C1" is accepted with
  // an empty display value.
  barcode->display_value.clear();
  for (char c : text) {
    if (c != kGroupSeparator) barcode->display_value.push_back(c);
  }
  barcode->value_format = kTextValue;
  return true;
}

}  // namespace

// A null barcode aborts the program. Otherwise the value type and display value are settled on
// return, either by the accepting step or by the fallback.
void ValueParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  using Step = bool (*)(Barcode*);
  // The order is part of the behaviour. "SMSTO:1:2" in a Code 128 is a message because the prefix
  // forms precede the format rules, and a boarding pass is recognized only in formats that no
  // earlier rule claims. A new step must be placed with both in mind.
  static constexpr Step kSteps[] = {
      DriverLicenseParser::Parse, VCardParser::Parse, VEventParser::Parse,
      EmailParser::Parse,         UrlParser::Parse,   WifiParser::Parse,
      ParseWithPrefix,            ParseIsbn,          ParseProduct,
      ParseCodabar,               ParseGS128,         BoardingPassParser::Parse,
  };
  for (Step step : kSteps) {
    if (step(barcode)) return;
  }
  // Empty text ends here too when no step takes it.
  barcode->value_format = kTextValue;
  barcode->display_value = barcode->raw_value;
}

}  // namespace pelindor
