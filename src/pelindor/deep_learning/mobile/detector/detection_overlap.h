// Overlap of two detections, measured on their keypoint quadrilaterals.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_OVERLAP_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_OVERLAP_H_

#include <array>
#include <cstddef>

#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/mobile/common/point.h"

namespace pelindor::deep_learning {

// The mean of four corners.
pelindor::Point Centre(const std::array<Point, 4>& corners);

// Whether `p` lies inside the convex quadrilateral `corners` (in either
// winding).
template <typename Corner>
bool Inside(const pelindor::Point& p, const Corner* corners) {
  int positive = 0;
  int negative = 0;
  for (size_t i = 0; i < 4; ++i) {
    const Corner& a = corners[i];
    const Corner& b = corners[(i + 1) % 4];
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    if (cross > 0) ++positive;
    if (cross < 0) ++negative;
  }
  return positive == 0 || negative == 0;
}

// Intersection over union of the two keypoint quadrilaterals (keypoints
// sorted clockwise on the image). A quadrilateral that is degenerate,
// self-intersecting or not finite overlaps nothing: the result is 0, as it
// is when the polygon arithmetic fails or the ratio is not finite (two
// zero-area quadrilaterals).
float DetectionOverlap(const Detection& a, const Detection& b);

// Whether DetectionOverlap(a, b) >= threshold. Two strictly convex
// quadrilaterals (nearly every detection) are measured in the plane, which
// costs a small fraction of the polygon arithmetic; only when that overlap
// lies within a hair of the threshold, or a quadrilateral is not convex, is
// the full arithmetic run.
bool OverlapReaches(const Detection& a, const Detection& b, float threshold);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_OVERLAP_H_
