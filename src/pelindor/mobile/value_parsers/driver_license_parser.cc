/*
 * Turns the raw text of a driver's licence or identity card barcode into a filled driver_license
 * record. Parse locates the file header, works out where the designator table starts, and hands
 * the first "DL" or "ID" designator to ParseSubfile. That checks the stated offset and length
 * against the text, cuts out the subfile, and has ReadElements turn it into a map from which
 * FillLicense copies the fields. Offsets count from the text after its leading white space, so
 * Parse strips that before it takes any position.
 */
#include "pelindor/mobile/value_parsers/driver_license_parser.h"

#include <array>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/string_view.h"
#include "base/logging.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor {
namespace {

constexpr absl::string_view kFilePattern1 = "ANSI ";
constexpr absl::string_view kFilePattern2 = "AAMVA";

// The data elements that the record takes.
constexpr std::array<absl::string_view, 15> kAamvaDataElementNames = {
    "DAA", "DAC", "DCT", "DAD", "DCS", "DBC", "DAG", "DAI",
    "DAJ", "DAK", "DAQ", "DBD", "DBA", "DBB", "DCG"};

// File type, 6-digit issuer number and 2-digit version follow the pattern.
constexpr size_t kHeaderLength = 13;
// Two bytes of type, four digits of offset and four digits of length.
constexpr size_t kDesignatorLength = 10;

using Elements = std::map<std::string, std::string>;

bool ContainsField(const Elements& elements, const std::string& id) {
  auto it = elements.find(id);
  return it != elements.end() && !it->second.empty();
}

// Bytes past the end count as non-matching.
bool IsDigitAt(absl::string_view text, size_t position) {
  return position < text.size() && IsAsciiDigit(text[position]);
}

bool MatchesAt(absl::string_view text, size_t position,
               absl::string_view expected) {
  // substr throws for a start beyond the end, so the position is tested first.
  return position <= text.size() &&
         text.substr(position, expected.size()) == expected;
}

bool ReadNumber(absl::string_view text, size_t position, size_t width,
                int32_t* value) {
  if (position + width > text.size()) return false;
  return SafeStrto32(text.substr(position, width), 10, value);
}

Elements ReadElements(absl::string_view subfile) {
  Elements elements;
  for (std::string& line : VISTRELx_strings::Split(subfile, '\n')) {
    // An id takes three bytes, so a line under four has no value to store.
    if (line.size() < 4) continue;
    // A repeated id keeps its last value.
    elements[line.substr(0, 3)] =
        std::string(absl::StripAsciiWhitespace(absl::string_view(line).substr(3)));
  }
  return elements;
}

void FillLicense(const Elements& elements, DriverLicense* license) {
  // DAA packs the names as last, first, middle. It is read first so that the separate elements
  // below replace its parts: "DOE,JOHN,Q" with a DCS of "SMITH" gives SMITH, JOHN, Q.
  if (ContainsField(elements, "DAA")) {
    std::vector<std::string> names =
        VISTRELx_strings::Split(elements.at("DAA"), ',');
    if (names.size() > 0) license->last_name = names[0];
    if (names.size() > 1) license->first_name = names[1];
    if (names.size() > 2) license->middle_name = names[2];
  }
  if (ContainsField(elements, "DAC")) {
    license->first_name = elements.at("DAC");
  } else if (ContainsField(elements, "DCT")) {
    license->first_name = elements.at("DCT");
  }
  const std::pair<const char*, std::string DriverLicense::*> kFields[] = {
      {"DAD", &DriverLicense::middle_name},
      {"DCS", &DriverLicense::last_name},
      {"DBC", &DriverLicense::gender},
      {"DAG", &DriverLicense::address_street},
      {"DAI", &DriverLicense::address_city},
      {"DAJ", &DriverLicense::address_state},
      {"DAK", &DriverLicense::address_zip},
      {"DAQ", &DriverLicense::license_number},
      {"DBD", &DriverLicense::issue_date},
      {"DBA", &DriverLicense::expiry_date},
      {"DBB", &DriverLicense::birth_date},
      {"DCG", &DriverLicense::issuing_country},
  };
  for (const auto& [id, member] : kFields) {
    if (ContainsField(elements, id)) license->*member = elements.at(id);
  }
}

// Reads the subfile that the designator at `v` points to; the designator
// decides the outcome.
bool ParseSubfile(absl::string_view text, size_t v, absl::string_view type,
                  Barcode* barcode) {
  int32_t offset = 0;
  // The offset may not point before the designator itself. This also keeps start - 1 below from
  // wrapping around, since v is at least kHeaderLength.
  if (!ReadNumber(text, v + 2, 4, &offset) || offset < 0 ||
      static_cast<size_t>(offset) < v ||
      static_cast<size_t>(offset) > text.size()) {
    return false;
  }
  int32_t length_value = 0;
  // ReadNumber accepts a sign, so "-001" arrives as -1 and has to be refused before the cast to
  // size_t.
  if (!ReadNumber(text, v + 6, 4, &length_value) || length_value < 0) {
    return false;
  }
  size_t length = static_cast<size_t>(length_value);
  // Some issuers count the offset from one byte later.
  size_t start = static_cast<size_t>(offset);
  if (!MatchesAt(text, start, type) && MatchesAt(text, start - 1, type)) {
    --start;
  }
  if (text.size() < start + length) return false;
  // Let the subfile reach a carriage return just after its stated end.
  const size_t search = start + length - 1;
  // At most three bytes are added. With a stated length of 19 and the carriage return at index 20
  // of the subfile, the search starts at index 18, h stops at 2 and the length becomes 21.
  for (size_t h = 0; h < 4 && search + h < text.size(); ++h) {
    if (text[search + h] == '\r') {
      length += h;
      break;
    }
  }
  barcode->driver_license.document_type = std::string(type);
  absl::string_view subfile = text.substr(start, length);
  if (subfile.size() < 3) return false;
  // The first element follows the type without a break, so "DLDAQ1" must lose its "DL" for the id
  // to read as DAQ.
  if (subfile.substr(0, 2) == "DL" || subfile.substr(0, 2) == "ID") {
    subfile.remove_prefix(2);
  }
  if (!subfile.empty() && subfile.back() == '\r') subfile.remove_suffix(1);
  const Elements elements = ReadElements(subfile);
  bool known = false;
  for (absl::string_view id : kAamvaDataElementNames) {
    // Presence is enough here, even with an empty value, whereas FillLicense skips empty values.
    if (elements.count(std::string(id)) > 0) known = true;
  }
  if (!known) return false;
  DriverLicense& license = barcode->driver_license;
  FillLicense(elements, &license);
  barcode->value_format = kDriverLicenseValue;
  barcode->display_value = license.document_type + " " + license.last_name +
                           " " + license.first_name;
  return true;
}

}  // namespace

bool DriverLicenseParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  const absl::string_view text =
      absl::StripLeadingAsciiWhitespace(barcode->raw_value);
  if (text.size() < 31 || text.find('@') == absl::string_view::npos) {
    return false;
  }
  size_t header = text.find(kFilePattern1);
  if (header == absl::string_view::npos) header = text.find(kFilePattern2);
  if (header == absl::string_view::npos) return false;
  const size_t k = header + kHeaderLength;
  if (k >= text.size()) return false;

  int32_t entries = 1;
  size_t v = k;
  // With fewer than four digits here, only two are skipped and one entry is assumed; with fewer
  // than two, the table is taken to start at k.
  if (IsDigitAt(text, k) && IsDigitAt(text, k + 1)) {
    if (IsDigitAt(text, k + 2) && IsDigitAt(text, k + 3)) {
      // Jurisdiction version, then the number of entries.
      if (!ReadNumber(text, k + 2, 2, &entries) || entries <= 0) return false;
      v = k + 4;
    } else {
      v = k + 2;
    }
  }
  // The whole table must fit: nine entries need 90 bytes from v, even if the first one is usable.
  if (text.size() < v + kDesignatorLength * static_cast<size_t>(entries)) {
    return false;
  }
  for (int32_t entry = 0; entry < entries; ++entry, v += kDesignatorLength) {
    absl::string_view type = text.substr(v, 2);
    if (type != "DL" && type != "ID") continue;
    return ParseSubfile(text, v, type, barcode);
  }
  return false;
}

}  // namespace pelindor
