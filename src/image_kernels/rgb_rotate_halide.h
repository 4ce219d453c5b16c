// Rotation of an interleaved colour image by 90, 180 or 270 degrees (any
// other angle copies) into a caller-sized image that keeps the first
// channels of each pixel. Returns 0, or the negative Halide runtime error
// code of the first failed check.
#ifndef IMAGE_KERNELS_RGB_ROTATE_HALIDE_H_
#define IMAGE_KERNELS_RGB_ROTATE_HALIDE_H_

#include "HalideRuntime.h"

int rgb_rotate_halide(halide_buffer_t* src_rgb, int rotation_angle,
                    halide_buffer_t* dst_rgb);
int rgb_rotate_halide_argv(void** args);
const halide_filter_metadata_t* rgb_rotate_halide_metadata();

// The variants behind the dispatcher, callable directly.
#define VRQ_DECLARE_RGB_ROTATE_VARIANT(suffix)                               \
  int rgb_rotate_halide_##suffix(halide_buffer_t* src_rgb, int rotation_angle, \
                               halide_buffer_t* dst_rgb);                  \
  int rgb_rotate_halide_##suffix##_argv(void** args);                        \
  const halide_filter_metadata_t* rgb_rotate_halide_##suffix##_metadata();
VRQ_DECLARE_RGB_ROTATE_VARIANT(avx2)
VRQ_DECLARE_RGB_ROTATE_VARIANT(avx)
VRQ_DECLARE_RGB_ROTATE_VARIANT(sse41)
VRQ_DECLARE_RGB_ROTATE_VARIANT(baseline)
#undef VRQ_DECLARE_RGB_ROTATE_VARIANT

#endif  // IMAGE_KERNELS_RGB_ROTATE_HALIDE_H_
