// Images that are a thin strip across a linear code: one scan line or a
// few, as line-scanning readers and labels cut out along a barcode give
// them. The detector finds nothing in them and the binarizers refuse
// images so thin, so when nothing else was read they are read by the
// linear readers laid along their long side, their lines repeated to a
// readable height, inside a light border.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_STRIP_IMAGE_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_STRIP_IMAGE_H_

#include <vector>

#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

// The strip laid along its long side, magnified and inside a light
// border, with the way back to the image; false when `luminance` is not a
// strip (at most 24 pixels thick and at least four times as long).
bool StripCrop(const Luminance& luminance, CropBarcodeOutput* crop);

// Reads the strip crop of `luminance` for the requested linear formats and
// appends what it reads, in input-image pixels; returns whether it appended
// any.
bool RecognizeStripImage(const Context& context, const BarcodeRecognizer& recognizer,
                         const Luminance& luminance, const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_STRIP_IMAGE_H_
