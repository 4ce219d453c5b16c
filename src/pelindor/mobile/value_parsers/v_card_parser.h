// Turns a vCard text into a contact.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_V_CARD_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_V_CARD_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class VCardParser {
 public:
  // True when the text (after leading white space) starts "BEGIN:VCARD";
  // fills `contact_info`, the value type and the display value (the
  // formatted name).
  static bool Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_V_CARD_PARSER_H_
