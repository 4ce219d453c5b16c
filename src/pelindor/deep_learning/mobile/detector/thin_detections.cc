#include "pelindor/deep_learning/mobile/detector/thin_detections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pelindor/deep_learning/mobile/detector/detection_overlap.h"

namespace pelindor::deep_learning {
namespace {

// A detection at most this many input pixels across at the base scale (or
// image pixels, where the base pass enlarges the image) is thin: a Data
// Matrix rectangle of eight to sixteen rows at up to about three input
// pixels a module, which the base pass classes one-dimensional for want of
// resolution.
constexpr float kMaxThinAcross = 32;
// ... and at least this many times as long as it is across. Data Matrix
// rectangles of twelve to twenty-six rows (12 x 26 to 26 x 64) are one and
// a half to three times as long as wide with their quiet zone, and in a
// camera frame, at about an input pixel a module, the base pass classes
// them one-dimensional as it does the eight-row ones. A linear symbol's
// detection this elongated gets a look too (its cost, about a twentieth of
// a frame's scan), and keeps its class wherever the look sees no clear
// two-dimensional symbol.
constexpr float kMinThinAspect = 1.5f;
// The look brings the detection's short side to this many input pixels
// (eight rows at eight pixels a module), within the gains below.
constexpr float kLookAcross = 64;
// Under this gain over the base scale (or the image's own, if finer) the
// look would see little more.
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
// detection's own class read such symbols through their rescues. The
// look's finer outline often takes in the quiet zone the thin detection
// leaves out (a 2.5 times larger area at the same long side is 0.4); the
// long side keeps out the ends. Measured: 0.4 and 0.3 class as many
// symbols right and no other, 0.5 two and 0.6 four fewer (camera frames).
constexpr float kMinWholeOverlap = 0.4f;
constexpr float kMinWholeLength = 0.8f;
// The thinnest rectangles (eight rows of 80 to 144 columns) are seen at the
// finer scale as two or three two-dimensional parts along their length, each
// too short to stand for the symbol. Parts that together reach from one end
// to the other, this share of the thin detection's length, stand for it as
// one. A linear symbol's look shows at most one such part (a patch of text
// or a damaged run of bars), so a single part never does.
constexpr size_t kMinParts = 2;
constexpr float kMinPartsSpan = 0.8f;
// A turned detection's crop follows its own axes, brought upright, where
// the upright box around it would hold at least this many times the image
// pixels (a long thin symbol turned about fifteen degrees or more), or more
// pixels and too many for a look within the budget. Otherwise the upright
// box needs no resampling, and it sees the symbol as well or better:
// measured on rendered rectangles turned 20 degrees in frames and on strips
// tilted a few degrees, which an excess of 1.5 lost.
constexpr float kMinUprightExcess = 2.5f;

// Whether the centre of either detection lies inside the other.
bool OnEachOther(const Detection& a, const Detection& b) {
  return Inside(Centre(a.keypoints), b.keypoints.data()) ||
         Inside(Centre(b.keypoints), a.keypoints.data());
}

float LongSide(const Detection& d) { return std::max(d.Width(), d.Height()); }

// A frame on a detection: its centre, the unit vector along its long sides
// and the one across them.
struct Axes {
  Point centre;
  Point along;
  Point across;
};

Axes AxesOf(const Detection& d) {
  const std::array<Point, 4>& k = d.keypoints;
  // Width() runs along the edges 0-1 and 2-3, Height() along 1-2 and 3-0;
  // the two edges of a pair run in opposite directions around the
  // quadrilateral.
  Point along = d.Width() >= d.Height()
                    ? Point{k[1].x - k[0].x + k[2].x - k[3].x, k[1].y - k[0].y + k[2].y - k[3].y}
                    : Point{k[2].x - k[1].x + k[3].x - k[0].x, k[2].y - k[1].y + k[3].y - k[0].y};
  const float norm = std::hypot(along.x, along.y);
  along = norm > 0 ? Point{along.x / norm, along.y / norm} : Point{1, 0};
  const pelindor::Point centre = Centre(k);
  return {Point{centre.x, centre.y}, along, Point{-along.y, along.x}};
}

// The extent [low, high] of `corners` along `direction` from `origin`.
struct Extent {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  void Add(const std::array<Point, 4>& corners, const Point& origin, const Point& direction) {
    for (const Point& p : corners) {
      const float t = (p.x - origin.x) * direction.x + (p.y - origin.y) * direction.y;
      low = std::min(low, t);
      high = std::max(high, t);
    }
  }
};

// A rectangle along `axes` over [along.low, along.high] x [across.low,
// across.high], with `like`'s class and score.
Detection AlongAxes(const Detection& like, const Axes& axes, const Extent& along,
                    const Extent& across) {
  const auto at = [&axes](float t, float s) {
    return Point{axes.centre.x + t * axes.along.x + s * axes.across.x,
                 axes.centre.y + t * axes.along.y + s * axes.across.y};
  };
  Detection d = like;
  d.keypoints = {at(along.low, across.low), at(along.high, across.low),
                 at(along.high, across.high), at(along.low, across.high)};
  d.SortKeypoints();
  d.UpdateBoundingBox();
  return d;
}

// Two-dimensional parts of the look that together span `thin` from end to
// end, with no one-dimensional sighting on it above the best of them: one
// detection over the parts and the thin one (a rectangle along the thin
// one's axes), scored as the best part. None otherwise.
std::optional<Detection> PartsInARow(const Detection& thin, const std::vector<Detection>& look,
                                     float clear_logit) {
  const Detection* best_part = nullptr;
  float best_one = -std::numeric_limits<float>::infinity();
  std::vector<const Detection*> parts;
  for (const Detection& d : look) {
    if (d.barcode_type == Detection::ONE_D) {
      if (OnEachOther(d, thin)) best_one = std::max(best_one, d.raw_score);
    } else if (d.raw_score >= clear_logit && Inside(Centre(d.keypoints), thin.keypoints.data())) {
      parts.push_back(&d);
      if (best_part == nullptr || d.raw_score > best_part->raw_score) best_part = &d;
    }
  }
  if (parts.size() < kMinParts || !(best_part->raw_score > best_one)) return std::nullopt;
  const Axes axes = AxesOf(thin);
  Extent thin_along;
  thin_along.Add(thin.keypoints, axes.centre, axes.along);
  Extent parts_along;
  for (const Detection* part : parts) parts_along.Add(part->keypoints, axes.centre, axes.along);
  const float covered = std::min(parts_along.high, thin_along.high) -
                        std::max(parts_along.low, thin_along.low);
  if (!(covered >= kMinPartsSpan * (thin_along.high - thin_along.low))) return std::nullopt;
  // The parts may reach past an end the thin detection cut short.
  Extent along = thin_along;
  Extent across;
  across.Add(thin.keypoints, axes.centre, axes.across);
  for (const Detection* part : parts) {
    along.Add(part->keypoints, axes.centre, axes.along);
    across.Add(part->keypoints, axes.centre, axes.across);
  }
  return AlongAxes(*best_part, axes, along, across);
}

// Whether `d` is a clear two-dimensional part of `thin`: scoring at least
// `clear_logit`, its centre inside `thin`.
bool ClearPart(const Detection& d, const Detection& thin, float clear_logit) {
  return d.barcode_type != Detection::ONE_D && d.raw_score >= clear_logit &&
         Inside(Centre(d.keypoints), thin.keypoints.data());
}

}  // namespace

bool SeesAPart(const Detection& thin, const std::vector<Detection>& seen, float clear_logit) {
  return std::any_of(seen.begin(), seen.end(), [&](const Detection& d) {
    return ClearPart(d, thin, clear_logit);
  });
}

std::optional<Detection> UnseenStretch(const Detection& thin, const std::vector<Detection>& seen,
                                       float clear_logit) {
  const Axes axes = AxesOf(thin);
  Extent parts_along;
  for (const Detection& d : seen) {
    if (ClearPart(d, thin, clear_logit)) parts_along.Add(d.keypoints, axes.centre, axes.along);
  }
  if (!(parts_along.high >= parts_along.low)) return std::nullopt;
  Extent thin_along;
  thin_along.Add(thin.keypoints, axes.centre, axes.along);
  const float below = parts_along.low - thin_along.low;
  const float above = thin_along.high - parts_along.high;
  if (!(std::max(below, above) > (1 - kMinPartsSpan) * (thin_along.high - thin_along.low))) {
    return std::nullopt;
  }
  Extent unseen = thin_along;
  if (below >= above) {
    unseen.high = parts_along.low;
  } else {
    unseen.low = parts_along.high;
  }
  Extent across;
  across.Add(thin.keypoints, axes.centre, axes.across);
  return AlongAxes(thin, axes, unseen, across);
}

std::optional<Detection> ReadingWithTheRest(const Detection& thin,
                                            const std::vector<Detection>& look,
                                            const std::vector<Detection>& rest,
                                            float clear_logit) {
  std::vector<Detection> parts = rest;
  for (const Detection& d : look) {
    if (ClearPart(d, thin, clear_logit)) parts.push_back(d);
  }
  return PartsInARow(thin, parts, clear_logit);
}

std::optional<CloserLook> CloserLookAt(const Detection& detection, int width, int height,
                                       float base_scale) {
  if (detection.barcode_type != Detection::ONE_D || !(base_scale > 0)) return std::nullopt;
  const float across = std::min(detection.Width(), detection.Height());
  // An image smaller than the input is enlarged by the base pass, but its
  // symbol shows no more detail than its own pixels hold: it is as coarsely
  // seen as a symbol that thin at the input, so thinness and the look's gain
  // count from the image's own scale there. The look may then run below the
  // base scale, on a crop around the symbol rather than on the whole image.
  const float resolution = std::min(base_scale, 1.0f);
  const float across_at_input = across * resolution;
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
  CloserLook look{{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                   static_cast<int>(y1 - y0)},
                  0};
  // The same margin around the detection along its own axes, the long one
  // pointing rightwards so that the crop is turned the least way upright.
  Axes axes = AxesOf(detection);
  if (axes.along.x < 0 || (axes.along.x == 0 && axes.along.y < 0)) {
    axes.along = {-axes.along.x, -axes.along.y};
    axes.across = {-axes.across.x, -axes.across.y};
  }
  Extent along;
  along.Add(detection.keypoints, axes.centre, axes.along);
  Extent across_extent;
  across_extent.Add(detection.keypoints, axes.centre, axes.across);
  const float turned_width = std::ceil(along.high - along.low + 2 * margin);
  const float turned_height = std::ceil(across_extent.high - across_extent.low + 2 * margin);
  const float gain = std::clamp(kLookAcross / across_at_input, kMinLookGain, kMaxLookGain);
  const auto scale_over = [&](float area) {
    return std::min(gain * resolution, std::sqrt(kMaxLookPixels / area));
  };
  const float box_area = (x1 - x0) * (y1 - y0);
  const float turned_area = turned_width * turned_height;
  if (box_area >= kMinUprightExcess * turned_area ||
      (box_area > turned_area && !(scale_over(box_area) >= kMinLookGain * resolution))) {
    const float u0 = along.low - margin;
    const float v0 = across_extent.low - margin;
    look.region = {0, 0, static_cast<int>(turned_width), static_cast<int>(turned_height)};
    look.upright_to_image =
        AffineMatrix{axes.along.x, axes.across.x,
                     axes.centre.x + u0 * axes.along.x + v0 * axes.across.x,
                     axes.along.y, axes.across.y,
                     axes.centre.y + u0 * axes.along.y + v0 * axes.across.y};
  }
  look.scale = scale_over(static_cast<float>(look.region.width) *
                          static_cast<float>(look.region.height));
  if (!(look.scale >= kMinLookGain * resolution)) return std::nullopt;
  return look;
}

Detection OnImage(const Detection& detection, const AffineMatrix& upright_to_image) {
  const AffineMatrix& m = upright_to_image;
  Detection mapped = detection;
  for (Point& p : mapped.keypoints) {
    p = Point{m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
  }
  mapped.SortKeypoints();
  mapped.UpdateBoundingBox();
  return mapped;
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
    return PartsInARow(thin, look, clear_logit);
  }
  return *best_two;
}

}  // namespace pelindor::deep_learning
