#include "pelindor/mobile/datamatrix/detector/data_matrix_grid_sampler.h"

#include "pelindor/mobile/common/grid_sampler.h"
#include "pelindor/mobile/common/perspective_transform.h"

namespace pelindor {
namespace datamatrix {

bool DataMatrixGridSampler::Sample(const BwImage& image,
                                   const DetectorResult& result, float offset,
                                   std::vector<uint8_t>* bits) {
  if (result.points.size() != 4) return false;
  const float c = static_cast<float>(result.columns);
  const float r = static_cast<float>(result.rows);
  const float o = offset;
  // The points run bottom-right, bottom-left, top-left, top-right.
  const Point& top_left = result.points[2];
  const Point& top_right = result.points[3];
  const Point& bottom_right = result.points[0];
  const Point& bottom_left = result.points[1];
  PerspectiveTransform transform;
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          o, o, c - o, o, c - o, r - o, o, r - o, top_left.x, top_left.y,
          top_right.x, top_right.y, bottom_right.x, bottom_right.y,
          bottom_left.x, bottom_left.y, &transform)) {
    return false;
  }
  return GridSampler::SampleGrid(image, result.columns, result.rows, transform,
                                 bits);
}

}  // namespace datamatrix
}  // namespace pelindor
