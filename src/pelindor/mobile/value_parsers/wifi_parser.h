// Recognises wireless-network credentials: the "WIFI:" form with one-letter
// keys, the "WIRELESS:" form and a braced key-value form.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_WIFI_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_WIFI_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class WifiParser {
 public:
  // True when the raw value holds network credentials with an SSID; fills
  // `wifi`, the value type and the display value (SSID, then password).
  static bool Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_WIFI_PARSER_H_
