#include "pelindor/deep_learning/mobile/detector/thin_detections.h"

#include <algorithm>
#include <cmath>

#include "pelindor/deep_learning/mobile/detector/detection_overlap.h"

namespace pelindor::deep_learning {
namespace {

// A detection at most this many input pixels across at the base scale is
// thin: a Data Matrix rectangle of eight to sixteen rows at up to about
// three input pixels a module, which the base pass classes one-dimensional
// for want of resolution.
constexpr float kMaxThinAcross = 32;
// ... and at least this many times as long as it is across.
constexpr float kMinThinAspect = 3;
// The look brings the detection's short side to this many input pixels
// (eight rows at eight pixels a module), within the gains below.
constexpr float kLookAcross = 64;
// Under this gain over the base scale the look would see little more.
constexpr float kMinLookGain = 1.5f;
// Beyond it the symbol outgrows the model's largest anchors.
constexpr float kMaxLookGain = 4;
// The most input pixels one look may cost: half a base pass at 320 x 320.
// The scale drops to fit (a rotated detection's crop is its box's); the
// symbols seen whole were as many at this budget as at larger ones.
constexpr float kMaxLookPixels = 51200;
// The crop reaches this many times the detection's thickness beyond it on
// every side: the quiet zone, and an end of the symbol the box cut short.
constexpr float kCropMargin = 1;
// The look's detection stands for the thin one only where it outlines the
// same symbol whole: this overlap, and a long side at least this share of
// the thin detection's. A detection of one end of a long rectangle gives a
// crop that no two-dimensional reader reads, and the readers of the thin
// detection's own class read such symbols through their rescues.
constexpr float kMinWholeOverlap = 0.6f;
constexpr float kMinWholeLength = 0.8f;

// Whether the centre of either detection lies inside the other.
bool OnEachOther(const Detection& a, const Detection& b) {
  return Inside(Centre(a.keypoints), b.keypoints.data()) ||
         Inside(Centre(b.keypoints), a.keypoints.data());
}

float LongSide(const Detection& d) { return std::max(d.Width(), d.Height()); }

}  // namespace

std::optional<CloserLook> CloserLookAt(const Detection& detection, int width, int height,
                                       float base_scale) {
  if (detection.barcode_type != Detection::ONE_D || !(base_scale > 0)) return std::nullopt;
  const float across = std::min(detection.Width(), detection.Height());
  const float across_at_input = across * base_scale;
  if (!(across > 0) || !(across_at_input <= kMaxThinAcross) ||
      !(LongSide(detection) >= kMinThinAspect * across)) {
    return std::nullopt;
  }
  const float margin = kCropMargin * across;
  const BoundingBox& box = detection.bounding_box;
  const float x0 = std::max(0.0f, std::floor(box.xmin - margin));
  const float y0 = std::max(0.0f, std::floor(box.ymin - margin));
  const float x1 = std::min(static_cast<float>(width), std::ceil(box.xmax + margin));
  const float y1 = std::min(static_cast<float>(height), std::ceil(box.ymax + margin));
  if (!(x1 > x0 && y1 > y0)) return std::nullopt;
  const float gain = std::clamp(kLookAcross / across_at_input, kMinLookGain, kMaxLookGain);
  const float scale =
      std::min(gain * base_scale, std::sqrt(kMaxLookPixels / ((x1 - x0) * (y1 - y0))));
  if (!(scale >= kMinLookGain * base_scale)) return std::nullopt;
  return CloserLook{{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                     static_cast<int>(y1 - y0)},
                    scale};
}

std::optional<Detection> TwoDimensionalReading(const Detection& thin,
                                               const std::vector<Detection>& look,
                                               float clear_logit) {
  const Detection* best_two = nullptr;
  const Detection* best_one = nullptr;
  for (const Detection& d : look) {
    if (!OnEachOther(d, thin)) continue;
    const Detection*& best = d.barcode_type == Detection::ONE_D ? best_one : best_two;
    if (best == nullptr || d.raw_score > best->raw_score) best = &d;
  }
  if (best_two == nullptr || !(best_two->raw_score >= clear_logit) ||
      (best_one != nullptr && !(best_two->raw_score > best_one->raw_score)) ||
      !(DetectionOverlap(*best_two, thin) >= kMinWholeOverlap) ||
      !(LongSide(*best_two) >= kMinWholeLength * LongSide(thin))) {
    return std::nullopt;
  }
  return *best_two;
}

}  // namespace pelindor::deep_learning
