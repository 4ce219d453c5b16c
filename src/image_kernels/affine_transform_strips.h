// Strip tasks of the affine warp: one task per 16 output rows, one body
// per instruction set. Each body is built in its own translation unit with
// floating-point contraction off, so the rounding of every product and sum
// is the one written (the avx2 body fuses explicitly).
#ifndef IMAGE_KERNELS_AFFINE_TRANSFORM_STRIPS_H_
#define IMAGE_KERNELS_AFFINE_TRANSFORM_STRIPS_H_

#include <cstdint>

namespace image_kernels {

// Read-only record shared by every task of one call.
struct AffineClosure {
  const uint8_t* input;
  uint8_t* output;
  const float* matrix;
  int32_t input_min_x;
  int32_t input_min_y;
  int32_t input_row_stride;
  int32_t output_width;
  int32_t output_height;
  int32_t output_row_stride;
  int32_t whole_strips;         // output_height / 16
  int32_t matrix_row0_offset;   // matrix row stride x matrix min y
  int32_t matrix_row1_offset;   // (1 - matrix min y) x row stride - min x
  float input_height_limit;     // float(input height) - 1
  int64_t input_row_end;        // input min y + input height
  float input_width_limit;      // float(input width) - 1
  int64_t input_column_end;     // input min x + input width
  int32_t last_row_pair;        // (output_height - 1) >> 1
  int32_t vectors_rounded_up;   // vectors per row, the last one partial
  int32_t whole_vectors;        // full vectors per row
  int32_t matrix_min_x;
  int32_t tail_width;           // output_width mod vector width
};

inline constexpr int kAffineStripRows = 16;

// Task bodies for halide_do_par_for; each returns 0.
int AffineStripAvx2(void* user_context, int strip, uint8_t* closure);
int AffineStripAvx(void* user_context, int strip, uint8_t* closure);
int AffineStripSse41(void* user_context, int strip, uint8_t* closure);
int AffineStripBaseline(void* user_context, int strip, uint8_t* closure);

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_AFFINE_TRANSFORM_STRIPS_H_
