// Mirror of an interleaved colour image (any channel count) into an image
// of the same size: each row reversed pixel by pixel (flip_vertical false)
// or the row order reversed (true). Returns 0, or the negative Halide
// runtime error code of the first failed check.
#ifndef IMAGE_KERNELS_RGB_FLIP_HALIDE_H_
#define IMAGE_KERNELS_RGB_FLIP_HALIDE_H_

#include "HalideRuntime.h"

int rgb_flip_halide(halide_buffer_t* src_rgb, bool flip_vertical,
                    halide_buffer_t* dst_rgb);
int rgb_flip_halide_argv(void** args);
const halide_filter_metadata_t* rgb_flip_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_RGB_FLIP_VARIANT(suffix)                               \
  int rgb_flip_halide_##suffix(halide_buffer_t* src_rgb, bool flip_vertical, \
                               halide_buffer_t* dst_rgb);                  \
  int rgb_flip_halide_##suffix##_argv(void** args);                        \
  const halide_filter_metadata_t* rgb_flip_halide_##suffix##_metadata();
VRQ_DECLARE_RGB_FLIP_VARIANT(avx2)
VRQ_DECLARE_RGB_FLIP_VARIANT(avx)
VRQ_DECLARE_RGB_FLIP_VARIANT(sse41)
VRQ_DECLARE_RGB_FLIP_VARIANT(baseline)
#undef VRQ_DECLARE_RGB_FLIP_VARIANT

#endif  // IMAGE_KERNELS_RGB_FLIP_HALIDE_H_
