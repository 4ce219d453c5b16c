#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

bool RecognitionOptions::HasBarcodeFormat(int format) const {
  if (barcode_formats == 0) return (format & ~DOVRA_CODE) != 0;
  return (barcode_formats & format) != 0;
}

}  // namespace pelindor
