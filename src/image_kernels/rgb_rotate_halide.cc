/*
 * Rotates an interleaved image by walking the input in a direction that depends on the angle, one
 * output row at a time. RotationInputRegion tells the bounds query and the checks which input the
 * output needs, and RotatedRowOf tells the copy where each row starts and how it steps. The two
 * must agree, or the copy would read bytes that the checks did not cover.
 */
#include "image_kernels/rgb_rotate_halide.h"

#include <cstdint>

#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"
#include "image_kernels/rotation_region.h"

namespace image_kernels {
namespace {

int RgbRotate(Variant variant, halide_buffer_t* src_rgb, int rotation_angle,
              halide_buffer_t* dst_rgb) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{src_rgb, "src_rgb", false}, {dst_rgb, "dst_rgb", true}})) {
    return error;
  }
  const int ws = ExtentOf(src_rgb, 0);
  const int hs = ExtentOf(src_rgb, 1);
  const int cs = ExtentOf(src_rgb, 2);
  const int wd = ExtentOf(dst_rgb, 0);
  const int hd = ExtentOf(dst_rgb, 1);
  const int cd = ExtentOf(dst_rgb, 2);

  BufferCheck buffers[2];
  BufferCheck& dst = buffers[0];
  dst.buffer = dst_rgb;
  dst.name = "dst_rgb";
  dst.output = true;
  dst.dimensions = 3;
  const int dst_extents[3] = {wd, hd, cd};
  for (int d = 0; d < 3; ++d) {
    dst.required[d] = {0, int64_t{dst_extents[d]} - 1};
    dst.query_extent[d] = dst_extents[d];
  }
  dst.query_stride[0] = cd;
  dst.query_stride[1] = SaturateToInt(int64_t{wd} * cd);
  dst.query_stride[2] = 1;
  BufferCheck& src = buffers[1];
  src.buffer = src_rgb;
  src.name = "src_rgb";
  src.dimensions = 3;
  // For 90 degrees, ws 6 and hd 2 give x = {4, 5}, the last two columns. An hd of 8 gives {-2, 5},
  // which reaches left of the input and cannot be covered while min.0 is 0.
  RotationInputRegion(rotation_angle, ws, hs, wd, hd, &src.required[0],
                      &src.required[1]);
  // Every output channel is read from the input, so cd may be smaller than cs but not larger.
  src.required[2] = {0, int64_t{cd} - 1};
  for (int d = 0; d < 3; ++d) {
    // Mins are pinned to 0: a query can only start the region there.
    src.allowed[d] = kFromZero;
    // Only the region's length counts, not its place: a query with angle 90, ws 0 and hd 6 has x =
    // {-6, -1} and still gets 6.
    src.query_extent[d] =
        SaturateToInt(src.required[d].max - src.required[d].min + 1);
  }
  src.query_stride[0] = src.query_extent[2];
  src.query_stride[1] =
      SaturateToInt(int64_t{src.query_extent[0]} * src.query_extent[2]);
  src.query_stride[2] = 1;

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  const ConstraintCheck constraints[] = {
      {0, "stride.0", StrideOf(dst_rgb, 0), "", 0, ".extent.2", cd},
      {0, "stride.2", StrideOf(dst_rgb, 2), "1", -1, "", 1},
      {1, "stride.0", StrideOf(src_rgb, 0), "", 1, ".extent.2", cs},
      {1, "min.0", MinOf(src_rgb, 0), "0", -1, "", 0},
      {1, "min.1", MinOf(src_rgb, 1), "0", -1, "", 0},
      {1, "stride.2", StrideOf(src_rgb, 2), "1", -1, "", 1},
      {1, "min.2", MinOf(src_rgb, 2), "0", -1, "", 0},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const ColorRows& rows = ColorRowsFor(variant);
  const int64_t in_stride = StrideOf(src_rgb, 1);
  const int64_t out_stride = StrideOf(dst_rgb, 1);
  for (int y = 0; y < hd; ++y) {
    // With angle 90 and ws 6, row 0 starts at byte 5 * cs and steps by in_stride, down the last
    // column; at 180 the step is -cs. The input's sizes anchor the walk, so a smaller output keeps
    // the top-left part of the rotated image.
    const RotatedRow from =
        RotatedRowOf(rotation_angle, ws, hs, cs, in_stride, y);
    rows.move_pixels(src_rgb->host + from.offset, from.step, 1,
                     dst_rgb->host + y * out_stride, cd, 1, wd, cd);
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "rgb_rotate_halide",
      {BufferArgument("src_rgb", false, 3), Int32Scalar("rotation_angle", 0),
       BufferArgument("dst_rgb", true, 3)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(rgb_rotate_halide, RgbRotate, Metadata,
                     (halide_buffer_t*, src_rgb), (int, rotation_angle),
                     (halide_buffer_t*, dst_rgb))
