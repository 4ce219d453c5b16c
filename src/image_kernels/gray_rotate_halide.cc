/*
 * Rotates an 8-bit gray plane by 90, 180 or 270 degrees, and copies it unrotated for other angles.
 * GrayRotate first describes both buffers, lets the FrameCall answer a bounds query or reject bad
 * arguments, and only then builds the output row by row with the gather, reverse or copy routine
 * of the chosen variant.
 */
#include "image_kernels/gray_rotate_halide.h"

#include <cstdint>

#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"
#include "image_kernels/plane_copy_rows.h"
#include "image_kernels/rotation_region.h"

namespace image_kernels {
namespace {

int GrayRotate(Variant variant, halide_buffer_t* src_y, int rotation_angle,
               halide_buffer_t* dst_y) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{src_y, "src_y", false}, {dst_y, "dst_y", true}})) {
    return error;
  }
  // Extents are read only after the null check, since they come from the descriptors.
  const int ws = ExtentOf(src_y, 0);
  const int hs = ExtentOf(src_y, 1);
  const int wd = ExtentOf(dst_y, 0);
  const int hd = ExtentOf(dst_y, 1);

  BufferCheck buffers[2];
  // Output is entry 0 and input entry 1; the first field of each constraint below refers to these
  // positions.
  BufferCheck& dst = buffers[0];
  dst.buffer = dst_y;
  dst.name = "dst_y";
  dst.output = true;
  dst.dimensions = 2;
  // Widening before the subtraction avoids overflow at INT_MIN. A buffer of extent wd covers 0..wd
  // - 1 only if its min is 0.
  dst.required[0] = {0, int64_t{wd} - 1};
  dst.required[1] = {0, int64_t{hd} - 1};
  dst.query_extent[0] = wd;
  dst.query_extent[1] = hd;
  dst.query_stride[0] = 1;
  dst.query_stride[1] = wd;
  BufferCheck& src = buffers[1];
  src.buffer = src_y;
  src.name = "src_y";
  src.dimensions = 2;
  RotationInputRegion(rotation_angle, ws, hs, wd, hd, &src.required[0],
                       &src.required[1]);
  for (int d = 0; d < 2; ++d) {
    // Mins are pinned to 0: a query can only start the region there.
    src.allowed[d] = kFromZero;
    src.query_extent[d] =
        SaturateToInt(src.required[d].max - src.required[d].min + 1);
  }
  src.query_stride[0] = 1;
  // Uses the extent set in the loop above, so it has to follow it; queried rows are packed.
  src.query_stride[1] = src.query_extent[0];

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  const ConstraintCheck constraints[] = {
      {0, "stride.0", StrideOf(dst_y, 0), "1", -1, "", 1},
      {1, "stride.0", StrideOf(src_y, 0), "1", -1, "", 1},
      {1, "min.0", MinOf(src_y, 0), "0", -1, "", 0},
      {1, "min.1", MinOf(src_y, 1), "0", -1, "", 0},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const PlaneCopyRows& rows = PlaneCopyRowsFor(variant);
  const uint8_t* in = src_y->host;
  const int64_t in_stride = StrideOf(src_y, 1);
  const int64_t out_stride = StrideOf(dst_y, 1);
  for (int y = 0; y < hd; ++y) {
    uint8_t* out = dst_y->host + y * out_stride;
    switch (rotation_angle) {
      case 90:  // dst(x, y) = src(Ws - 1 - y, x): down an input column.
        rows.gather(in + (ws - 1 - y), in_stride, out, wd);
        break;
      case 180:  // dst(x, y) = src(Ws - 1 - x, Hs - 1 - y).
        // Reads the last wd columns: with ws = 10 and wd = 8 it starts at column 2, and column 9
        // becomes pixel 0.
        rows.reverse(in + (hs - 1 - y) * in_stride + (ws - wd), out, wd);
        break;
      case 270:  // dst(x, y) = src(y, Hs - 1 - x): up an input column.
        // Starts in the bottom row and steps backwards, so x = 0 reads row hs - 1.
        rows.gather(in + y + (hs - 1) * in_stride, -in_stride, out, wd);
        break;
      default:
        rows.copy(in + y * in_stride, out, wd);
    }
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  // Never deleted, so the record stays valid even during static destruction at exit.
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "gray_rotate_halide",
      {BufferArgument("src_y", false, 2), Int32Scalar("rotation_angle", 0),
       BufferArgument("dst_y", true, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

// The pairs repeat GrayRotate's parameters after variant, in the order Metadata lists them; change
// them together.
VRQ_PIPELINE_ENTRIES(gray_rotate_halide, GrayRotate, Metadata,
                     (halide_buffer_t*, src_y), (int, rotation_angle),
                     (halide_buffer_t*, dst_y))
