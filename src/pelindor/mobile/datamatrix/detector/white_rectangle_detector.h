// Grows a white rectangle from the image centre until it encloses the
// symbol, then finds the symbol's outermost black point near each corner.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_WHITE_RECTANGLE_DETECTOR_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_WHITE_RECTANGLE_DETECTOR_H_

#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace datamatrix {

class WhiteRectangleDetector {
 public:
  // Appends four corner points in image orientation: top-left, top-right,
  // bottom-right, bottom-left. False when the image is too small, nothing
  // black lies around the centre, or black reaches the image border.
  static bool Detect(const BwImage& image, std::vector<Point>* corners);
};

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DETECTOR_WHITE_RECTANGLE_DETECTOR_H_
