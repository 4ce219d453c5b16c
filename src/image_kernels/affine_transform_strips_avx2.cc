// The affine-warp strip task for the avx2 instruction set (flags in
// CMakeLists.txt).
#include <cstdint>

#include "image_kernels/affine_transform_strips.h"

#define VRQ_AFFINE_LANES 32
#define VRQ_AFFINE_FUSED 1
#define VRQ_AFFINE_TASK AffineStripAvx2
#include "image_kernels/affine_transform_strips.inc"
