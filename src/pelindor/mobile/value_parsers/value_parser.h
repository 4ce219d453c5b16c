// Classifies a decoded barcode's text and structures it into one typed
// payload.
#ifndef PELINDOR_MOBILE_VALUE_PARSERS_VALUE_PARSER_H_
#define PELINDOR_MOBILE_VALUE_PARSERS_VALUE_PARSER_H_

#include "pelindor/mobile/barcode.h"

namespace pelindor {

class ValueParser {
 public:
  // Reads `format` and `raw_value`; sets `value_format` (1 to 13), the
  // display value and at most one payload part. The first parser that
  // accepts the text wins; text that none accepts is plain text.
  static void Parse(Barcode* barcode);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_VALUE_PARSERS_VALUE_PARSER_H_
