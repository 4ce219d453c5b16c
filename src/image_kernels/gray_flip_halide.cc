/*
 * Mirrors a gray plane in one pass on the calling thread, once the buffers have passed their
 * checks. A call runs in a fixed order: null checks, a description of what each buffer must cover,
 * the answer to a bounds query if one is being made, the layout constraints, and last the row
 * loop. The loop only pairs source rows with destination rows and leaves the bytes to the
 * variant's row functions.
 */
#include "image_kernels/gray_flip_halide.h"

#include <cstdint>

#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"
#include "image_kernels/plane_copy_rows.h"

namespace image_kernels {
namespace {

int GrayFlip(Variant variant, halide_buffer_t* src_y, bool flip_vertical,
             halide_buffer_t* dst_y) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{src_y, "src_y", false}, {dst_y, "dst_y", true}})) {
    return error;
  }
  const int width = ExtentOf(src_y, 0);
  const int height = ExtentOf(src_y, 1);

  // The output's extents are tied to the input's.
  BufferCheck buffers[2];
  BufferCheck& dst = buffers[0];
  dst.buffer = dst_y;
  dst.name = "dst_y";
  dst.output = true;
  dst.dimensions = 2;
  BufferCheck& src = buffers[1];
  src.buffer = src_y;
  src.name = "src_y";
  src.dimensions = 2;
  for (int d = 0; d < 2; ++d) {
    const int extent = d == 0 ? width : height;
    // Ranges are inclusive at both ends, so an extent of 7 gives {0, 6}.
    dst.required[d] = {0, int64_t{extent} - 1};
    dst.allowed[d] = dst.required[d];
    dst.query_extent[d] = extent;
    src.required[d] = dst.required[d];
    src.query_extent[d] = extent;
  }
  dst.query_stride[0] = src.query_stride[0] = 1;
  dst.query_stride[1] = src.query_stride[1] = width;

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  // The leading 0 or 1 is an index into buffers. The extent entries are needed because coverage
  // accepts an output larger than the input: 7 rows cover the rows 0..5 of a 6-row input, yet
  // violate extent.1.
  const ConstraintCheck constraints[] = {
      {0, "stride.0", StrideOf(dst_y, 0), "1", -1, "", 1},
      {0, "min.0", MinOf(dst_y, 0), "0", -1, "", 0},
      {0, "extent.0", ExtentOf(dst_y, 0), "", 1, ".extent.0", width},
      {0, "min.1", MinOf(dst_y, 1), "0", -1, "", 0},
      {0, "extent.1", ExtentOf(dst_y, 1), "", 1, ".extent.1", height},
      {1, "stride.0", StrideOf(src_y, 0), "1", -1, "", 1},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const PlaneCopyRows& rows = PlaneCopyRowsFor(variant);
  const uint8_t* in = src_y->host;
  const int64_t in_stride = StrideOf(src_y, 1);
  const int64_t out_stride = StrideOf(dst_y, 1);
  // The planes must not overlap: in a vertical flip of 4 shared rows, y = 3 would read row 0 after
  // y = 0 had overwritten it.
  for (int y = 0; y < height; ++y) {
    uint8_t* out = dst_y->host + y * out_stride;
    if (flip_vertical) {
      rows.copy(in + (height - 1 - y) * in_stride, out, width);
    } else {
      rows.reverse(in + y * in_stride, out, width);
    }
  }
  return 0;
}

// The record is allocated once and not destroyed, so pointers into it stay valid until the process
// ends.
const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "gray_flip_halide",
      {BufferArgument("src_y", false, 2), BoolScalar("flip_vertical", false),
       BufferArgument("dst_y", true, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(gray_flip_halide, GrayFlip, Metadata,
                     (halide_buffer_t*, src_y), (bool, flip_vertical),
                     (halide_buffer_t*, dst_y))
