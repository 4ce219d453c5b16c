// Reads PDF417 symbols: finds start and stop pattern strokes in the selected
// view of a binary image, rectifies each candidate area from the gray image
// and decodes it.
#ifndef PELINDOR_MOBILE_PDF417_PDF417_READER_H_
#define PELINDOR_MOBILE_PDF417_PDF417_READER_H_

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/pdf417/decoder/decoder.h"

namespace pelindor {

class Pdf417Reader {
 public:
  // `image` is the binarization of `luminance` with the view to scan
  // selected (the rotated view needs every column's run-length rows).
  // `largest_area_first` tries the areas largest first and stops at the
  // first decoded one; `refine_patterns` also accepts damaged patterns and
  // refines the pattern strokes against the gray image. `converter` may be
  // null. Every decoded symbol is merged into `candidates` with format
  // PDF417 and its four outer corners (top-left, bottom-left, top-right,
  // bottom-right) in the view's coordinates. `erasures` bounds the error
  // correction of symbols with lost cells. With `mend_strokes`, where no
  // area read, the areas of mended strokes are read too (see
  // pdf417::Detector::PairMendedStrokes).
  static void Decode(const BwImage& image, const Luminance& luminance,
                     bool largest_area_first, bool refine_patterns,
                     EncodingsConverter* converter, Candidates* candidates,
                     pdf417::Erasures erasures = pdf417::Erasures::kBelowHalf,
                     bool mend_strokes = false);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_PDF417_PDF417_READER_H_
