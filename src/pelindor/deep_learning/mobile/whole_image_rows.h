// The last look at an image nothing was read from: the linear readers over
// the rows of the whole image at its own scale, then over its columns. A
// linear code a few centimetres wide in a camera frame, or one whose bars
// are only a few pixels tall, can escape every pass of the detector, while
// its rows still cross every bar at two or three pixels a module. The
// readers vote across rows, so texture that passes one row's checks by
// chance does not count.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_

#include <cstdint>
#include <vector>

#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

// Largest image read whole (a 16-megapixel photo): a whole-image read needs
// two binary images of it and a transposed copy, and its time grows with
// the pixels, past what a last look is worth on larger images.
inline constexpr int64_t kMaxWholeImagePixels = int64_t{1} << 24;

// The image transposed (crop pixel (u, v) is image pixel (v, u)), with the
// way back to the image and the whole crop as its quad.
void TransposedCrop(const Luminance& luminance, CropBarcodeOutput* crop);

// Reads `luminance` along its rows and then, when they read nothing, along
// its columns, for the requested linear formats, wherever its edges look
// like bars across the reading direction (BarBands), and appends what it
// reads, in input-image pixels; returns whether it appended any. Images of
// more than 16 megapixels are not read.
bool RecognizeWholeImageRows(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const RecognitionOptions& options,
                             std::vector<Barcode>* barcodes);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_
