// The last look at an image nothing was read from: the linear readers over
// the rows of the whole image at its own scale, then over its columns. A
// linear code a few centimetres wide in a camera frame, or one whose bars
// are only a few pixels tall, can escape every pass of the detector, while
// its rows still cross every bar at two or three pixels a module. The
// readers vote across rows, so texture that passes one row's checks by
// chance does not count.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

// Largest image read whole (a 16-megapixel photo): past it, even the
// screen and the scaled view cost more than a last look is worth.
inline constexpr int64_t kMaxWholeImagePixels = int64_t{1} << 24;

// Largest image the whole-image reads look at in full; a larger one is read
// at a whole fraction of its size that fits, so that a last look at a photo
// costs about what it costs on a 2560 x 1600 frame. A symbol a large photo
// shows at two pixels a module or less is rarely the one in view.
inline constexpr int64_t kMaxWholeImageReadPixels = int64_t{1} << 22;

// The view the whole-image reads take of an image: the image itself, or for
// one of more than kMaxWholeImageReadPixels, each square of `factor` x
// `factor` pixels averaged into one.
class WholeImageView {
 public:
  explicit WholeImageView(const Luminance& luminance);
  // The view may point into its own pixels.
  WholeImageView(const WholeImageView&) = delete;
  WholeImageView& operator=(const WholeImageView&) = delete;

  const Luminance& luminance() const { return view_; }
  // Brings the corners of the barcodes from `first` on back to image pixels.
  void ToImage(size_t first, std::vector<Barcode>* barcodes) const;

 private:
  int factor_ = 1;
  std::vector<uint8_t> pixels_;
  Luminance view_;
};

// The image transposed (crop pixel (u, v) is image pixel (v, u)), with the
// way back to the image and the whole crop as its quad.
void TransposedCrop(const Luminance& luminance, CropBarcodeOutput* crop);

// Reads `luminance` along its rows and then, when they read nothing, along
// its columns, for the requested linear formats, wherever its edges look
// like bars across the reading direction (FindBarBands); where neither
// reads, each stretch of bars along a band on its own, thresholded by its
// own levels, rows first. Appends what it reads, in input-image pixels;
// returns whether it appended any. Images of more than 16 megapixels are
// not read.
bool RecognizeWholeImageRows(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const RecognitionOptions& options,
                             std::vector<Barcode>* barcodes);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_WHOLE_IMAGE_ROWS_H_
