// Row kernels of the bilinear resize, built once per instruction set. A row
// kernel blends two source rows into one output row with the arithmetic of
// fixed_point_bilinear.h, V output pixels per step (V = 32 for AVX2, 16
// otherwise); the last step neither reads nor writes lanes past the row end.
#ifndef IMAGE_KERNELS_BILINEAR_ROWS_H_
#define IMAGE_KERNELS_BILINEAR_ROWS_H_

#include <cstdint>

#include "image_kernels/pipeline_frame.h"

namespace image_kernels {

// One output row of a single-channel plane. `row0` and `row1` are the two
// source rows (already clamped), `fy` the vertical weight (0..255).
using PlaneRowKernel = void (*)(const uint8_t* row0, const uint8_t* row1,
                                int source_width, int output_width,
                                int32_t step_x, uint32_t fy, uint8_t* out);

// One output row of an interleaved image with `channels` (3 or 4) channels
// in and out.
using InterleavedRowKernel = void (*)(const uint8_t* row0,
                                      const uint8_t* row1, int source_width,
                                      int output_width, int32_t step_x,
                                      uint32_t fy, uint8_t* out);

PlaneRowKernel VectorPlaneRow(Variant variant);

// The same row one pixel at a time, for widths below the vector threshold.
void ScalarPlaneRow(const uint8_t* row0, const uint8_t* row1, int source_width,
                    int output_width, int32_t step_x, uint32_t fy,
                    uint8_t* out);
InterleavedRowKernel VectorRgbRow(Variant variant);
InterleavedRowKernel VectorRgbaRow(Variant variant);

// Pixels per vector step, which is also the width from which the vector
// paths are taken.
inline int VectorLanes(Variant variant) {
  return variant == Variant::kAvx2 ? 32 : 16;
}

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_BILINEAR_ROWS_H_
