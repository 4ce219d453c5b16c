// Where a detection pass over part of an image looks: square tiles of the
// image around a few spots, and the way back from a tile's detections to
// the image's pixels.
//
// A small symbol in a large frame covers a few pixels of the model's input
// when the whole frame is scaled to it. A pass at a finer scale over the
// whole frame costs as much as several passes at the input's own size; one
// tile of that size around each place where the coarse pass saw something
// faint costs one pass each.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_TILES_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_TILES_H_

#include <cstddef>
#include <vector>

#include "absl/types/span.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"

namespace pelindor::deep_learning {

// A rectangle of image pixels: columns x .. x + width - 1, rows y .. y +
// height - 1.
struct TileRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const TileRect&) const = default;
};

// Up to `max_tiles` tiles of side x side pixels inside a width x height
// image, one centred on each of `centres` in order (moved inward where it
// would cross the image's border; cut to the image where the image is
// smaller than a side). A centre that already lies well inside an earlier
// tile (at least a quarter side from each of its borders that is not the
// image's border) gets no tile of its own. Centres that are not finite get
// none either. Empty for an empty image or a side below 1.
std::vector<TileRect> TilesAround(int width, int height, int side,
                                  absl::Span<const Point> centres, size_t max_tiles);

// Moves the boxes and keypoints of `detections` by (dx, dy): from the pixels
// of a tile to those of the image it was cut from.
void ShiftDetections(float dx, float dy, std::vector<Detection>* detections);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_DETECTION_TILES_H_
