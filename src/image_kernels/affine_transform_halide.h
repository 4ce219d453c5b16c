// Affine warp of one 8-bit gray plane through a 2x3 float matrix: output
// pixel (x, y) samples the input bilinearly at
// (m(0,0) x + m(1,0) y + m(2,0), m(0,1) x + m(1,1) y + m(2,1)), with the
// source point clamped into the input and 8-bit quantised weights.
// Returns 0, or the negative Halide runtime error code of the first failed
// argument check.
#ifndef IMAGE_KERNELS_AFFINE_TRANSFORM_HALIDE_H_
#define IMAGE_KERNELS_AFFINE_TRANSFORM_HALIDE_H_

#include "HalideRuntime.h"

int affine_transform_halide(halide_buffer_t* input_y,
                            halide_buffer_t* transform_matrix_,
                            halide_buffer_t* output_y_);
int affine_transform_halide_argv(void** args);
const halide_filter_metadata_t* affine_transform_halide_metadata();

// The variants behind the dispatcher, callable directly on a processor
// that has their features.
int affine_transform_halide_avx2(halide_buffer_t* input_y,
                                 halide_buffer_t* transform_matrix_,
                                 halide_buffer_t* output_y_);
int affine_transform_halide_avx2_argv(void** args);
const halide_filter_metadata_t* affine_transform_halide_avx2_metadata();
int affine_transform_halide_avx(halide_buffer_t* input_y,
                                halide_buffer_t* transform_matrix_,
                                halide_buffer_t* output_y_);
int affine_transform_halide_avx_argv(void** args);
const halide_filter_metadata_t* affine_transform_halide_avx_metadata();
int affine_transform_halide_sse41(halide_buffer_t* input_y,
                                  halide_buffer_t* transform_matrix_,
                                  halide_buffer_t* output_y_);
int affine_transform_halide_sse41_argv(void** args);
const halide_filter_metadata_t* affine_transform_halide_sse41_metadata();
int affine_transform_halide_baseline(halide_buffer_t* input_y,
                                     halide_buffer_t* transform_matrix_,
                                     halide_buffer_t* output_y_);
int affine_transform_halide_baseline_argv(void** args);
const halide_filter_metadata_t* affine_transform_halide_baseline_metadata();

#endif  // IMAGE_KERNELS_AFFINE_TRANSFORM_HALIDE_H_
