// Recognises web addresses: "URL", "URI" and "MEBKM" forms, "market://"
// links, http(s) and "www." addresses, optionally after a title.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_URL_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_URL_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class UrlParser {
 public:
  // True when the raw value is a URL; fills `url_bookmark`, the value type
  // and the display value (the repaired URL).
  static bool Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_URL_PARSER_H_
