// Reads one bit per module of a detected Data Matrix symbol.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DATA_MATRIX_GRID_SAMPLER_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DATA_MATRIX_GRID_SAMPLER_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/datamatrix/detector/detector.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace datamatrix {

class DataMatrixGridSampler {
 public:
  // Fills `bits` with columns x rows modules (row-major, 1 = black). A
  // positive `offset` (in modules) spreads the sampling points outward, a
  // negative one pulls them inward. False when the transform cannot be
  // built or the grid is empty.
  static bool Sample(const BwImage& image, const DetectorResult& result,
                     float offset, std::vector<uint8_t>* bits);

  // Fills `bits` as Sample does, with the module centres where the
  // symbol's alternating top row and right column put them rather than
  // evenly between its corners: on a curved surface (a bottle, a vial) or
  // through a distorting lens, modules narrow towards the ends of a bent
  // side. The size is what the two edges count, set in `result`. False
  // when either edge does not show an alternation of modules.
  static bool SampleAlongTimingEdges(const BwImage& image, DetectorResult* result,
                                     std::vector<uint8_t>* bits);
};

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DATA_MATRIX_GRID_SAMPLER_H_
