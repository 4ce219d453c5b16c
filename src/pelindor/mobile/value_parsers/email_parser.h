// Recognises e-mail messages: "SMTP", "MAILTO" and "MATMSG" forms and plain
// addresses.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_EMAIL_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_EMAIL_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class EmailParser {
 public:
  // True when the raw value is an e-mail; fills `email`, the value type and
  // the display value (the address).
  static bool Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_EMAIL_PARSER_H_
