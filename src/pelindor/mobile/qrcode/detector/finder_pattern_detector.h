// Finds the square finder patterns of QR-style symbols in a binary image in
// both polarities, and estimates a symbol's fourth corner.
#ifndef PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_PATTERN_DETECTOR_H_
#define PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_PATTERN_DETECTOR_H_

#include <vector>

#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern.h"

namespace pelindor {
namespace qrcode {

class FinderPatternDetector {
 public:
  // Appends dark-on-light patterns (1:1:3:1:1 runs) to `results` and
  // light-on-dark ones to `inverted_results`, then prunes each list of ten
  // or more to the likeliest nine. Reads the normal view's run-length rows.
  static void Detect(const BwImage& image, std::vector<FinderPattern>* results,
                     std::vector<FinderPattern>* inverted_results);

  // Merges `pattern` into the first listed pattern it repeats, else appends.
  static void AddCandidate(const FinderPattern& pattern,
                           std::vector<FinderPattern>* list);
};

// Finds dark finder patterns whose inner square is lost (dark-light-dark runs
// of 1:5:1) in rows y_min .. y_max - 1 between x_min and x_max; appends at
// most one pattern to `results`.
class FinderPattern151Detector {
 public:
  static void Detect(const BwImage& image, int x_min, int x_max, int y_min,
                     int y_max, std::vector<FinderPattern>* results);
};

// Sets the fourth corner to complete the parallelogram of the triple.
void ReplaceFourthCornerParallelogramApproximation(FinderPatterns& patterns);

// Sets the fourth corner where the outer edges of the top-right and
// bottom-left patterns, moved through their centres, cross. False (fourth
// corner unchanged) when an edge is not found or the crossing lies outside
// the image.
bool ReplaceFourthCornerFinderPatternExtrapolation(const BwImage& image,
                                                   FinderPatterns& patterns);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_PATTERN_DETECTOR_H_
