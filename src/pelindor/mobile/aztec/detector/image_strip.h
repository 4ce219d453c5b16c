// One scan across the Aztec bullseye: the colour transitions on both sides
// of a point along a direction, and the runs between them.
#ifndef PELINDOR_MOBILE_AZTEC_DETECTOR_IMAGE_STRIP_H_
#define PELINDOR_MOBILE_AZTEC_DETECTOR_IMAGE_STRIP_H_

#include <limits>
#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace aztec {

struct ImageStrip {
  // n + 1 transition points in order along the line.
  std::vector<Point> points;
  // Run k is the distance from point k to point k + 1, truncated.
  std::vector<int> runs;
  // The sum of the distances, not truncated.
  float length = 0;

  // Room for n runs; n is odd.
  explicit ImageStrip(int n) : points(n + 1), runs(n) {}

  // Records the transitions on both sides of (x, y) along (dx, dy): half of
  // the points backwards, half forwards. False when a side misses more than
  // one point at the image border. Each side walks at most `max_steps`
  // pixels; a side that stops there one point short ends at its last pixel,
  // as at the border.
  static bool ScanLine(const BwImage& image, int x, int y, int dx, int dy,
                       ImageStrip* strip,
                       int max_steps = std::numeric_limits<int>::max());

  // The bullseye test: equal inner runs within a tolerance, outer runs at
  // least as long.
  static bool IsBullseyePattern(const std::vector<int>& runs);
  // ScanLine followed by the bullseye test.
  static bool ScanPattern(const BwImage& image, int x, int y, int dx, int dy,
                          ImageStrip* strip,
                          int max_steps = std::numeric_limits<int>::max());

  // The length without the first and the last run.
  float InnerLength() const { return length - runs.front() - runs.back(); }
};

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DETECTOR_IMAGE_STRIP_H_
