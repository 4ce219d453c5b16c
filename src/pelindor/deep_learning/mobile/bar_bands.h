// Where in an image a linear symbol may be crossed along its rows, or along
// its columns, judged from the image's edges before any binarizer runs. The
// bars of a symbol make many edges across them and few along them over the
// symbol's whole length, while smooth ground makes few edges either way and
// texture and noise about as many each way. The whole-image reads binarize
// and read only the bands of rows (or columns) that cross such stretches,
// so a frame with nothing to read no longer pays for binarizing and reading
// all of it. A band runs the whole length of the image: the line binarizer
// thresholds a row by all of it, so a shorter piece could binarize
// differently from the row it was cut from.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_BAR_BANDS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_BAR_BANDS_H_

#include <vector>

#include "pelindor/mobile/luminance.h"

namespace pelindor::deep_learning {

// The pixels [begin, end) along one axis of an image.
struct PixelSpan {
  int begin = 0;
  int end = 0;
};

// A stretch of bar-like blocks along a band of rows (or columns): the
// columns (rows) it spans, and the band's rows (columns) around the lines
// of blocks it joins, where the symbol lies across the band.
struct BarStretch {
  PixelSpan along;
  PixelSpan lines;
};

// The rows (or columns) [begin, end) of an image, and the stretches along
// them where they cross bar-like blocks, in increasing order: where a
// symbol lies in the band, so that it can be read apart from the ground
// beside it.
struct PixelBand {
  int begin = 0;
  int end = 0;
  std::vector<BarStretch> stretches;
};

// The bands to read along the rows (bars standing across them) and along
// the columns.
struct BarBands {
  std::vector<PixelBand> rows;
  std::vector<PixelBand> columns;
};

// The bands of `luminance` around each line of blocks that crosses a
// stretch of bar-like edges, widened by two blocks on each side (the
// binarizers' neighbourhoods and the readers' votes across neighbouring
// lines) and to at least `min_size` pixels where the image allows, in
// increasing order; bands that would overlap are joined. A band's
// stretches are the blocks of those lines' bar-like windows, joined over
// gaps shorter than a window, each with the lines it joins widened as the
// band's are, within the band.
BarBands FindBarBands(const Luminance& luminance, int min_size);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_BAR_BANDS_H_
