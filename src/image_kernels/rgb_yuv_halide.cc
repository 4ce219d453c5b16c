/*
 * Converts an interleaved colour image to a Y plane and a subsampled chroma buffer. RgbYuv takes
 * its sizes from dst_y, ties dst_uv and the input to them, and after the checks makes two separate
 * passes over the input: luma from every row, then chroma from every second row. Both passes use
 * row functions of the same ColorRows table.
 */
#include "image_kernels/rgb_yuv_halide.h"

#include <cstdint>

#include "image_kernels/chroma_checks.h"
#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

int RgbYuv(Variant variant, halide_buffer_t* rgb, halide_buffer_t* dst_y,
           halide_buffer_t* dst_uv) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull({{rgb, "rgb", false},
                                     {dst_y, "dst_y", true},
                                     {dst_uv, "dst_uv", true}})) {
    return error;
  }
  const int width = ExtentOf(dst_y, 0);
  const int height = ExtentOf(dst_y, 1);
  const int channels = ExtentOf(rgb, 2);
  const int64_t chroma_width = HalfUp(width);
  const int64_t chroma_height = HalfUp(height);

  // The positions matter: the first and fifth fields of the constraints below name buffers by
  // index, 0 for dst_uv, 1 for dst_y and 2 for rgb.
  BufferCheck buffers[3];
  DescribeChroma(buffers[0], dst_uv, "dst_uv", true, {0, chroma_width - 1},
                 {0, chroma_height - 1}, width, height);
  BufferCheck& out_y = buffers[1];
  out_y.buffer = dst_y;
  out_y.name = "dst_y";
  out_y.output = true;
  out_y.dimensions = 2;
  BufferCheck& in = buffers[2];
  in.buffer = rgb;
  in.name = "rgb";
  in.dimensions = 3;
  for (int d = 0; d < 2; ++d) {
    const int extent = d == 0 ? width : height;
    out_y.required[d] = {0, int64_t{extent} - 1};
    out_y.query_extent[d] = extent;
    in.required[d] = out_y.required[d];
    in.allowed[d] = kFromZero;
    in.query_extent[d] = extent;
  }
  out_y.query_stride[0] = 1;
  out_y.query_stride[1] = width;
  // Three channels are required whatever the input holds. A fourth is stepped over, because the
  // row functions are given the real channel count as their pixel step.
  in.required[2] = {0, 2};
  in.allowed[2] = kFromZero;
  in.query_extent[2] = 3;
  in.query_stride[0] = 3;
  in.query_stride[1] = SaturateToInt(int64_t{width} * 3);
  in.query_stride[2] = 1;

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  // Slots 0 to 5 are left to ChromaConstraints and the lines after it fill 6 to 11, so the array
  // is exactly full; a new check needs a larger array and its own slot.
  ConstraintCheck constraints[12];
  ChromaConstraints(0, dst_uv, 1, width, height, &constraints[0]);
  constraints[6] = {1, "stride.0", StrideOf(dst_y, 0), "1", -1, "", 1};
  constraints[7] = {2, "stride.0", StrideOf(rgb, 0), "", 2, ".extent.2",
                    channels};
  constraints[8] = {2, "min.0", MinOf(rgb, 0), "0", -1, "", 0};
  constraints[9] = {2, "min.1", MinOf(rgb, 1), "0", -1, "", 0};
  constraints[10] = {2, "stride.2", StrideOf(rgb, 2), "1", -1, "", 1};
  constraints[11] = {2, "min.2", MinOf(rgb, 2), "0", -1, "", 0};
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const ColorRows& rows = ColorRowsFor(variant);
  const int64_t in_stride = StrideOf(rgb, 1);
  const int64_t y_stride = StrideOf(dst_y, 1);
  for (int y = 0; y < height; ++y) {
    rows.rgb_to_gray(rgb->host + y * in_stride, channels,
                     dst_y->host + y * y_stride, width);
  }
  const int64_t uv0 = StrideOf(dst_uv, 0), uv1 = StrideOf(dst_uv, 1);
  const int64_t uv2 = StrideOf(dst_uv, 2);
  for (int64_t cy = 0; cy < chroma_height; ++cy) {
    // Chroma row cy reads input row 2 * cy alone: row 2 comes from input row 4, and odd input rows
    // add nothing. uv0 and uv2 are passed apart, so the spacing of pixels and that of channels are
    // independent.
    rows.rgb_to_chroma(rgb->host + 2 * cy * in_stride, channels,
                       dst_uv->host + cy * uv1, uv0, uv2,
                       static_cast<int>(chroma_width));
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "rgb_yuv_halide",
      {BufferArgument("rgb", false, 3), BufferArgument("dst_y", true, 2),
       BufferArgument("dst_uv", true, 3, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(rgb_yuv_halide, RgbYuv, Metadata,
                     (halide_buffer_t*, rgb), (halide_buffer_t*, dst_y),
                     (halide_buffer_t*, dst_uv))
