// The affine warp kernel over plain gray planes (mins 0, element stride 1),
// for callers that hold pointers and sizes rather than buffer descriptors.
#ifndef IMAGE_KERNELS_AFFINE_TRANSFORM_PLANE_H_
#define IMAGE_KERNELS_AFFINE_TRANSFORM_PLANE_H_

#include <cstdint>

namespace image_kernels {

struct GrayPlane {
  uint8_t* data;
  int width;
  int height;
  int row_stride;
};

// Fills every pixel of `destination` from `source` through `matrix`, a 2x3
// matrix row by row mapping destination points to source points. Returns
// the kernel's result: 0 on success, else a negative runtime error code.
// A null plane is refused rather than taken for a bounds query.
int AffineTransformPlane(const GrayPlane& source, const float matrix[6],
                         const GrayPlane& destination);

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_AFFINE_TRANSFORM_PLANE_H_
