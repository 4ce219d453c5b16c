// The last look at an image nothing was read from: the linear readers over
// the rows of the whole image at its own scale. A linear code a few
// centimetres wide in a camera frame, or one whose bars are only a few
// pixels tall, can escape every pass of the detector, while its rows still
// cross every bar at one or two pixels a module. The readers vote across
// rows, so texture that passes one row's checks by chance does not count.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_

#include <vector>

#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

// Reads `luminance` whole for the requested linear formats and appends what
// it reads, in input-image pixels; returns whether it appended any.
bool RecognizeWholeImageRows(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const RecognitionOptions& options,
                             std::vector<Barcode>* barcodes);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_
