// Rotation of a Y plane with its half-size two-channel chroma buffer by
// 90, 180 or 270 degrees (any other angle copies) into caller-sized
// buffers; the chroma turns on its own grid.
// Returns 0, or the negative Halide runtime error code of the first
// failed check.
#ifndef IMAGE_KERNELS_YUV_ROTATE_HALIDE_H_
#define IMAGE_KERNELS_YUV_ROTATE_HALIDE_H_

#include "HalideRuntime.h"

int yuv_rotate_halide(halide_buffer_t* src_y, halide_buffer_t* src_uv,
                    int rotation_angle, halide_buffer_t* dst_y,
                    halide_buffer_t* dst_uv);
int yuv_rotate_halide_argv(void** args);
const halide_filter_metadata_t* yuv_rotate_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_YUV_ROTATE_VARIANT(suffix)                                \
  int yuv_rotate_halide_##suffix(halide_buffer_t* src_y,                      \
                               halide_buffer_t* src_uv, int rotation_angle,     \
                               halide_buffer_t* dst_y,                      \
                               halide_buffer_t* dst_uv);                    \
  int yuv_rotate_halide_##suffix##_argv(void** args);                         \
  const halide_filter_metadata_t* yuv_rotate_halide_##suffix##_metadata();
VRQ_DECLARE_YUV_ROTATE_VARIANT(avx2)
VRQ_DECLARE_YUV_ROTATE_VARIANT(avx)
VRQ_DECLARE_YUV_ROTATE_VARIANT(sse41)
VRQ_DECLARE_YUV_ROTATE_VARIANT(baseline)
#undef VRQ_DECLARE_YUV_ROTATE_VARIANT

#endif  // IMAGE_KERNELS_YUV_ROTATE_HALIDE_H_
