#include "pelindor/mobile/barcode.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/logging.h"

namespace pelindor {
namespace {

// Minimum x, maximum x, minimum y, maximum y of the corners, each coordinate
// truncated toward zero (saturating, NaN as 0).
std::vector<int32_t> GetBarcodeBounds(const Barcode& barcode) {
  CHECK_EQ(barcode.corner_point.size(), 4u);
  std::vector<int32_t> bounds = {barcode.corner_point[0].GetIntX(),
                                 barcode.corner_point[0].GetIntX(),
                                 barcode.corner_point[0].GetIntY(),
                                 barcode.corner_point[0].GetIntY()};
  for (const Point& corner : barcode.corner_point) {
    bounds[0] = std::min(bounds[0], corner.GetIntX());
    bounds[1] = std::max(bounds[1], corner.GetIntX());
    bounds[2] = std::min(bounds[2], corner.GetIntY());
    bounds[3] = std::max(bounds[3], corner.GetIntY());
  }
  return bounds;
}

// Differences are taken in float: int32 bounds far apart would overflow.
float Extent(int32_t low, int32_t high) {
  return std::max(0.0f, static_cast<float>(high) - static_cast<float>(low));
}

float ComputeArea(const Barcode& barcode) {
  std::vector<int32_t> bounds = GetBarcodeBounds(barcode);
  return Extent(bounds[0], bounds[1]) * Extent(bounds[2], bounds[3]);
}

bool ComparePoints(const Point& a, const Point& b) { return a.x < b.x; }

}  // namespace

bool TransformBarcode(const PerspectiveTransform& transform, Barcode* barcode) {
  CHECK_EQ(barcode->corner_point.size(), 4u);
  const auto& m = transform.m();
  for (Point& corner : barcode->corner_point) {
    const float x = corner.x;
    const float y = corner.y;
    const float w = m[6] * x + m[7] * y + m[8];
    if (w == 0) return false;
    const Point mapped((m[0] * x + m[1] * y + m[2]) / w,
                       (m[3] * x + m[4] * y + m[5]) / w);
    // A corner without a finite image has no place in the input image, and
    // NaN coordinates would break the ordering below.
    if (!std::isfinite(mapped.x) || !std::isfinite(mapped.y)) return false;
    corner = mapped;
  }
  std::vector<Point> sorted = barcode->corner_point;
  std::stable_sort(sorted.begin(), sorted.end(), ComparePoints);
  // In image coordinates (y down): top-left, top-right, bottom-right,
  // bottom-left. Ties in y go to the point that sorted first.
  const bool left_in_order = sorted[1].y >= sorted[0].y;
  const bool right_in_order = sorted[3].y >= sorted[2].y;
  barcode->corner_point = {
      left_in_order ? sorted[0] : sorted[1],
      right_in_order ? sorted[2] : sorted[3],
      right_in_order ? sorted[3] : sorted[2],
      left_in_order ? sorted[1] : sorted[0],
  };
  return true;
}

bool AppendTransformedBarcodes(const PerspectiveTransform& transform,
                               std::vector<Barcode>& list, std::vector<Barcode>* barcodes) {
  bool appended = false;
  for (Barcode& barcode : list) {
    if (TransformBarcode(transform, &barcode)) {
      barcodes->push_back(std::move(barcode));
      appended = true;
    }
  }
  return appended;
}

void RemoveDuplicateBarcodes(std::vector<Barcode>* barcodes) {
  if (barcodes->size() < 2) return;
  std::vector<bool> kept(barcodes->size(), true);
  for (size_t b = 0; b < barcodes->size(); ++b) {
    if (!kept[b]) continue;
    const Barcode& first = (*barcodes)[b];
    for (size_t i = b + 1; i < barcodes->size(); ++i) {
      if (!kept[i]) continue;
      const Barcode& second = (*barcodes)[i];
      if (first.raw_value != second.raw_value) continue;
      float area1 = ComputeArea(first);
      float area2 = ComputeArea(second);
      if (!(area1 > 0 && area2 > 0)) continue;
      std::vector<int32_t> bounds1 = GetBarcodeBounds(first);
      std::vector<int32_t> bounds2 = GetBarcodeBounds(second);
      CHECK_EQ(bounds1.size(), 4u);
      CHECK_EQ(bounds2.size(), 4u);
      float intersection = Extent(std::max(bounds1[0], bounds2[0]),
                                  std::min(bounds1[1], bounds2[1])) *
                           Extent(std::max(bounds1[2], bounds2[2]),
                                  std::min(bounds1[3], bounds2[3]));
      float overlap = intersection / (area1 + area2 - intersection);
      if (!(overlap > 0)) continue;
      // A record that loses here still removes later, smaller duplicates of
      // itself in the rest of this pass.
      if (area2 >= area1) {
        kept[b] = false;
      } else {
        kept[i] = false;
      }
    }
  }
  std::vector<Barcode> survivors;
  for (size_t i = 0; i < barcodes->size(); ++i) {
    if (kept[i]) survivors.push_back((*barcodes)[i]);
  }
  barcodes->clear();
  for (const Barcode& barcode : survivors) barcodes->push_back(barcode);
}

}  // namespace pelindor
