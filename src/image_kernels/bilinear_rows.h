// Row kernels of the bilinear resize, built once per instruction set. A row
// kernel blends two source rows into one output row with the arithmetic of
// fixed_point_bilinear.h, V output pixels per step (V = 32 for AVX2, 16
// otherwise); the last step neither reads nor writes lanes past the row end.
#ifndef IMAGE_KERNELS_BILINEAR_ROWS_H_
#define IMAGE_KERNELS_BILINEAR_ROWS_H_

#include <cstdint>

#include "image_kernels/pipeline_frame.h"

namespace image_kernels {

// Horizontal taps of output columns [0, count): the same for every row of
// a call, so a caller may compute them once.
struct ColumnTaps {
  const int32_t* x0;
  const int32_t* x1;
  const uint16_t* weight;
  int count;
  // Leading columns whose taps are adjacent and leave 3 bytes of the row
  // after the first, so both can come from one 4-byte read.
  int pair_prefix;
};

// Fills taps of columns [first, first + count) into the arrays and returns
// the pair prefix of that run (counted from `first`).
int FillColumnTaps(int first, int count, int32_t step_x, int source_width,
                   int32_t* x0, int32_t* x1, uint16_t* weight);

// One output row of a single-channel plane. `row0` and `row1` are the two
// source rows (already clamped), `fy` the vertical weight (0..255), `taps`
// the row's column taps or null to compute them as needed.
using PlaneRowKernel = void (*)(const uint8_t* row0, const uint8_t* row1,
                                int source_width, int output_width,
                                int32_t step_x, uint32_t fy, uint8_t* out,
                                const ColumnTaps* taps);

// One output row of an interleaved image with `channels` (3 or 4) channels
// in and out.
using InterleavedRowKernel = void (*)(const uint8_t* row0,
                                      const uint8_t* row1, int source_width,
                                      int output_width, int32_t step_x,
                                      uint32_t fy, uint8_t* out);

PlaneRowKernel VectorPlaneRow(Variant variant);

// A whole single-channel resize as the row loop needs it.
struct PlaneResize {
  const uint8_t* src;
  int64_t source_stride;
  int source_width;
  int source_height;
  uint8_t* dst;
  int64_t output_stride;
  int output_width;
  int32_t step_x;
  int32_t step_y;
  const ColumnTaps* taps;  // null: each row computes its own
};

// Output rows [first, end) of a resize, each with its vertical taps and the
// vector row kernel; the loop runs inside the instruction set's code, so a
// small output pays no call through a pointer per row.
using PlaneRowsKernel = void (*)(const PlaneResize& resize, int first, int end);

PlaneRowsKernel VectorPlaneRows(Variant variant);

// The same row one pixel at a time, for widths below the vector threshold.
void ScalarPlaneRow(const uint8_t* row0, const uint8_t* row1, int source_width,
                    int output_width, int32_t step_x, uint32_t fy,
                    uint8_t* out, const ColumnTaps* taps);
InterleavedRowKernel VectorRgbRow(Variant variant);
InterleavedRowKernel VectorRgbaRow(Variant variant);

// Pixels per vector step, which is also the width from which the vector
// paths are taken.
inline int VectorLanes(Variant variant) {
  return variant == Variant::kAvx2 ? 32 : 16;
}

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_BILINEAR_ROWS_H_
