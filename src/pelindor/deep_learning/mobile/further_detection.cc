#include "pelindor/deep_learning/mobile/further_detection.h"

#include <algorithm>

namespace pelindor::deep_learning {

pelindor::Point Centre(const std::array<Point, 4>& corners) {
  pelindor::Point centre(0, 0);
  for (const Point& k : corners) {
    centre.x += k.x / 4;
    centre.y += k.y / 4;
  }
  return centre;
}

std::vector<const Detection*> TileSpots(const DetectorResult& base) {
  std::vector<const Detection*> spots;
  for (const Detection& detection : base.detections) spots.push_back(&detection);
  for (const Detection& detection : base.faint) spots.push_back(&detection);
  return spots;
}

std::vector<Point> TileCentres(const std::vector<const Detection*>& spots) {
  std::vector<Point> centres;
  centres.reserve(spots.size());
  for (const Detection* spot : spots) {
    const BoundingBox& box = spot->bounding_box;
    centres.push_back({(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2});
  }
  return centres;
}

std::vector<const Detection*> TileTargets(const std::vector<const Detection*>& spots,
                                          const DetectorResult& further) {
  std::vector<const Detection*> targets = spots;
  for (const Detection& detection : further.detections) targets.push_back(&detection);
  return targets;
}

bool OnSpot(const Detection& detection, const std::vector<const Detection*>& spots) {
  return std::any_of(spots.begin(), spots.end(), [&](const Detection* spot) {
    return Inside(Centre(spot->keypoints), detection.keypoints.data()) ||
           Inside(Centre(detection.keypoints), spot->keypoints.data());
  });
}

}  // namespace pelindor::deep_learning
