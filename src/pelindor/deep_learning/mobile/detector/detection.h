// One detector output: four corner keypoints, an axis-aligned box, the raw
// score logit, its probability and a coarse barcode class; and the small
// keypoint geometry the road applies to it.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_H_

#include <array>
#include <cstdint>
#include <vector>

#include "absl/types/span.h"
#include "pelindor/mobile/recognition_options.h"

namespace lumora_vision_pelindor {
class Point;
}  // namespace lumora_vision_pelindor

namespace pelindor::deep_learning {

// The detector's own point: image pixels, x to the right, y downward.
struct Point {
  float x = 0;
  float y = 0;
};

struct BoundingBox {
  float xmin = 0;
  float ymin = 0;
  float xmax = 0;
  float ymax = 0;
};

struct Detection {
  enum BarcodeType : int32_t {
    TWO_D = 0,
    ONE_D = 1,
    DOVRA = 2,
  };

  // Corner keypoints in input-image pixels; after SortKeypoints they run
  // clockwise on the image starting at the leftmost point.
  std::array<Point, 4> keypoints{};
  BoundingBox bounding_box;
  // The class-score logit: the ordering key of sorts and suppression.
  float raw_score = 0;
  // 1 / (1 + e^-raw_score).
  float score = 0;
  BarcodeType barcode_type = TWO_D;

  // Puts the keypoints into a simple quadrilateral running clockwise on the
  // image, starting at the leftmost (then topmost) point.
  void SortKeypoints();
  // The mean length of the edges 0-1 and 2-3.
  float Width() const;
  // The mean length of the edges 1-2 and 3-0.
  float Height() const;
  float Area() const;
  // The box of the four keypoints.
  void UpdateBoundingBox();
  // The requested formats this detection's class may hold; 0 means skip it.
  int FilterValidBarcodeFormats(const RecognitionOptions& options) const;
};

struct DetectorResult {
  std::vector<Detection> detections;
  // What the pass scored a little below the threshold, suppressed among
  // itself, best first: places where a symbol too small for that scale may
  // lie. Filled by the detector's full detection and its further pass only.
  std::vector<Detection> faint;
  // The parts of the image a pass over tiles looked at, in image pixels;
  // empty for the passes over the whole image.
  std::vector<BoundingBox> tiles;
};

// Direction of the step from a to b in radians as seen on the image: 0 to
// the right, positive upward.
float Angle(const Point& a, const Point& b);
float Distance(const Point& a, const Point& b);

// SortKeypoints over the first four of the pointed-to result-message points,
// in integer arithmetic. Fewer than four points are left as they are.
void SortBarcodePoints(absl::Span<lumora_vision_pelindor::Point*> points);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_H_
