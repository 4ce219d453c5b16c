// Reads the module grid of a two-dimensional symbol from a binary image.
#ifndef PELINDOR_MOBILE_COMMON_GRID_SAMPLER_H_
#define PELINDOR_MOBILE_COMMON_GRID_SAMPLER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

// Transforms from module coordinates to image coordinates: local transforms,
// each valid in a rectangle of modules, and a default one for the rest.
class TransformGrid {
 public:
  struct BoundedTransform {
    // The half-open module rectangle [x_min, x_max) × [y_min, y_max).
    int x_min;
    int y_min;
    int x_max;
    int y_max;
    PerspectiveTransform transform;
  };

  // `default_transform` is owned by the caller and must outlive the grid.
  explicit TransformGrid(const PerspectiveTransform* default_transform)
      : default_transform_(default_transform) {}

  void AddTransform(int x_min, int y_min, int x_max, int y_max,
                    const PerspectiveTransform& transform);
  // Orders the local transforms by ascending area, so that the smallest
  // rectangle containing a module is found first.
  void SortTransforms();

  // The first local transform whose rectangle contains (x, y), else the
  // default transform.
  const PerspectiveTransform& TransformAt(float x, float y) const;

  const std::vector<BoundedTransform>& transforms() const { return transforms_; }
  const PerspectiveTransform* default_transform() const { return default_transform_; }

 private:
  std::vector<BoundedTransform> transforms_;
  const PerspectiveTransform* default_transform_;
};

class GridSampler {
 public:
  // Samples width × height modules (row-major, 1 black, 0 white) through
  // `transform`, which maps module coordinates into the image.
  static bool SampleGrid(const BwImage& image, int width, int height,
                         const PerspectiveTransform& transform,
                         std::vector<uint8_t>* sampling);
  // The same through a grid of local transforms. False for an empty grid or
  // when a module centre has no image (w = 0); modules whose centres fall
  // outside the image are white.
  static bool SampleGrid(const BwImage& image, int width, int height,
                         const TransformGrid& grid,
                         std::vector<uint8_t>* sampling);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_GRID_SAMPLER_H_
