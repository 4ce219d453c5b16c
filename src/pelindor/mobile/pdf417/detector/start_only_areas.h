// Areas for PDF417 symbols that show their start pattern but no stop
// pattern that pairs with it: symbols cut off by the image's or the crop's
// edge, and compact symbols, whose stop pattern is a single bar. The left
// row indicator carries the symbol's size, so the data columns can be read
// from the start side alone, and error correction fills in what is cut off.
#ifndef PELINDOR_MOBILE_PDF417_DETECTOR_START_ONLY_AREAS_H_
#define PELINDOR_MOBILE_PDF417_DETECTOR_START_ONLY_AREAS_H_

#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/pdf417/detector/detector.h"

namespace pelindor::pdf417 {

// One area per start stroke of `strokes` (found on the current view of
// `image` with refine_patterns, so that reversed strokes are anchored at
// their right end), in the eight-point layout of `DetectorResult`. The area
// runs from the start pattern across the symbol's rows to the view's edge;
// with no stop pattern, its stop side (points 6 and 7) is the far side
// itself (points 2 and 3).
std::vector<std::vector<Point>> StartOnlyAreas(const BwImage& image,
                                               const PatternStrokes& strokes);

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DETECTOR_START_ONLY_AREAS_H_
