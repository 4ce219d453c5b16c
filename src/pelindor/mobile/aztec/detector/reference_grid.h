// Samples a full-range Aztec symbol through its reference grid: the lines of
// alternating modules every 16 modules from the centre, found in the image
// ring by ring outwards from the bullseye. Each module is placed by the
// four reference points around it, so perspective and lens distortion that
// bend the symbol do not add up across it as they do for one transform
// fitted at the bullseye.
#ifndef PELINDOR_MOBILE_AZTEC_DETECTOR_REFERENCE_GRID_H_
#define PELINDOR_MOBILE_AZTEC_DETECTOR_REFERENCE_GRID_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace aztec {

// How a module is placed from the four reference points around it.
enum class CellMapping {
  // Bilinear between the points.
  kBilinear,
  // Through the perspective of the four points: seen steeply, the module
  // size changes by half across a 16-module cell and bilinear places its
  // middle modules over a module off.
  kPerspective,
};

// `bullseye_grid` maps matrix coordinates (module (x, y) has its centre at
// (x + 0.5, y + 0.5)) to the image near the bullseye; `dimension` is the
// side of a full-range matrix. Fills `bits` (row-major, 1 for black) and the
// symbol's four outer corners (top-left, top-right, bottom-right,
// bottom-left in matrix order). False when the symbol has no reference
// line outside its core or a predicted point has no finite image. With
// `followed`, the reference points it holds are placed by `mapping` as they
// are (a sampling of the same symbol by another mapping found them), or,
// when it is empty, the points found are left in it.
bool SampleAlongReferenceGrid(const BwImage& image, int dimension,
                              const PerspectiveTransform& bullseye_grid,
                              CellMapping mapping, std::vector<uint8_t>* bits,
                              std::vector<Point>* corners,
                              std::vector<Point>* followed = nullptr);

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DETECTOR_REFERENCE_GRID_H_
