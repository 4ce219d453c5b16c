// Copy of an interleaved colour image into one whose channel count may
// differ: channels 0 to 2 are copied, a fourth output channel is opaque
// alpha (255) and further ones repeat channel 2. The output's size is free
// and its top-left part of the input is converted. Returns 0, or the
// negative Halide runtime error code of the first failed check.
#ifndef IMAGE_KERNELS_RGB_RGB_HALIDE_H_
#define IMAGE_KERNELS_RGB_RGB_HALIDE_H_

#include "HalideRuntime.h"

int rgb_rgb_halide(halide_buffer_t* src_rgb, halide_buffer_t* dst_rgb);
int rgb_rgb_halide_argv(void** args);
const halide_filter_metadata_t* rgb_rgb_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_RGB_RGB_VARIANT(suffix)                              \
  int rgb_rgb_halide_##suffix(halide_buffer_t* src_rgb,                  \
                              halide_buffer_t* dst_rgb);                 \
  int rgb_rgb_halide_##suffix##_argv(void** args);                       \
  const halide_filter_metadata_t* rgb_rgb_halide_##suffix##_metadata();
VRQ_DECLARE_RGB_RGB_VARIANT(avx2)
VRQ_DECLARE_RGB_RGB_VARIANT(avx)
VRQ_DECLARE_RGB_RGB_VARIANT(sse41)
VRQ_DECLARE_RGB_RGB_VARIANT(baseline)
#undef VRQ_DECLARE_RGB_RGB_VARIANT

#endif  // IMAGE_KERNELS_RGB_RGB_HALIDE_H_
