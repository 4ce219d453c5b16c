// Finds PDF417 symbols in a binary image by their start and stop patterns:
// pattern hits on the run-length rows of the selected view are chained into
// vertical strokes, and start strokes are paired with stop strokes into
// candidate areas.
#ifndef PELINDOR_MOBILE_PDF417_DETECTOR_DETECTOR_H_
#define PELINDOR_MOBILE_PDF417_DETECTOR_DETECTOR_H_

#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor::pdf417 {

// A start or stop pattern seen on consecutive rows: its topmost and
// bottommost hits (anchor x, row, pattern width in pixels) and the number of
// rows chained. The anchor is the pattern's left end, except for reversed
// patterns when refining, where it is the right end.
struct StartStopPattern {
  int first_x = 0;
  int first_row = 0;
  int first_length = 0;
  int last_x = 0;
  int last_row = 0;
  int last_length = 0;
  int count = 0;
};

struct DetectorResult {
  // Eight points per area in the scanned view's coordinates, in the
  // symbol's orientation (start pattern left, top first): the outer corners
  // top-left, bottom-left, top-right, bottom-right, then the top and bottom
  // of the start pattern's inner edge and of the stop pattern's inner edge.
  std::vector<std::vector<Point>> areas;
};

// The pattern strokes of one view that survive the filter (and, when
// refining, fitted to the gray image), by kind.
struct PatternStrokes {
  std::vector<StartStopPattern> starts;
  std::vector<StartStopPattern> reversed_starts;
  std::vector<StartStopPattern> stops;
  std::vector<StartStopPattern> reversed_stops;
};

class Detector {
 public:
  // Appends the candidate areas of the current view of `image` to `result`
  // and returns true. `refine_patterns` also accepts damaged patterns and
  // fits each stroke's ends to the gray image `luminance` (the image
  // `image` was binarized from).
  static bool Detect(const BwImage& image, const Luminance& luminance,
                     bool refine_patterns, DetectorResult* result);

  // The two steps of `Detect`: the strokes of the current view, and the
  // areas of their start-stop pairs appended to `result`.
  static PatternStrokes FindStrokes(const BwImage& image,
                                    const Luminance& luminance,
                                    bool refine_patterns);
  static void PairStrokes(const PatternStrokes& strokes, bool refine_patterns,
                          DetectorResult* result);
  // The areas of start-stop pairs whose top-left corner PairStrokes finds
  // too far from a right angle, yet no sharper than a symbol seen steeply
  // shows it, appended to `result`; only areas that lie in the `width` x
  // `height` view and are convex with the start pattern on the left.
  static void PairStrokesSeenSteeply(const PatternStrokes& strokes,
                                     bool refine_patterns, int width,
                                     int height, DetectorResult* result);
  // Further areas of start-stop pairs, appended to `result`, for symbols
  // whose patterns the strokes follow badly: a stroke that another one
  // continues on its line below a gap (the pattern lost over some rows to a
  // smudge, glare or a dim patch of a low-contrast print) is joined to it;
  // and a pair whose strokes end on rows apart is cut to the rows both
  // share, when they share at least half of each one's (where a dark
  // ground meets the symbol's end, or the label's margin there is too narrow
  // and faint for the binarizer to part it from the ground, a pattern's bar
  // is followed on into the ground). Only areas that PairStrokes does not
  // give already.
  static void PairMendedStrokes(const PatternStrokes& strokes,
                                bool refine_patterns, DetectorResult* result);
};

// Pattern chaining and filtering, exposed for tests.
namespace detector_internal {

// Extends the first stroke that the hit continues, or starts a new one.
void AddPatternStroke(int row, int x, int length,
                      std::vector<StartStopPattern>* patterns);
// The strokes seen on more than four rows and not much wider than tall;
// empties `patterns`.
std::vector<StartStopPattern> FilterAndClearPatterns(
    std::vector<StartStopPattern>* patterns);
// Appends, for every stroke that another one continues on its line below a
// gap of rows, the stroke joined to its nearest continuation; the parts
// stay. Only gaps no longer than either part are bridged.
void JoinBrokenStrokes(std::vector<StartStopPattern>* strokes);
// The crossing of the line through (x1, y1), (x2, y2) with the line through
// (x3, y3), (x4, y4), rounded down; (0, 0) for parallel lines.
Point Intersection(int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                   int y4);

}  // namespace detector_internal
}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DETECTOR_DETECTOR_H_
