// Maps the DOVRA_CODE module layout into the image through the finder
// patterns of a triple and samples its metadata and payload modules.
#ifndef PELINDOR_MOBILE_DOVRACODE_DETECTOR_DETECTOR_H_
#define PELINDOR_MOBILE_DOVRACODE_DETECTOR_DETECTOR_H_

#include <vector>

#include "absl/types/span.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/dovracode/modules.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/qrcode/detector/alignment_pattern_detector.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern.h"

namespace pelindor {
namespace dovracode {

struct DetectorResult {
  std::vector<bool> metadata;  // 24 samples.
  std::vector<bool> payload;   // 280 samples.
  // The images of the four finder locations, in table order.
  std::vector<Point> points;
};

using AlignedPattern = qrcode::AlignedPattern;

class Detector {
 public:
  static bool Detect(const BwImage& image, qrcode::FinderPatterns* patterns,
                     DetectorResult* result);
};

// The transform from layout units to the image through the finder
// locations: the fourth point is the found pattern of `aligned` when it was
// found, else the parallelogram completion of the triple.
bool CreateTransform(absl::Span<const ModuleLocation> locations,
                     const AlignedPattern& aligned,
                     const qrcode::FinderPatterns& patterns,
                     PerspectiveTransform* transform);

// Samples `count` locations; a sample is true for a module of the symbol's
// own colour, false outside the image. False when a location has no image.
bool SampleImage(const BwImage& image, const PerspectiveTransform& transform,
                 absl::Span<const ModuleLocation> locations, int count,
                 bool dark_on_light, std::vector<bool>* sampling);

}  // namespace dovracode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DOVRACODE_DETECTOR_DETECTOR_H_
