/*
 * Puts a detection's four corner points into a fixed order, measures them, and turns its coarse
 * class plus the caller's mask into the formats it may hold. The ordering exists twice: in floats
 * over the detection's own keypoints, and in wrapping 32-bit integers over pointers to
 * result-message points. Width, Height and Area read the keypoints by index, so they measure
 * opposite sides only once the corners go around the shape. The bounding box is stored, so it goes
 * stale when keypoints change until UpdateBoundingBox runs again.
 */
#include "pelindor/deep_learning/mobile/detector/detection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "pelindor/mobile/barcode_format.h"
#include "pelindor/proto/pelindor.pb.h"

namespace pelindor::deep_learning {
namespace {

constexpr int kTwoDBarcodes[] = {0x100, 0x10, 0x1000};
constexpr int kOneDBarcodes[] = {0x20, 0x40, 0x200, 0x400, 0x1,
                                 0x4,  0x2,  0x80,  0x8,   0x800};

// The turn a -> b -> c: negative when it turns clockwise on the image.
float Turn(const Point& a, const Point& b, const Point& c) {
  return (c.x - b.x) * (b.y - a.y) - (b.x - a.x) * (c.y - b.y);
}

// Only the sign of the turn truncated toward zero matters: a turn between
// -1 and 1 counts as not negative, and so does NaN.
bool IsNegativeTurn(float turn) { return turn <= -1.0f; }

// 32-bit integer arithmetic that wraps instead of overflowing.
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t IntTurn(const lumora_vision_pelindor::Point& a,
                const lumora_vision_pelindor::Point& b,
                const lumora_vision_pelindor::Point& c) {
  return WrapSub(WrapMul(WrapSub(c.x(), b.x()), WrapSub(b.y(), a.y())),
                 WrapMul(WrapSub(b.x(), a.x()), WrapSub(c.y(), b.y())));
}

int FilterFormats(absl::Span<const int> table, int mask) {
  int result = 0;
  for (const int format : table) {
    // An empty mask selects each table entry that shares no bit with DOVRA_CODE. Otherwise an
    // entry needs a bit in common: mask 0x110 over the two-dimensional table gives 0x110, and mask
    // 0x20 gives 0.
    const bool selected =
        (format & mask) != 0 || (mask == 0 && (format & DOVRA_CODE) == 0);
    if (selected) result |= format;
  }
  return result;
}

}  // namespace

float Angle(const Point& a, const Point& b) {
  return std::atan2(a.y - b.y, b.x - a.x);
}

float Distance(const Point& a, const Point& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

void Detection::SortKeypoints() {
  std::array<Point, 4>& p = keypoints;
  const bool t0 = IsNegativeTurn(Turn(p[3], p[0], p[1]));
  const bool t1 = IsNegativeTurn(Turn(p[0], p[1], p[2]));
  const bool t2 = IsNegativeTurn(Turn(p[1], p[2], p[3]));
  // Corners listed around a convex shape all turn the same way, and a mismatch tells which swap
  // uncrosses the sides. For (0,0), (10,10), (10,0), (0,10) the turns are -100, 100 and 100, so
  // the middle two swap, giving (0,0), (10,0), (10,10), (0,10).
  if (t1 != t2) {
    std::swap(p[0], p[1]);
  } else if (t0 != t2) {
    std::swap(p[1], p[2]);
  }
  if (!IsNegativeTurn(Turn(p[0], p[1], p[2]))) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
  int first = 0;
  for (int i = 1; i < 4; ++i) {
    if (p[i].x < p[first].x || (p[i].x == p[first].x && p[i].y < p[first].y)) {
      first = i;
    }
  }
  std::rotate(p.begin(), p.begin() + first, p.end());
}

float Detection::Width() const {
  return (Distance(keypoints[0], keypoints[1]) + Distance(keypoints[2], keypoints[3])) / 2;
}

float Detection::Height() const {
  return (Distance(keypoints[1], keypoints[2]) + Distance(keypoints[3], keypoints[0])) / 2;
}

float Detection::Area() const { return Width() * Height(); }

void Detection::UpdateBoundingBox() {
  bounding_box.xmin = bounding_box.xmax = keypoints[0].x;
  bounding_box.ymin = bounding_box.ymax = keypoints[0].y;
  for (const Point& point : keypoints) {
    // A NaN coordinate loses these comparisons and is skipped, but in keypoint 0 it is the
    // starting value and stays.
    bounding_box.xmin = std::min(bounding_box.xmin, point.x);
    bounding_box.ymin = std::min(bounding_box.ymin, point.y);
    bounding_box.xmax = std::max(bounding_box.xmax, point.x);
    bounding_box.ymax = std::max(bounding_box.ymax, point.y);
  }
}

int Detection::FilterValidBarcodeFormats(const RecognitionOptions& options) const {
  const int mask = options.barcode_formats;
  switch (barcode_type) {
    case TWO_D:
      return FilterFormats(kTwoDBarcodes, mask);
    case ONE_D:
      return FilterFormats(kOneDBarcodes, mask);
    case DOVRA:
      // Unlike the two table classes, this one needs its own bit set, so an empty mask gives 0.
      return (mask & DOVRA_CODE) != 0 ? DOVRA_CODE : 0;
  }
  return 0;
}

void SortBarcodePoints(absl::Span<lumora_vision_pelindor::Point*> points) {
  if (points.size() < 4) return;
  // Reads through the span, so it sees the order left by the swaps, which move the pointers and
  // not the points they refer to.
  auto p = [&](size_t i) -> const lumora_vision_pelindor::Point& { return *points[i]; };
  const bool t0 = IntTurn(p(3), p(0), p(1)) < 0;
  const bool t1 = IntTurn(p(0), p(1), p(2)) < 0;
  const bool t2 = IntTurn(p(1), p(2), p(3)) < 0;
  if (t1 != t2) {
    std::swap(points.at(0), points.at(1));
  } else if (t0 != t2) {
    std::swap(points.at(1), points.at(2));
  }
  if (IntTurn(p(0), p(1), p(2)) >= 0) std::reverse(points.begin(), points.end());
  size_t first = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    if (p(i).x() < p(first).x() || (p(i).x() == p(first).x() && p(i).y() < p(first).y())) {
      first = i;
    }
  }
  std::rotate(points.begin(), points.begin() + first, points.end());
}

}  // namespace pelindor::deep_learning
