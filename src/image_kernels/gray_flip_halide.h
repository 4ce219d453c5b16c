// Mirror of an 8-bit gray plane into a plane of the same size: each row
// reversed (flip_vertical false) or the row order reversed (true). Returns
// 0, or the negative Halide runtime error code of the first failed check.
#ifndef IMAGE_KERNELS_GRAY_FLIP_HALIDE_H_
#define IMAGE_KERNELS_GRAY_FLIP_HALIDE_H_

#include "HalideRuntime.h"

int gray_flip_halide(halide_buffer_t* src_y, bool flip_vertical,
                     halide_buffer_t* dst_y);
int gray_flip_halide_argv(void** args);
const halide_filter_metadata_t* gray_flip_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_GRAY_FLIP_VARIANT(suffix)                            \
  int gray_flip_halide_##suffix(halide_buffer_t* src_y, bool flip_vertical, \
                                halide_buffer_t* dst_y);                 \
  int gray_flip_halide_##suffix##_argv(void** args);                     \
  const halide_filter_metadata_t* gray_flip_halide_##suffix##_metadata();
VRQ_DECLARE_GRAY_FLIP_VARIANT(avx2)
VRQ_DECLARE_GRAY_FLIP_VARIANT(avx)
VRQ_DECLARE_GRAY_FLIP_VARIANT(sse41)
VRQ_DECLARE_GRAY_FLIP_VARIANT(baseline)
#undef VRQ_DECLARE_GRAY_FLIP_VARIANT

#endif  // IMAGE_KERNELS_GRAY_FLIP_HALIDE_H_
