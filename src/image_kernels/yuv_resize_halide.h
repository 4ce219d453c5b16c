// Bilinear resize of a YUV image: an 8-bit luma plane and a half-size
// two-channel chroma buffer (V in channel 0, U in channel 1; any strides),
// both resized with the luma's fixed-point steps. Returns 0, or the negative
// Halide runtime error code of the first failed argument check.
#ifndef IMAGE_KERNELS_YUV_RESIZE_HALIDE_H_
#define IMAGE_KERNELS_YUV_RESIZE_HALIDE_H_

#include "HalideRuntime.h"

int yuv_resize_halide(halide_buffer_t* src_y, halide_buffer_t* src_uv,
                      float scale_x, float scale_y, halide_buffer_t* dst_y,
                      halide_buffer_t* dst_uv);
int yuv_resize_halide_argv(void** args);
const halide_filter_metadata_t* yuv_resize_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_YUV_RESIZE_VARIANT(suffix)                                \
  int yuv_resize_halide_##suffix(halide_buffer_t* src_y,                      \
                                 halide_buffer_t* src_uv, float scale_x,      \
                                 float scale_y, halide_buffer_t* dst_y,       \
                                 halide_buffer_t* dst_uv);                    \
  int yuv_resize_halide_##suffix##_argv(void** args);                         \
  const halide_filter_metadata_t* yuv_resize_halide_##suffix##_metadata();
VRQ_DECLARE_YUV_RESIZE_VARIANT(avx2)
VRQ_DECLARE_YUV_RESIZE_VARIANT(avx)
VRQ_DECLARE_YUV_RESIZE_VARIANT(sse41)
VRQ_DECLARE_YUV_RESIZE_VARIANT(baseline)
#undef VRQ_DECLARE_YUV_RESIZE_VARIANT

#endif  // IMAGE_KERNELS_YUV_RESIZE_HALIDE_H_
