// Where in an image a linear symbol may be crossed along its rows, or along
// its columns, judged from the image's edges before any binarizer runs. The
// bars of a symbol make many edges across them and few along them over the
// symbol's whole length, while smooth ground makes few edges either way and
// most texture about as many each way. The whole-image reads binarize and
// read only the bands of rows (or columns) that cross such stretches, so a
// frame with nothing to read no longer pays for reading all of it.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_BAR_BANDS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_BAR_BANDS_H_

#include <vector>

#include "pelindor/mobile/luminance.h"

namespace pelindor::deep_learning {

// The rows (or columns) [begin, end) of an image.
struct PixelBand {
  int begin = 0;
  int end = 0;
};

enum class ReadAlong { kRows, kColumns };

// The bands of rows (`along` kRows) or of columns (kColumns) of `luminance`
// that cross a stretch of bar-like edges, widened to lie clear of the
// stretch and to at least `min_size` pixels where the image allows,
// in increasing order and apart from each other.
std::vector<PixelBand> BarBands(const Luminance& luminance, ReadAlong along, int min_size);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_BAR_BANDS_H_
