#include "pelindor/deep_learning/mobile/detector/detection_tiles.h"

#include <algorithm>
#include <cmath>

namespace pelindor::deep_learning {
namespace {

// The first pixel of a span of `length` pixels centred on `centre`, moved
// inward so that it stays within [0, size).
int SpanStart(float centre, int length, int size) {
  const float start = std::floor(centre - static_cast<float>(length) / 2);
  return static_cast<int>(
      std::clamp(start, 0.0f, static_cast<float>(size - length)));
}

// Whether `c` lies at least `inset` inside the span [start, start + length)
// on a side where the span does not end at the image's border.
bool WellInside(float c, int start, int length, int size, float inset) {
  const int end = start + length;
  if (c < static_cast<float>(start) || c >= static_cast<float>(end)) return false;
  const bool low_ok = start == 0 || c - static_cast<float>(start) >= inset;
  const bool high_ok = end == size || static_cast<float>(end) - c >= inset;
  return low_ok && high_ok;
}

}  // namespace

std::vector<TileRect> TilesAround(int width, int height, int side,
                                  absl::Span<const Point> centres, size_t max_tiles) {
  std::vector<TileRect> tiles;
  if (width < 1 || height < 1 || side < 1) return tiles;
  const int tile_width = std::min(side, width);
  const int tile_height = std::min(side, height);
  const float inset = static_cast<float>(side) / 4;
  for (const Point& centre : centres) {
    if (tiles.size() >= max_tiles) break;
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) continue;
    const bool covered = std::any_of(tiles.begin(), tiles.end(), [&](const TileRect& tile) {
      return WellInside(centre.x, tile.x, tile.width, width, inset) &&
             WellInside(centre.y, tile.y, tile.height, height, inset);
    });
    if (covered) continue;
    tiles.push_back({SpanStart(centre.x, tile_width, width),
                     SpanStart(centre.y, tile_height, height), tile_width, tile_height});
  }
  return tiles;
}

void ShiftDetections(float dx, float dy, std::vector<Detection>* detections) {
  for (Detection& detection : *detections) {
    detection.bounding_box.xmin += dx;
    detection.bounding_box.xmax += dx;
    detection.bounding_box.ymin += dy;
    detection.bounding_box.ymax += dy;
    for (Point& keypoint : detection.keypoints) {
      keypoint.x += dx;
      keypoint.y += dy;
    }
  }
}

}  // namespace pelindor::deep_learning
