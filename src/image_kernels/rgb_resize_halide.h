// Bilinear resize of an interleaved 8-bit colour image (any channel counts;
// extra output channels repeat the last input channel). Returns 0, or the
// negative Halide runtime error code of the first failed argument check.
#ifndef IMAGE_KERNELS_RGB_RESIZE_HALIDE_H_
#define IMAGE_KERNELS_RGB_RESIZE_HALIDE_H_

#include "HalideRuntime.h"

int rgb_resize_halide(halide_buffer_t* src_rgb, float scale_x, float scale_y,
                      halide_buffer_t* dst_rgb);
int rgb_resize_halide_argv(void** args);
const halide_filter_metadata_t* rgb_resize_halide_metadata();

// The variants behind the dispatcher, callable directly.
int rgb_resize_halide_avx2(halide_buffer_t* src_rgb, float scale_x,
                           float scale_y, halide_buffer_t* dst_rgb);
int rgb_resize_halide_avx2_argv(void** args);
const halide_filter_metadata_t* rgb_resize_halide_avx2_metadata();
int rgb_resize_halide_avx(halide_buffer_t* src_rgb, float scale_x,
                          float scale_y, halide_buffer_t* dst_rgb);
int rgb_resize_halide_avx_argv(void** args);
const halide_filter_metadata_t* rgb_resize_halide_avx_metadata();
int rgb_resize_halide_sse41(halide_buffer_t* src_rgb, float scale_x,
                            float scale_y, halide_buffer_t* dst_rgb);
int rgb_resize_halide_sse41_argv(void** args);
const halide_filter_metadata_t* rgb_resize_halide_sse41_metadata();
int rgb_resize_halide_baseline(halide_buffer_t* src_rgb, float scale_x,
                               float scale_y, halide_buffer_t* dst_rgb);
int rgb_resize_halide_baseline_argv(void** args);
const halide_filter_metadata_t* rgb_resize_halide_baseline_metadata();

#endif  // IMAGE_KERNELS_RGB_RESIZE_HALIDE_H_
