// Luma of an interleaved colour image (at least three channels, red first)
// into an 8-bit gray plane of the output's size, in 8-row strips on the
// Halide runtime's worker pool. Returns 0, or the negative Halide runtime
// error code of the first failed check.
#ifndef IMAGE_KERNELS_RGB_GRAY_HALIDE_H_
#define IMAGE_KERNELS_RGB_GRAY_HALIDE_H_

#include "HalideRuntime.h"

int rgb_gray_halide(halide_buffer_t* rgb, halide_buffer_t* convert);
int rgb_gray_halide_argv(void** args);
const halide_filter_metadata_t* rgb_gray_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_RGB_GRAY_VARIANT(suffix)                               \
  int rgb_gray_halide_##suffix(halide_buffer_t* rgb,                       \
                               halide_buffer_t* convert);                  \
  int rgb_gray_halide_##suffix##_argv(void** args);                        \
  const halide_filter_metadata_t* rgb_gray_halide_##suffix##_metadata();
VRQ_DECLARE_RGB_GRAY_VARIANT(avx2)
VRQ_DECLARE_RGB_GRAY_VARIANT(avx)
VRQ_DECLARE_RGB_GRAY_VARIANT(sse41)
VRQ_DECLARE_RGB_GRAY_VARIANT(baseline)
#undef VRQ_DECLARE_RGB_GRAY_VARIANT

#endif  // IMAGE_KERNELS_RGB_GRAY_HALIDE_H_
