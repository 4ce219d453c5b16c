// A module-to-image map for large symbols on bent surfaces: the transform
// through the finders plus an offset that varies smoothly over the symbol,
// fixed at every alignment pattern. A cylinder crowds the modules towards
// its sides; one perspective transform per rectangle of alignment patterns,
// 20 or more modules apart, follows that only at the rectangle's corners,
// while a smooth offset bends between them as the surface does.
#ifndef PELINDOR_MOBILE_QRCODE_DETECTOR_SMOOTH_GRID_H_
#define PELINDOR_MOBILE_QRCODE_DETECTOR_SMOOTH_GRID_H_

#include <vector>

#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/qrcode/decoder/version.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern.h"

namespace pelindor {
namespace qrcode {

class SmoothGrid {
 public:
  // Locates the alignment patterns of `version` (three or more a side)
  // outwards from the finders, each sought where its found neighbours
  // predict it; false when fewer than half of them are found, or when
  // misses outnumber finds before then.
  bool Build(const BwImage& image, const FinderPatterns& patterns,
             const Version& version);

  // The image point of module-space point (x, y); false when it has none.
  bool Map(float x, float y, Point* out) const;

  // Samples dimension x dimension module centres (row-major, 1 = black
  // pixel); false when one falls outside the image.
  bool Sample(const BwImage& image, int dimension, std::vector<uint8_t>* bits) const;

 private:
  // Weights of the knots' offsets at `at` along one axis: a cubic through
  // the knots, tangents by central differences, continued linearly past the
  // outer knots.
  void AxisWeights(float at, std::vector<float>* weights) const;

  PerspectiveTransform transform_;
  // Knot positions in modules (alignment centres), shared by both axes.
  std::vector<float> knots_;
  // Offsets from the transform, n x n, row-major.
  std::vector<Point> offsets_;
};

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DETECTOR_SMOOTH_GRID_H_
