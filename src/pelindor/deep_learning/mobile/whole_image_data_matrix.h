// The last look for a Data Matrix symbol in an image nothing was read from.
// A small symbol among larger square print in a camera frame (labels,
// tiles, packaging) can escape every pass of the detector, and the white
// rectangle the reader grows from the image's centre finds only the print
// there. At 8-connectivity a symbol's modules form one dark region that its
// light margin keeps apart from the print around it, so the dark regions of
// a symbol's size anywhere in the image are read in turn, and the error
// correction decides which of them is a symbol.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_DATA_MATRIX_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_DATA_MATRIX_H_

#include <vector>

#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

// Reads the Data Matrix symbols (when requested) held by the dark regions of
// `luminance` at most a quarter of its shorter side across, the 64 largest,
// then, in an image of at most 400 pixels a side, the 8 largest of the
// larger ones, and appends the first it reads, in input-image pixels;
// returns whether it appended one. Images of more than 16 megapixels are not
// read.
bool RecognizeWholeImageDataMatrix(const Context& context, const BarcodeRecognizer& recognizer,
                                   const Luminance& luminance, const RecognitionOptions& options,
                                   std::vector<Barcode>* barcodes);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_DATA_MATRIX_H_
