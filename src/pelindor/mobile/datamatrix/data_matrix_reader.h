// Reads one ECC 200 Data Matrix symbol near the centre of a binary image.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DATA_MATRIX_READER_H_
#define PELINDOR_MOBILE_DATAMATRIX_DATA_MATRIX_READER_H_

#include <array>

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/datamatrix/detector/dark_regions.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class DataMatrixReader {
 public:
  // Adds at most one candidate, with the symbol's corners in the order
  // bottom-right, bottom-left, top-left, top-right.
  static void Decode(const BwImage& image, const RecognitionOptions& options,
                     Candidates* candidates);
  // The same for a symbol whose edges lie near those of a detected box,
  // given as its four corners in image pixels, (x, y) pairs in order around
  // it; needs no light margin around the symbol. A further attempt for
  // where nothing else reads: it fits the edges for each box corner in turn.
  static void DecodeNearBox(const BwImage& image, const RecognitionOptions& options,
                            const std::array<float, 8>& box_corners, Candidates* candidates);
  // The same for a symbol anywhere in the image that a thin light gap sets
  // apart from other print (a label overlapping others, one cut close on a
  // dark ground); needs neither a light margin nor a box. A further attempt
  // for where nothing else reads: it fits the edges around the largest dark
  // regions within `limits` in turn.
  static void DecodeInDarkRegions(const BwImage& image, const RecognitionOptions& options,
                                  Candidates* candidates,
                                  const datamatrix::DarkRegionLimits& limits = {});
  // The same for a blurred symbol, whose modules no binary image shows
  // apart: its grid is laid through the outline the finder sees on `image`
  // and through the detected box `box_corners` (as DecodeNearBox takes it),
  // at the sizes whose edges alternate most in the gray `luminance` (the
  // image `image` was binarized from), and its modules are read from their
  // levels there. A further attempt for where nothing else reads.
  static void DecodeFromLevels(const BwImage& image, const Luminance& luminance,
                               const RecognitionOptions& options,
                               const std::array<float, 8>& box_corners,
                               Candidates* candidates);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DATA_MATRIX_READER_H_
