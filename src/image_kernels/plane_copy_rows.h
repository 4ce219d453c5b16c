// Byte-moving row primitives of the flip and rotate pipelines, built once
// per instruction set; they only differ in the instructions chosen.
#ifndef IMAGE_KERNELS_PLANE_COPY_ROWS_H_
#define IMAGE_KERNELS_PLANE_COPY_ROWS_H_

#include <cstdint>

#include "image_kernels/pipeline_frame.h"

namespace image_kernels {

struct PlaneCopyRows {
  // out[i] = in[i] for i in [0, count).
  void (*copy)(const uint8_t* in, uint8_t* out, int count);
  // out[i] = in[count - 1 - i].
  void (*reverse)(const uint8_t* in, uint8_t* out, int count);
  // out[i] = in[i * step], step in bytes (may be negative).
  void (*gather)(const uint8_t* in, int64_t step, uint8_t* out, int count);
};

const PlaneCopyRows& PlaneCopyRowsFor(Variant variant);

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_PLANE_COPY_ROWS_H_
