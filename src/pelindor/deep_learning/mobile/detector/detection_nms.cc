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

}  // namespace

absl::Status PerformNms(const DetectorResult& detections,
                        const NmsSettings& settings, bool area_score_override,
                        bool sorting_break_tie_with_area_score,
                        DetectorResult* result) {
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
          previous = candidate;
        }
        suppressed = true;
        break;
      }
    }
    if (!suppressed) kept.push_back(candidate);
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
