// Reduction of a list of detections to a short list of non-overlapping ones.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_NMS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_NMS_H_

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"

namespace pelindor::deep_learning {

struct NmsSettings {
  // Detections kept; the walk stops once the result holds this many (the
  // first candidate is kept even when it is 0).
  uint32_t max_detections = 10;
  // Overlap (intersection over union of the keypoint quadrilaterals) at or
  // above which a candidate is suppressed.
  float nms_overlap_threshold = 0.05f;
};

// Clears `result` and fills it with the best-scored detections that overlap
// no better one. With `area_score_override` a larger overlapping candidate
// replaces the kept one in place; with `sorting_break_tie_with_area_score`
// equal scores are ordered by area, largest first. Always succeeds.
absl::Status PerformNms(const DetectorResult& detections,
                        const NmsSettings& settings, bool area_score_override,
                        bool sorting_break_tie_with_area_score,
                        DetectorResult* result);

// The same with the settings of the detector client's options.
absl::Status PerformNms(const DetectorResult& detections,
                        const BarcodeDetectorClientOptions& options,
                        bool area_score_override,
                        bool sorting_break_tie_with_area_score,
                        DetectorResult* result);

// PerformNms within the one-dimensional family and within the other
// classes apart, the two results merged best first and cut to
// max_detections: a candidate is suppressed only by a better one of its own
// family.
absl::Status PerformNmsWithinFamilies(const DetectorResult& detections,
                                      const NmsSettings& settings, DetectorResult* result);

// For each kept detection, the best-scored candidate of its class that
// encloses it (holds at least 80 % of it and is at least 1.5 times its
// area), inserted just before it, when the candidate is not kept already.
// A large symbol seen at a fine scale is covered by several anchors that
// each see a part of it, and a part may outscore the anchor that covers it
// all, so suppression keeps the part; the readers need the whole. `kept`
// is the suppressed form of `candidates`.
void AddEnclosingDetections(const DetectorResult& candidates, DetectorResult* kept);

// The candidates suppression removed only for overlapping a kept detection
// of the other family (one-dimensional against two-dimensional or the
// third class): each overlaps such a kept detection and none of its own
// family. Two symbols side by side whose boxes touch are then seen as one
// detection of one family; the other symbol's own detection is the only
// sighting of it, so it is worth a place among the faint sightings. `kept`
// is the suppressed form of `candidates` with `overlap_threshold`.
std::vector<Detection> SuppressedAcrossFamilies(const DetectorResult& candidates,
                                                const DetectorResult& kept,
                                                float overlap_threshold);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_NMS_H_
