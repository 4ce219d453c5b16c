// Full-range conversion of an interleaved colour image (at least three
// channels, red first) into a Y plane of the output's size and a half-size
// chroma buffer (channel 0 V, channel 1 U) sampled at the top-left pixel of
// each 2 x 2 block. Returns 0, or the negative Halide runtime error code of
// the first failed check.
#ifndef IMAGE_KERNELS_RGB_YUV_HALIDE_H_
#define IMAGE_KERNELS_RGB_YUV_HALIDE_H_

#include "HalideRuntime.h"

int rgb_yuv_halide(halide_buffer_t* rgb, halide_buffer_t* dst_y,
                   halide_buffer_t* dst_uv);
int rgb_yuv_halide_argv(void** args);
const halide_filter_metadata_t* rgb_yuv_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_RGB_YUV_VARIANT(suffix)                               \
  int rgb_yuv_halide_##suffix(halide_buffer_t* rgb, halide_buffer_t* dst_y, \
                              halide_buffer_t* dst_uv);                   \
  int rgb_yuv_halide_##suffix##_argv(void** args);                        \
  const halide_filter_metadata_t* rgb_yuv_halide_##suffix##_metadata();
VRQ_DECLARE_RGB_YUV_VARIANT(avx2)
VRQ_DECLARE_RGB_YUV_VARIANT(avx)
VRQ_DECLARE_RGB_YUV_VARIANT(sse41)
VRQ_DECLARE_RGB_YUV_VARIANT(baseline)
#undef VRQ_DECLARE_RGB_YUV_VARIANT

#endif  // IMAGE_KERNELS_RGB_YUV_HALIDE_H_
