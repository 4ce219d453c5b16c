/*
 * Tests formats by a bitwise AND with the resolved mask, so one shared bit is enough.
 */
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

bool RecognitionOptions::HasBarcodeFormat(int format) const {
  return (RequestedFormats() & format) != 0;
}

int RecognitionOptions::RequestedFormats() const {
  return barcode_formats == 0 ? ~DOVRA_CODE : barcode_formats;
}

}  // namespace pelindor
