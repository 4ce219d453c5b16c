// Bilinear resize of one 8-bit gray plane (16.16 fixed point, samples
// anchored at the top-left corner). Returns 0, or the negative Halide
// runtime error code of the first failed argument check.
#ifndef IMAGE_KERNELS_GRAY_RESIZE_HALIDE_H_
#define IMAGE_KERNELS_GRAY_RESIZE_HALIDE_H_

#include "HalideRuntime.h"

int gray_resize_halide(halide_buffer_t* src_y, float scale_x, float scale_y,
                       halide_buffer_t* dst_y);
int gray_resize_halide_argv(void** args);
const halide_filter_metadata_t* gray_resize_halide_metadata();

// The variants behind the dispatcher, callable directly.
int gray_resize_halide_avx2(halide_buffer_t* src_y, float scale_x,
                            float scale_y, halide_buffer_t* dst_y);
int gray_resize_halide_avx2_argv(void** args);
const halide_filter_metadata_t* gray_resize_halide_avx2_metadata();
int gray_resize_halide_avx(halide_buffer_t* src_y, float scale_x,
                           float scale_y, halide_buffer_t* dst_y);
int gray_resize_halide_avx_argv(void** args);
const halide_filter_metadata_t* gray_resize_halide_avx_metadata();
int gray_resize_halide_sse41(halide_buffer_t* src_y, float scale_x,
                             float scale_y, halide_buffer_t* dst_y);
int gray_resize_halide_sse41_argv(void** args);
const halide_filter_metadata_t* gray_resize_halide_sse41_metadata();
int gray_resize_halide_baseline(halide_buffer_t* src_y, float scale_x,
                                float scale_y, halide_buffer_t* dst_y);
int gray_resize_halide_baseline_argv(void** args);
const halide_filter_metadata_t* gray_resize_halide_baseline_metadata();

#endif  // IMAGE_KERNELS_GRAY_RESIZE_HALIDE_H_
