/*
 * Chooses where the detector looks again in an image and which new sightings count. Spots are
 * gathered from detector results, turned into tile centres and later matched against what the
 * tiles detect; a second round draws on faint sightings that no earlier tile held whole.
 * Separately, one region is cut around an unread detection. Spots are pointers into the
 * DetectorResult passed in, so it must outlive them unchanged.
 */
#include "pelindor/deep_learning/mobile/further_detection.h"

#include <algorithm>
#include <cmath>

namespace pelindor::deep_learning {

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

bool SmallEnoughForFaintTiles(const Detection& detection) {
  const BoundingBox& box = detection.bounding_box;
  return std::max(box.xmax - box.xmin, box.ymax - box.ymin) <= kMaxFaintTilesSide;
}

std::vector<const Detection*> FurtherFaintSpots(const DetectorResult& further) {
  std::vector<const Detection*> spots;
  for (const Detection& detection : further.faint) {
    // The cap counts accepted spots, so an oversized sighting takes no place. Nothing is sorted
    // here: best first holds only if `further.faint` comes in that order.
    if (spots.size() >= kMaxFurtherFaintSpots) break;
    if (SmallEnoughForFaintTiles(detection)) spots.push_back(&detection);
  }
  return spots;
}

std::vector<Point> CentresOffTiles(const std::vector<const Detection*>& spots,
                                   const std::vector<BoundingBox>& tiles) {
  std::vector<Point> centres;
  for (const Detection* spot : spots) {
    const BoundingBox& box = spot->bounding_box;
    // One tile must hold the whole box, edges included: a box from x 620 to 660 across a tile's
    // edge at 640 is not held. With no tiles, every spot gets a centre.
    const bool held = std::any_of(tiles.begin(), tiles.end(), [&](const BoundingBox& tile) {
      return box.xmin >= tile.xmin && box.xmax <= tile.xmax && box.ymin >= tile.ymin &&
             box.ymax <= tile.ymax;
    });
    if (!held) centres.push_back({(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2});
  }
  return centres;
}

bool OnSpot(const Detection& detection, const std::vector<const Detection*>& spots) {
  return std::any_of(spots.begin(), spots.end(), [&](const Detection* spot) {
    // Tested both ways, so a small quad within a large one matches whichever of them is the spot.
    return Inside(Centre(spot->keypoints), detection.keypoints.data()) ||
           Inside(Centre(detection.keypoints), spot->keypoints.data());
  });
}

std::optional<PixelRect> UnreadRegion(
    const std::vector<std::vector<const Detection*>>& passes, int width, int height) {
  if (std::max(width, height) < kMinRegionImageSide) return std::nullopt;
  const auto longer_side = [](const Detection* detection) {
    const BoundingBox& box = detection->bounding_box;
    return std::max(box.xmax - box.xmin, box.ymax - box.ymin);
  };
  const Detection* best = nullptr;
  // A coarser pass is tried only when the finer ones admitted nothing; on equal scores the earlier
  // detection stays.
  for (auto pass = passes.rbegin(); pass != passes.rend() && best == nullptr; ++pass) {
    for (const Detection* detection : *pass) {
      if (kMinRegionSide * longer_side(detection) <= kMaxRegionSide &&
          (best == nullptr || detection->score > best->score)) {
        best = detection;
      }
    }
  }
  if (best == nullptr) return std::nullopt;
  const BoundingBox& box = best->bounding_box;
  // A longer side of 200 would give 400 and is cut to 320, still 1.6 times the detection.
  const float side = std::min(kRegionSide * longer_side(best), kMaxRegionSide);
  const float centre_x = (box.xmin + box.xmax) / 2;
  const float centre_y = (box.ymin + box.ymax) / 2;
  // Cut to the image; the bounds are within it, so the casts hold.
  const auto cut = [](float v, int limit) {
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(limit)));
  };
  // Each end is clamped by itself, so a region over the edge shrinks rather than shifts: x from
  // -60 to 100 becomes 0 to 100.
  const int x0 = cut(std::floor(centre_x - side / 2), width);
  const int y0 = cut(std::floor(centre_y - side / 2), height);
  const int x1 = cut(std::ceil(centre_x + side / 2), width);
  const int y1 = cut(std::ceil(centre_y + side / 2), height);
  // A region wholly off the image has both ends clamped to the same edge.
  if (x1 - x0 < 1 || y1 - y0 < 1) return std::nullopt;
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace pelindor::deep_learning
