// Geometry of a rotation by a multiple of 90 degrees, shared by the gray,
// colour and YUV rotate kernels. Angles other than 90, 180 and 270 copy.
#ifndef IMAGE_KERNELS_ROTATION_REGION_H_
#define IMAGE_KERNELS_ROTATION_REGION_H_

#include <cstdint>

#include "image_kernels/pipeline_frame.h"

namespace image_kernels {

// Input region that an output of wd x hd needs from a ws x hs input.
inline void RotationInputRegion(int angle, int64_t ws, int64_t hs, int64_t wd,
                                int64_t hd, Range* x, Range* y) {
  switch (angle) {
    case 90:
      *x = {ws - hd, ws - 1};
      *y = {0, wd - 1};
      return;
    case 180:
      *x = {ws - wd, ws - 1};
      *y = {hs - hd, hs - 1};
      return;
    case 270:
      *x = {0, hd - 1};
      *y = {hs - wd, hs - 1};
      return;
    default:
      *x = {0, wd - 1};
      *y = {0, hd - 1};
  }
}

// Where output row `row` starts in the input and the step, in bytes, from
// one output position to the next; `pixel` and `line` are the input's
// column and row strides in bytes.
struct RotatedRow {
  int64_t offset;
  int64_t step;
};
inline RotatedRow RotatedRowOf(int angle, int64_t ws, int64_t hs,
                               int64_t pixel, int64_t line, int64_t row) {
  switch (angle) {
    case 90:  // dst(x, y) = src(ws - 1 - y, x): down an input column.
      return {(ws - 1 - row) * pixel, line};
    case 180:  // dst(x, y) = src(ws - 1 - x, hs - 1 - y).
      return {(hs - 1 - row) * line + (ws - 1) * pixel, -pixel};
    case 270:  // dst(x, y) = src(y, hs - 1 - x): up an input column.
      return {row * pixel + (hs - 1) * line, -line};
    default:
      return {row * line, pixel};
  }
}

}  // namespace image_kernels

#endif  // IMAGE_KERNELS_ROTATION_REGION_H_
