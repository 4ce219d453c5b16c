// Turns an iCalendar event into a calendar event.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_V_EVENT_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_V_EVENT_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class VEventParser {
 public:
  // True when the text (after leading white space) starts "BEGIN:VEVENT" or
  // "BEGIN:VCALENDAR"; fills `calendar_event`, the value type and the
  // display value (the summary).
  static bool Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_V_EVENT_PARSER_H_
