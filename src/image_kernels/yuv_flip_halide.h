// Mirror of a Y plane with its half-size two-channel chroma buffer into
// buffers of the same sizes, left to right (flip_vertical false) or upside
// down (true); the chroma mirrors on its own grid.
// Returns 0, or the negative Halide runtime error code of the first
// failed check.
#ifndef IMAGE_KERNELS_YUV_FLIP_HALIDE_H_
#define IMAGE_KERNELS_YUV_FLIP_HALIDE_H_

#include "HalideRuntime.h"

int yuv_flip_halide(halide_buffer_t* src_y, halide_buffer_t* src_uv,
                    bool flip_vertical, halide_buffer_t* dst_y,
                    halide_buffer_t* dst_uv);
int yuv_flip_halide_argv(void** args);
const halide_filter_metadata_t* yuv_flip_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_YUV_FLIP_VARIANT(suffix)                                \
  int yuv_flip_halide_##suffix(halide_buffer_t* src_y,                      \
                               halide_buffer_t* src_uv, bool flip_vertical,     \
                               halide_buffer_t* dst_y,                      \
                               halide_buffer_t* dst_uv);                    \
  int yuv_flip_halide_##suffix##_argv(void** args);                         \
  const halide_filter_metadata_t* yuv_flip_halide_##suffix##_metadata();
VRQ_DECLARE_YUV_FLIP_VARIANT(avx2)
VRQ_DECLARE_YUV_FLIP_VARIANT(avx)
VRQ_DECLARE_YUV_FLIP_VARIANT(sse41)
VRQ_DECLARE_YUV_FLIP_VARIANT(baseline)
#undef VRQ_DECLARE_YUV_FLIP_VARIANT

#endif  // IMAGE_KERNELS_YUV_FLIP_HALIDE_H_
