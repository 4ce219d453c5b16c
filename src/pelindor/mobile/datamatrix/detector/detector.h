// Finds the outline of one Data Matrix symbol near the image centre: its
// four corners, with the corner where the solid finder edges meet, and the
// number of module columns and rows.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DETECTOR_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DETECTOR_H_

#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace datamatrix {

struct DetectorResult {
  // Modules along the top edge (the symbol width).
  int columns = 0;
  // Modules along the right edge (the symbol height).
  int rows = 0;
  // Corners in image coordinates: bottom-right, bottom-left, top-left,
  // top-right of the symbol itself (finder edges left and bottom), so the
  // bottom-left one is where the solid edges meet.
  std::vector<Point> points;
};

class Detector {
 public:
  static bool Detect(const BwImage& image, DetectorResult* result);
};

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DETECTOR_H_
