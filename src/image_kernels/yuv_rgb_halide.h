// Conversion of a Y plane with its half-size chroma buffer (channel 0 V,
// channel 1 U) into an interleaved colour image of any channel count (R, G,
// B, then opaque 255), at full size or, with `halve`, one pixel per 2 x 2
// luma block. Every variant accepts the same calls and writes the same
// bytes, whatever the output's width. Returns 0, or the negative Halide
// runtime error code of the first failed check.
#ifndef IMAGE_KERNELS_YUV_RGB_HALIDE_H_
#define IMAGE_KERNELS_YUV_RGB_HALIDE_H_

#include "HalideRuntime.h"

int yuv_rgb_halide(halide_buffer_t* src_y, halide_buffer_t* src_uv, bool halve,
                   halide_buffer_t* rgb);
int yuv_rgb_halide_argv(void** args);
const halide_filter_metadata_t* yuv_rgb_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_YUV_RGB_VARIANT(suffix)                                 \
  int yuv_rgb_halide_##suffix(halide_buffer_t* src_y,                       \
                              halide_buffer_t* src_uv, bool halve,          \
                              halide_buffer_t* rgb);                        \
  int yuv_rgb_halide_##suffix##_argv(void** args);                          \
  const halide_filter_metadata_t* yuv_rgb_halide_##suffix##_metadata();
VRQ_DECLARE_YUV_RGB_VARIANT(avx2)
VRQ_DECLARE_YUV_RGB_VARIANT(avx)
VRQ_DECLARE_YUV_RGB_VARIANT(sse41)
VRQ_DECLARE_YUV_RGB_VARIANT(baseline)
#undef VRQ_DECLARE_YUV_RGB_VARIANT

#endif  // IMAGE_KERNELS_YUV_RGB_HALIDE_H_
