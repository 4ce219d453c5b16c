// Recognition of barcodes in a whole gray image without the learned
// detector: the image is binarized twice (local blocks, then line by line),
// every requested reader runs over both binary images and their transposed
// views, and the reconciled results come back with corners in image pixels.
#ifndef PELINDOR_MOBILE_PELINDOR_H_
#define PELINDOR_MOBILE_PELINDOR_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class Pelindor {
 public:
  // `data` holds width x height packed rows and must not be null.
  static void Recognize(int width, int height, const uint8_t* data,
                        const RecognitionOptions& options,
                        std::vector<Barcode>* barcodes);

  // Appends the barcodes found (QR Codes first, then by distance from the
  // image centre) to `*barcodes`, which is not cleared. An image too small
  // for a binarizer skips that pass; one narrower than 3 pixels yields
  // nothing.
  static void Recognize(const Luminance& luminance,
                        const RecognitionOptions& options,
                        std::vector<Barcode>* barcodes);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_PELINDOR_H_
