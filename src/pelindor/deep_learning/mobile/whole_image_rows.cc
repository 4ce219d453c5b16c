#include "pelindor/deep_learning/mobile/whole_image_rows.h"

#include <cstddef>

#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor::deep_learning {

bool RecognizeWholeImageRows(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const RecognitionOptions& options,
                             std::vector<Barcode>* barcodes) {
  const int requested =
      options.barcode_formats == 0 ? ~DOVRA_CODE : options.barcode_formats;
  const int formats = requested & kOnedFormats;
  if (formats == 0 || luminance.data == nullptr) return false;
  ScopedLatencyLogger scope("RecognizeWholeImageRows", context);
  RecognitionOptions local = options;
  local.barcode_formats = formats;
  const size_t before = barcodes->size();
  // The image is its own crop: what the readers find is already in image
  // pixels.
  recognizer.Recognize(context, luminance, local, nullptr, barcodes);
  const bool appended = barcodes->size() > before;
  if (appended) LogEvent(context, "rescued_by", "whole_image_rows");
  return appended;
}

}  // namespace pelindor::deep_learning
