/*
 * Mirrors a Y plane and its chroma along one axis per call. YuvFlip describes four buffers,
 * answers a bounds query or checks them, and then mirrors luma and chroma in two independent
 * passes. Upside down means choosing another input row and copying it forwards; left to right
 * means keeping the row and reading it backwards. Luma goes through the PlaneCopyRows table and
 * chroma through ColorRows, whose move_pixels can step over any spacing.
 */
#include "image_kernels/yuv_flip_halide.h"

#include <algorithm>
#include <cstdint>

#include "image_kernels/chroma_checks.h"
#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"
#include "image_kernels/plane_copy_rows.h"

namespace image_kernels {
namespace {

int YuvFlip(Variant variant, halide_buffer_t* src_y, halide_buffer_t* src_uv,
            bool flip_vertical, halide_buffer_t* dst_y,
            halide_buffer_t* dst_uv) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull({{src_y, "src_y", false},
                                     {src_uv, "src_uv", false},
                                     {dst_y, "dst_y", true},
                                     {dst_uv, "dst_uv", true}})) {
    return error;
  }
  const int width = ExtentOf(src_y, 0);
  const int height = ExtentOf(src_y, 1);
  const int64_t out_width = ExtentOf(dst_y, 0);
  const int64_t out_height = ExtentOf(dst_y, 1);

  // The order is dst_uv, dst_y, src_uv, src_y; the constraints below refer to these positions, so
  // moving a buffer means renumbering them.
  BufferCheck buffers[4];
  // The outputs are tied to the input's sizes.
  DescribeChroma(buffers[0], dst_uv, "dst_uv", true,
                 {0, HalfUp(out_width) - 1}, {0, HalfUp(out_height) - 1},
                 width, height);
  BufferCheck& out_y = buffers[1];
  out_y.buffer = dst_y;
  out_y.name = "dst_y";
  out_y.output = true;
  out_y.dimensions = 2;
  BufferCheck& in_y = buffers[3];
  in_y.buffer = src_y;
  in_y.name = "src_y";
  in_y.dimensions = 2;
  for (int d = 0; d < 2; ++d) {
    const int extent = d == 0 ? width : height;
    out_y.required[d] = {0, int64_t{extent} - 1};
    out_y.allowed[d] = out_y.required[d];
    out_y.query_extent[d] = extent;
    in_y.required[d] = out_y.required[d];
    in_y.query_extent[d] = extent;
  }
  out_y.query_stride[0] = in_y.query_stride[0] = 1;
  out_y.query_stride[1] = in_y.query_stride[1] = width;
  // The hull of the chroma that either direction reads.
  const auto hull = [](int64_t luma_in, int64_t luma_out) -> Range {
    // A forward read covers 0 to HalfUp(luma_out) - 1, and a mirrored one runs down from
    // HalfUp(luma_in) - 1 for as many samples. With luma_in 6 and luma_out 10 these are {0, 4} and
    // {-2, 2}, so the hull is {-2, 4}, more than the 3 samples of such an input can cover. Equal
    // sizes give just the input's own range.
    return {std::min<int64_t>(0, HalfUp(luma_in) - HalfUp(luma_out)),
            std::max(HalfUp(luma_out), HalfUp(luma_in)) - 1};
  };
  DescribeChroma(buffers[2], src_uv, "src_uv", false, hull(width, out_width),
                 hull(height, out_height), width, height);

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  // Slots 0 to 5 and 11 to 16 are left to ChromaConstraints, each call given the luma extents of
  // its own side. Slots 8 and 10 make dst_y as large as src_y, which lets the loops below use the
  // input's sizes for the outputs too.
  ConstraintCheck constraints[18];
  ChromaConstraints(0, dst_uv, 1, ExtentOf(dst_y, 0), ExtentOf(dst_y, 1),
                    &constraints[0]);
  constraints[6] = {1, "stride.0", StrideOf(dst_y, 0), "1", -1, "", 1};
  constraints[7] = {1, "min.0", MinOf(dst_y, 0), "0", -1, "", 0};
  constraints[8] = {1, "extent.0", ExtentOf(dst_y, 0), "", 3, ".extent.0",
                    width};
  constraints[9] = {1, "min.1", MinOf(dst_y, 1), "0", -1, "", 0};
  constraints[10] = {1, "extent.1", ExtentOf(dst_y, 1), "", 3, ".extent.1",
                     height};
  ChromaConstraints(2, src_uv, 3, width, height, &constraints[11]);
  constraints[17] = {3, "stride.0", StrideOf(src_y, 0), "1", -1, "", 1};
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const PlaneCopyRows& plane = PlaneCopyRowsFor(variant);
  const int64_t in_stride = StrideOf(src_y, 1);
  const int64_t out_stride = StrideOf(dst_y, 1);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = dst_y->host + y * out_stride;
    // With height 4, output row 0 takes input row 3 when flipping upside down, and otherwise input
    // row 0 read from right to left.
    if (flip_vertical) {
      plane.copy(src_y->host + (height - 1 - y) * in_stride, out, width);
    } else {
      plane.reverse(src_y->host + y * in_stride, out, width);
    }
  }

  const ColorRows& rows = ColorRowsFor(variant);
  const int chroma_width = static_cast<int>(HalfUp(width));
  const int chroma_height = static_cast<int>(HalfUp(height));
  const int64_t in0 = StrideOf(src_uv, 0), in1 = StrideOf(src_uv, 1);
  const int64_t in2 = StrideOf(src_uv, 2);
  const int64_t out0 = StrideOf(dst_uv, 0), out1 = StrideOf(dst_uv, 1);
  const int64_t out2 = StrideOf(dst_uv, 2);
  for (int y = 0; y < chroma_height; ++y) {
    // Left to right starts at the last sample and steps by -in0: with chroma_width 3 it reads
    // offsets 2 * in0, in0 and 0. Upside down keeps the forward step and starts at the mirrored
    // row.
    const uint8_t* in =
        flip_vertical ? src_uv->host + (chroma_height - 1 - y) * in1
                      : src_uv->host + y * in1 + (chroma_width - 1) * in0;
    // The last argument moves both channels of a sample together, so they keep their order while
    // the pixels are mirrored; in2 and out2 lead from one channel to the next on each side.
    rows.move_pixels(in, flip_vertical ? in0 : -in0, in2,
                     dst_uv->host + y * out1, out0, out2, chroma_width, 2);
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "yuv_flip_halide",
      {BufferArgument("src_y", false, 2), BufferArgument("src_uv", false, 3, 2),
       BoolScalar("flip_vertical", false), BufferArgument("dst_y", true, 2),
       BufferArgument("dst_uv", true, 3, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(yuv_flip_halide, YuvFlip, Metadata,
                     (halide_buffer_t*, src_y), (halide_buffer_t*, src_uv),
                     (bool, flip_vertical), (halide_buffer_t*, dst_y),
                     (halide_buffer_t*, dst_uv))
