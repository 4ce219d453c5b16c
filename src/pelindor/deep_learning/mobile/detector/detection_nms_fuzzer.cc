// Suppression over detections whose keypoints and scores come straight from
// the input bytes: degenerate, self-intersecting, huge and non-finite
// quadrilaterals must neither end the process nor break the ordering.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/deep_learning/mobile/detector/detection_nms.h"

namespace {

// Keypoints (8 floats), raw score (1 float), sorting flag (1 byte).
constexpr size_t kRecordSize = 9 * sizeof(float) + 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  pelindor::deep_learning::NmsSettings settings;
  settings.max_detections = data[0] % 12;
  const bool area_override = (data[1] & 1) != 0;
  const bool tie_break = (data[1] & 2) != 0;
  data += 2;
  size -= 2;
  pelindor::deep_learning::DetectorResult detections;
  for (; size >= kRecordSize && detections.detections.size() < 32;
       data += kRecordSize, size -= kRecordSize) {
    float values[9];
    std::memcpy(values, data, sizeof(values));
    pelindor::deep_learning::Detection detection;
    for (int i = 0; i < 4; ++i) detection.keypoints[i] = {values[2 * i], values[2 * i + 1]};
    detection.raw_score = values[8];
    if ((data[kRecordSize - 1] & 1) != 0) detection.SortKeypoints();
    detections.detections.push_back(detection);
  }
  pelindor::deep_learning::DetectorResult result;
  (void)pelindor::deep_learning::PerformNms(detections, settings, area_override, tie_break,
                                            &result);
  return 0;
}
