// The affine-warp strip task for the avx instruction set (flags in
// CMakeLists.txt).
#include <cstdint>

#include "image_kernels/affine_transform_strips.h"

#define VRQ_AFFINE_LANES 16
#define VRQ_AFFINE_FUSED 0
#define VRQ_AFFINE_TASK AffineStripAvx
#include "image_kernels/affine_transform_strips.inc"
