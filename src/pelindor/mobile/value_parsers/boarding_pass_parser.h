// Reads IATA bar-coded boarding passes (format code "M", one to four legs).
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_BOARDING_PASS_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_BOARDING_PASS_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class BoardingPassParser {
 public:
  // True for a complete pass of 1 to 4 legs; fills `boarding_pass`, the
  // value type and the display value (the passenger name).
  static bool Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_BOARDING_PASS_PARSER_H_
