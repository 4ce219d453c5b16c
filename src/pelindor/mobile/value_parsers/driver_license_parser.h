// Reads North American driver's licences and identity cards laid out by the
// AAMVA card design standard: header, subfile designators, and subfiles of
// three-letter data elements.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_DRIVER_LICENSE_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_DRIVER_LICENSE_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class DriverLicenseParser {
 public:
  // True when the text has an AAMVA header and a "DL" or "ID" subfile with
  // at least one known element; fills `driver_license`, the value type and
  // the display value (type, family name, first name).
  static bool Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_DRIVER_LICENSE_PARSER_H_
