#include "pelindor/mobile/value_parsers/v_event_parser.h"

#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "base/logging.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor {
namespace {

// Reads `width` decimal digits at `position` (no sign, no space).
bool ReadDigits(absl::string_view text, size_t position, size_t width,
                int32_t* value) {
  int32_t number = 0;
  for (size_t i = position; i < position + width; ++i) {
    if (!IsAsciiDigit(text[i])) return false;
    number = number * 10 + (text[i] - '0');
  }
  *value = number;
  return true;
}

// 'YYYYMMDD', 'YYYYMMDDTHHMMSS' or the same with a final 'Z' (UTC). The
// components read before a malformed one stay stored; no range check.
bool ParseDate(absl::string_view text, CalendarDateTime* date_time) {
  const size_t length = text.size();
  if (length != 8 && length != 15 && length != 16) return false;
  if (length == 16 && text[15] != 'Z') return false;
  if (!ReadDigits(text, 0, 4, &date_time->year)) return false;
  if (!ReadDigits(text, 4, 2, &date_time->month)) return false;
  if (!ReadDigits(text, 6, 2, &date_time->day)) return false;
  if (length > 8) {
    if (text[8] != 'T') return false;
    if (!ReadDigits(text, 9, 2, &date_time->hours)) return false;
    if (!ReadDigits(text, 11, 2, &date_time->minutes)) return false;
    if (!ReadDigits(text, 13, 2, &date_time->seconds)) return false;
  }
  date_time->is_utc = length == 16;
  date_time->raw_value = std::string(text);
  return true;
}

}  // namespace

bool VEventParser::Parse(Barcode* barcode) {
  CHECK(barcode != nullptr);
  absl::string_view text = absl::StripLeadingAsciiWhitespace(barcode->raw_value);
  if (!absl::StartsWith(text, "BEGIN:VEVENT") &&
      !absl::StartsWith(text, "BEGIN:VCALENDAR")) {
    return false;
  }
  std::vector<VProperty> properties;
  ParserUtils::ParseVString(barcode->raw_value, &properties);
  CalendarEvent& event = barcode->calendar_event;
  // One flat list: the last occurrence of each property wins, whichever
  // block it is in. A malformed date leaves the event accepted.
  for (const VProperty& property : properties) {
    const std::string& name = property.name;
    if (name == "SUMMARY") {
      event.summary = property.value;
    } else if (name == "DESCRIPTION") {
      event.description = property.value;
    } else if (name == "LOCATION") {
      event.location = property.value;
    } else if (name == "ORGANIZER") {
      event.organizer = property.value;
    } else if (name == "STATUS") {
      event.status = property.value;
    } else if (name == "DTSTART") {
      ParseDate(property.value, &event.start);
    } else if (name == "DTEND") {
      ParseDate(property.value, &event.end);
    }
  }
  barcode->value_format = kCalendarEventValue;
  barcode->display_value = event.summary;
  return true;
}

}  // namespace pelindor
