// Overlap of two detections, measured on their keypoint quadrilaterals.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_OVERLAP_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_OVERLAP_H_

#include "pelindor/deep_learning/mobile/detector/detection.h"

namespace pelindor::deep_learning {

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
