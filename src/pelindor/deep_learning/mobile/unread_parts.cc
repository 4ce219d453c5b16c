#include "pelindor/deep_learning/mobile/unread_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pelindor::deep_learning {
namespace {

// A part shorter than this share of the shortest read span cannot hold a
// code of the size read.
constexpr float kPartOfTheRead = 0.5f;

Point Lerp(const Point& a, const Point& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

std::vector<Detection> UnreadParts(const Detection& detection, const std::vector<Barcode>& read) {
  if (read.empty()) return {};
  const std::array<Point, 4>& k = detection.keypoints;
  // The box runs along its longer pair of edges: from the edge (start0,
  // start1) to (end0, end1).
  const bool along_01 = detection.Width() >= detection.Height();
  const Point start0 = k[0];
  const Point start1 = along_01 ? k[3] : k[1];
  const Point end0 = along_01 ? k[1] : k[3];
  const Point end1 = k[2];
  const Point from = Lerp(start0, start1, 0.5f);
  const Point to = Lerp(end0, end1, 0.5f);
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float length2 = dx * dx + dy * dy;
  if (!(length2 >= 1) || !std::isfinite(length2)) return {};

  // The span of each barcode read along the box, in shares of its length.
  std::vector<std::pair<float, float>> spans;
  float shortest = std::numeric_limits<float>::max();
  for (const Barcode& barcode : read) {
    if (barcode.corner_point.size() != 4) return {};
    float t0 = std::numeric_limits<float>::max();
    float t1 = std::numeric_limits<float>::lowest();
    for (const pelindor::Point& c : barcode.corner_point) {
      const float t = ((c.x - from.x) * dx + (c.y - from.y) * dy) / length2;
      t0 = std::min(t0, t);
      t1 = std::max(t1, t);
    }
    if (!(t1 > t0)) return {};
    spans.emplace_back(t0, t1);
    shortest = std::min(shortest, t1 - t0);
  }
  std::sort(spans.begin(), spans.end());

  std::vector<Detection> parts;
  const auto add = [&](float a, float b) {
    a = std::max(a, 0.0f);
    b = std::min(b, 1.0f);
    if (!(b - a >= kPartOfTheRead * shortest)) return;
    Detection part = detection;
    const Point s0 = Lerp(start0, end0, a), s1 = Lerp(start1, end1, a);
    const Point e0 = Lerp(start0, end0, b), e1 = Lerp(start1, end1, b);
    if (along_01) {
      part.keypoints = {s0, e0, e1, s1};
    } else {
      part.keypoints = {s0, s1, e1, e0};
    }
    part.UpdateBoundingBox();
    parts.push_back(part);
  };
  // Before the first read, between reads, after the last.
  float reached = 0.0f;
  for (const auto& [t0, t1] : spans) {
    add(reached, t0);
    reached = std::max(reached, t1);
  }
  add(reached, 1.0f);
  return parts;
}

}  // namespace pelindor::deep_learning
