/*
 * Splits a vCard into property lines and copies the known ones into the barcode's contact. Parse
 * checks the opening text, lets ParseVString unfold and split the lines, and hands each record to
 * AddProperty in text order. Phones, addresses, e-mails and URLs collect in lists, while a
 * repeated single field such as ORG keeps its last value. Names and types compare exactly, so
 * "tel" is skipped. The contact is not cleared first, so entries already in it stay.
 */
#include "pelindor/mobile/value_parsers/v_card_parser.h"

#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "base/logging.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor {
namespace {

// Parameters that name a type: "TYPE=HOME" or a bare "HOME".
bool IsTypeParameter(const std::string& name) {
  return name.empty() || name == "TYPE";
}

// Gives 0 when no type is recognised. A later match overwrites an earlier one, so WORK then CELL
// gives 4, while an unknown value such as VOICE changes nothing.
int32_t PhoneType(const VProperty& property) {
  int32_t type = 0;
  for (size_t i = 0; i < property.parameter_name.size(); ++i) {
    if (!IsTypeParameter(property.parameter_name[i])) continue;
    const std::string& value = property.parameter_value[i];
    if (value == "FAX") {
      type = 3;
    } else if (value == "HOME") {
      type = 2;
    } else if (value == "WORK") {
      type = 1;
    } else if (value == "CELL") {
      type = 4;
    }
  }
  return type;
}

// Works as PhoneType does, but FAX and CELL are not address types and leave the result as it was.
int32_t AddressType(const VProperty& property) {
  int32_t type = 0;
  for (size_t i = 0; i < property.parameter_name.size(); ++i) {
    if (!IsTypeParameter(property.parameter_name[i])) continue;
    const std::string& value = property.parameter_value[i];
    if (value == "HOME") {
      type = 2;
    } else if (value == "WORK") {
      type = 1;
    }
  }
  return type;
}

void SetName(const std::string& value, PersonName* name) {
  std::vector<std::string> pieces = VISTRELx_strings::Split(value, ';');
  // Split may give fewer or more than five pieces, and none for an empty value; padding or cutting
  // to five keeps the indexes below in range.
  pieces.resize(5);
  // The order is last, first, middle, prefix, suffix. An empty piece keeps what an earlier N line
  // stored.
  if (!pieces[0].empty()) name->last = pieces[0];
  if (!pieces[1].empty()) name->first = pieces[1];
  if (!pieces[2].empty()) name->middle = pieces[2];
  if (!pieces[3].empty()) name->prefix = pieces[3];
  if (!pieces[4].empty()) name->suffix = pieces[4];
}

void AddProperty(const VProperty& property, ContactInfo* contact) {
  const std::string& name = property.name;
  if (name == "N") {
    SetName(property.value, &contact->name);
  } else if (name == "FN") {
    contact->name.formatted_name = property.value;
  } else if (name == "TEL") {
    contact->phone.push_back({PhoneType(property), property.value});
  } else if (name == "ADR") {
    // Flattens the address to one line: ";;1 Main St;Town;;12345;" becomes "1 Main St Town
    // 12345", with two spaces around the empty inner piece. One made of semicolons alone trims to
    // nothing and is not added.
    std::string line = property.value;
    StripString(&line, ';', ' ');
    TrimString(&line, " ");
    if (!line.empty()) contact->address.push_back({AddressType(property), {line}});
  } else if (name == "ORG") {
    contact->organization = property.value;
  } else if (name == "TITLE") {
    contact->title = property.value;
  } else if (name == "URL") {
    contact->url.push_back(property.value);
  } else if (name == "EMAIL") {
    contact->email.push_back({0, property.value, "", ""});
  } else if (name == "NOTE") {
    contact->note = property.value;
  }
}

}  // namespace

bool VCardParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  if (!absl::StartsWith(absl::StripLeadingAsciiWhitespace(barcode->raw_value),
                        "BEGIN:VCARD")) {
    return false;
  }
  std::vector<VProperty> properties;
  ParserUtils::ParseVString(barcode->raw_value, &properties);
  ContactInfo& contact = barcode->contact_info;
  for (const VProperty& property : properties) AddProperty(property, &contact);
  PersonName& name = contact.name;
  // Runs after all lines are read, so N and FN may come in either order and a non-empty FN wins.
  if (name.formatted_name.empty()) {
    std::vector<std::string> parts;
    for (const std::string* part :
         {&name.prefix, &name.first, &name.middle, &name.last, &name.suffix}) {
      // Empty parts are left out because JoinStrings would still write a separator for them.
      if (!part->empty()) parts.push_back(*part);
    }
    name.formatted_name = JoinStrings(parts, " ");
  }
  barcode->value_format = kContactInfoValue;
  barcode->display_value = name.formatted_name;
  return true;
}

}  // namespace pelindor
