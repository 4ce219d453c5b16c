// Areas for PDF417 symbols that show only one of their start and stop
// patterns: symbols cut off by the image's or the crop's edge, and compact
// symbols, whose stop pattern is a single bar. Each row indicator carries
// the symbol's size, so the data columns can be read from one side alone,
// and error correction fills in what is cut off.
#ifndef PELINDOR_MOBILE_PDF417_DETECTOR_LONE_PATTERN_AREAS_H_
#define PELINDOR_MOBILE_PDF417_DETECTOR_LONE_PATTERN_AREAS_H_

#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/pdf417/detector/detector.h"

namespace pelindor::pdf417 {

// One area per start stroke of `strokes` seen on at least half the rows it
// spans (found on the current view of `image` with refine_patterns, so
// that reversed strokes are anchored at their right end), in the
// eight-point layout of `DetectorResult`. The area runs from the start
// pattern across the symbol's rows to the view's edge; with no stop
// pattern, its stop side (points 6 and 7) is the far side itself (points 2
// and 3).
std::vector<std::vector<Point>> StartOnlyAreas(const BwImage& image,
                                               const PatternStrokes& strokes);

// The same for the stop strokes: the area runs from the view's edge to the
// stop pattern, and its start side (points 4 and 5) is the far side itself
// (points 0 and 1).
std::vector<std::vector<Point>> StopOnlyAreas(const BwImage& image,
                                              const PatternStrokes& strokes);

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DETECTOR_LONE_PATTERN_AREAS_H_
