// The affine-warp strip task for the sse41 instruction set (flags in
// CMakeLists.txt).
#include <cstdint>

#include "image_kernels/affine_transform_strips.h"

#define VRQ_AFFINE_LANES 16
#define VRQ_AFFINE_FUSED 0
#define VRQ_AFFINE_TASK AffineStripSse41
#include "image_kernels/affine_transform_strips.inc"
