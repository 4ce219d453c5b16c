/*
 * Thins out overlapping detections by walking them from best to worst score and dropping each one
 * that overlaps a detection already kept. The plain walk is also run once per family, with the two
 * results merged. Two helpers then compare the kept list with the candidates it came from: one
 * puts back a larger detection around a kept part, the other collects what only the other family
 * pushed out. Those helpers recognise a detection by score, class and bounding box, so the boxes
 * must be up to date before they are called.
 */
#include "pelindor/deep_learning/mobile/detector/detection_nms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "pelindor/deep_learning/mobile/detector/detection_overlap.h"

namespace pelindor::deep_learning {
namespace {

// NaN orders last, so the ordering stays a strict weak one.
float OrderKey(float value) {
  return std::isnan(value) ? -std::numeric_limits<float>::infinity() : value;
}

// What share of `inner`'s area lies inside `outer`, from their overlap and
// areas (intersection = overlap x union).
float EnclosedShare(const Detection& inner, const Detection& outer) {
  const float overlap = DetectionOverlap(inner, outer);
  const float inner_area = inner.Area();
  const float outer_area = outer.Area();
  // Written as negated comparisons so that NaN is turned away along with zero. An infinite outer
  // area would make the formula below meaningless.
  if (!(overlap > 0) || !(inner_area > 0) || !std::isfinite(outer_area)) return 0;
  // The two areas add up to union + intersection, which is union x (1 + overlap). A 100x50 part
  // inside a 100x100 whole has overlap 0.5, so the intersection is 0.5 x 15000 / 1.5 = 5000, the
  // full area of the part.
  const float intersection = overlap * (inner_area + outer_area) / (1 + overlap);
  return intersection / inner_area;
}

// A cheap first test before the polygon arithmetic: `outer`'s box holds the
// centre of `inner`'s.
bool BoxHoldsCentre(const Detection& outer, const Detection& inner) {
  const float x = (inner.bounding_box.xmin + inner.bounding_box.xmax) / 2;
  const float y = (inner.bounding_box.ymin + inner.bounding_box.ymax) / 2;
  return x >= outer.bounding_box.xmin && x <= outer.bounding_box.xmax &&
         y >= outer.bounding_box.ymin && y <= outer.bounding_box.ymax;
}

bool SameDetection(const Detection& a, const Detection& b) {
  return a.raw_score == b.raw_score && a.barcode_type == b.barcode_type &&
         a.bounding_box.xmin == b.bounding_box.xmin && a.bounding_box.ymin == b.bounding_box.ymin &&
         a.bounding_box.xmax == b.bounding_box.xmax && a.bounding_box.ymax == b.bounding_box.ymax;
}

bool OneDimensional(const Detection& d) { return d.barcode_type == Detection::ONE_D; }

// A candidate encloses a kept detection when it holds this share of it...
constexpr float kEnclosedShare = 0.8f;
// ...and is at least this many times its area.
constexpr float kEnclosingAreaRatio = 1.5f;

}  // namespace

void AddEnclosingDetections(const DetectorResult& candidates, DetectorResult* kept) {
  std::vector<Detection> out;
  out.reserve(kept->detections.size() * 2);
  for (const Detection& part : kept->detections) {
    const Detection* best = nullptr;
    for (const Detection& candidate : candidates.detections) {
      // The polygon overlap is the costly test and comes last. On equal scores the earlier
      // candidate stays, and the negated area test also rejects a NaN area.
      if (candidate.barcode_type != part.barcode_type ||
          !(candidate.Area() >= kEnclosingAreaRatio * part.Area()) ||
          (best != nullptr && !(candidate.raw_score > best->raw_score)) ||
          !BoxHoldsCentre(candidate, part) || EnclosedShare(part, candidate) < kEnclosedShare) {
        continue;
      }
      best = &candidate;
    }
    // One whole can enclose several kept parts. Looking in `out` as well as in the kept list makes
    // it appear once, before the first of them.
    const bool new_whole =
        best != nullptr &&
        std::none_of(kept->detections.begin(), kept->detections.end(),
                     [&](const Detection& d) { return SameDetection(d, *best); }) &&
        std::none_of(out.begin(), out.end(),
                     [&](const Detection& d) { return SameDetection(d, *best); });
    if (new_whole) out.push_back(*best);
    out.push_back(part);
  }
  // Replaced only after the loop, which still reads the old list. The new one may be longer than
  // the suppression limit and is no longer ordered by score.
  kept->detections = std::move(out);
}

absl::Status PerformNmsWithinFamilies(const DetectorResult& detections,
                                      const NmsSettings& settings, DetectorResult* result) {
  std::vector<Detection> merged;
  for (const bool oned : {true, false}) {
    DetectorResult family;
    for (const Detection& detection : detections.detections) {
      if (OneDimensional(detection) == oned) family.detections.push_back(detection);
    }
    DetectorResult kept;
    if (absl::Status status = PerformNms(family, settings, false, false, &kept); !status.ok()) {
      return status;
    }
    merged.insert(merged.end(), kept.detections.begin(), kept.detections.end());
  }
  std::stable_sort(merged.begin(), merged.end(), [](const Detection& a, const Detection& b) {
    return OrderKey(a.raw_score) > OrderKey(b.raw_score);
  });
  // Each family was allowed the full limit, so the merged list can hold up to twice as many. With
  // a limit of 0 each family still yields its first detection, and this cut then empties the list.
  if (merged.size() > settings.max_detections) merged.resize(settings.max_detections);
  result->detections = std::move(merged);
  return absl::OkStatus();
}

std::vector<Detection> SuppressedAcrossFamilies(const DetectorResult& candidates,
                                                const DetectorResult& kept,
                                                float overlap_threshold) {
  std::vector<Detection> removed;
  for (const Detection& candidate : candidates.detections) {
    bool by_other = false;
    bool by_own = false;
    for (const Detection& previous : kept.detections) {
      if (SameDetection(candidate, previous)) {
        by_own = true;
        break;
      }
      if (!OverlapReaches(candidate, previous, overlap_threshold)) continue;
      if (OneDimensional(candidate) == OneDimensional(previous)) {
        by_own = true;
        break;
      }
      // No break here: a later kept detection of the candidate's own family would still rule it
      // out. A candidate that overlaps nothing kept, such as one cut by the limit, is not reported
      // either.
      by_other = true;
    }
    if (by_other && !by_own) removed.push_back(candidate);
  }
  return removed;
}

absl::Status PerformNms(const DetectorResult& detections,
                        const NmsSettings& settings, bool area_score_override,
                        bool sorting_break_tie_with_area_score,
                        DetectorResult* result) {
  // Cleared before the input is read, so `result` must not be the same object as `detections`.
  result->detections.clear();
  const std::vector<Detection>& input = detections.detections;
  std::vector<int> order(input.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int lhs, int rhs) {
    const Detection& a = input[lhs];
    const Detection& b = input[rhs];
    const float score_a = OrderKey(a.raw_score);
    const float score_b = OrderKey(b.raw_score);
    if (sorting_break_tie_with_area_score && score_a == score_b) {
      return OrderKey(a.Area()) > OrderKey(b.Area());
    }
    return score_a > score_b;
  });
  std::vector<Detection>& kept = result->detections;
  for (const int index : order) {
    const Detection& candidate = input[index];
    bool suppressed = false;
    for (Detection& previous : kept) {
      if (OverlapReaches(candidate, previous, settings.nms_overlap_threshold)) {
        if (area_score_override && candidate.Area() > previous.Area()) {
          // The larger one takes over the slot, so the list may stop being ordered by score. It is
          // not compared with the kept detections after this one.
          previous = candidate;
        }
        suppressed = true;
        break;
      }
    }
    if (!suppressed) kept.push_back(candidate);
    // Checked after the insertion, which is why a limit of 0 still yields one detection. Reaching
    // the limit also ends area replacement.
    if (kept.size() >= settings.max_detections) break;
  }
  return absl::OkStatus();
}

absl::Status PerformNms(const DetectorResult& detections,
                        const BarcodeDetectorClientOptions& options,
                        bool area_score_override,
                        bool sorting_break_tie_with_area_score,
                        DetectorResult* result) {
  const NmsSettings settings{options.max_detections(), options.nms_overlap_threshold()};
  return PerformNms(detections, settings, area_score_override,
                    sorting_break_tie_with_area_score, result);
}

}  // namespace pelindor::deep_learning
