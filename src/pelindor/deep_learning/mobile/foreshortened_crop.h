// A linear symbol seen at a steep angle: its far end is foreshortened, the
// module width shrinking along the symbol as the distance grows, so that a
// row reader, which classes every element against one module width per
// symbol, misjudges one end or the other. Along any straight line in the
// image a view of a flat label maps its points projectively, so the
// position of the n-th bar along a row follows n = (p·x + q) / (r·x + 1);
// fitted to the dark extrema of a crop's middle rows, r tells how the
// modules shrink, and a crop resampled through the inverse map has modules
// of one width again for the same row readers and their checks.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_FORESHORTENED_CROP_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_FORESHORTENED_CROP_H_

#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor::deep_learning {

// How a linear symbol's modules change along a crop's rows (or columns).
struct Foreshortening {
  // Along the crop's columns rather than its rows.
  bool along_columns = false;
  // The projective term over the crop's length scaled to [0, 1]: the
  // module width at t is proportional to (r·t + 1)².
  float r = 0;
  // The module width at the quad's far end over that at its near end, at
  // least 1: how much more finely the far end is drawn.
  float ratio = 1;
  // The bars counted per unit of t / (r·t + 1), along which they lie
  // evenly.
  float bars_per_u = 0;
};

// The foreshortening of the linear symbol in `crop` (a ladder crop of its
// detection, cut from `image`), sampled from the image along the crop's
// middle rows and columns at three samples a crop pixel; false when no
// direction shows enough bars, or their positions fit no projective map.
bool EstimateForeshortening(const Luminance& image, const CropBarcodeOutput& crop,
                            Foreshortening* foreshortening);

// `crop` resampled from `image` so that the modules along the direction of
// `foreshortening` have one width, a bar every `pixels_per_bar` pixels on
// average, the symbol's rows running along the new crop's rows; its
// transform maps back to the image. False when the resampled crop would be
// degenerate or larger than `max_pixels`.
bool EvenedCrop(const Luminance& image, const CropBarcodeOutput& crop,
                const Foreshortening& foreshortening, float pixels_per_bar, double max_pixels,
                CropBarcodeOutput* evened);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_FORESHORTENED_CROP_H_
