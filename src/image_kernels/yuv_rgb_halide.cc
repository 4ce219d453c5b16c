/*
 * Converts luma and half-size chroma to interleaved colour, one row at a time, after all arguments
 * have been checked. YuvRgb works out from the output's size which region of each input it needs,
 * answers a bounds query if one is asked, checks the constraints, and only then calls the
 * variant's row function. The macro at the end ties YuvRgb and Metadata to the public entry
 * points.
 */
#include "image_kernels/yuv_rgb_halide.h"

#include <algorithm>
#include <cstdint>

#include "image_kernels/chroma_checks.h"
#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

int YuvRgb(Variant variant, halide_buffer_t* src_y, halide_buffer_t* src_uv,
           bool halve, halide_buffer_t* rgb) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull({{src_y, "src_y", false},
                                     {src_uv, "src_uv", false},
                                     {rgb, "rgb", true}})) {
    return error;
  }
  // Extents may be read only after the null check above.
  const int width = ExtentOf(rgb, 0);
  const int height = ExtentOf(rgb, 1);
  const int channels = ExtentOf(rgb, 2);
  // Every variant converts rows of any width from column 0, so that a call
  // succeeds or fails alike on every processor.
  const int64_t w = width, h = height;

  // The order is rgb, src_uv, src_y. The constraints below refer to buffers by these indexes, and
  // a fault in the chroma is reported before one in the luma.
  BufferCheck buffers[3];
  BufferCheck& out = buffers[0];
  out.buffer = rgb;
  out.name = "rgb";
  out.output = true;
  out.dimensions = 3;
  out.required[0] = {0, w - 1};
  out.required[1] = {0, h - 1};
  out.required[2] = {0, int64_t{channels} - 1};
  out.allowed[0] = kFromZero;
  out.allowed[2] = kFromZero;
  out.query_extent[0] = width;
  out.query_extent[1] = height;
  out.query_extent[2] = channels;
  out.query_stride[0] = channels;
  out.query_stride[1] = SaturateToInt(w * channels);
  out.query_stride[2] = 1;
  BufferCheck& in_y = buffers[2];
  in_y.buffer = src_y;
  in_y.name = "src_y";
  in_y.dimensions = 2;
  // An empty output needs nothing, with or without halving.
  const auto luma = [halve](int64_t extent) -> Range {
    if (extent <= 0) return {0, -1};
    return Range{0, halve ? 2 * extent - 2 : extent - 1};
  };
  in_y.required[0] = luma(w);
  in_y.required[1] = luma(h);
  int64_t luma_extent[2];
  for (int d = 0; d < 2; ++d) {
    in_y.allowed[d] = kFromZero;
    luma_extent[d] =
        std::max<int64_t>(0, in_y.required[d].max - in_y.required[d].min + 1);
    in_y.query_extent[d] = SaturateToInt(luma_extent[d]);
  }
  in_y.query_stride[0] = 1;
  in_y.query_stride[1] = in_y.query_extent[0];
  // The shift rounds down, so a width of 0 gives -1 >> 1 = -1, an empty range; dividing by 2 would
  // give 0 and ask for a column.
  const Range chroma_x = halve ? Range{0, w - 1} : Range{0, (w - 1) >> 1};
  const Range chroma_y = halve ? Range{0, h - 1} : Range{0, (h - 1) >> 1};
  DescribeChroma(buffers[1], src_uv, "src_uv", false, chroma_x, chroma_y,
                 luma_extent[0], luma_extent[1]);

  bool answered = false;
  // This must precede CheckBuffers, because a queried buffer has no host memory to check.
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  ConstraintCheck constraints[13];
  constraints[0] = {0, "stride.0", StrideOf(rgb, 0), "", 0, ".extent.2",
                    channels};
  constraints[1] = {0, "min.0", MinOf(rgb, 0), "0", -1, "", 0};
  constraints[2] = {0, "stride.2", StrideOf(rgb, 2), "1", -1, "", 1};
  constraints[3] = {0, "min.2", MinOf(rgb, 2), "0", -1, "", 0};
  // Fills slots 4 to 9. The chroma is held to the extents of the luma buffer passed in, not to the
  // part of it this call reads.
  ChromaConstraints(1, src_uv, 2, ExtentOf(src_y, 0), ExtentOf(src_y, 1),
                    &constraints[4]);
  constraints[10] = {2, "stride.0", StrideOf(src_y, 0), "1", -1, "", 1};
  constraints[11] = {2, "min.0", MinOf(src_y, 0), "0", -1, "", 0};
  constraints[12] = {2, "min.1", MinOf(src_y, 1), "0", -1, "", 0};
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const ColorRows& rows = ColorRowsFor(variant);
  const int64_t y_stride = StrideOf(src_y, 1);
  const int64_t uv0 = StrideOf(src_uv, 0), uv1 = StrideOf(src_uv, 1);
  const int64_t uv2 = StrideOf(src_uv, 2);
  const int64_t out_stride = StrideOf(rgb, 1);
  // 64-bit row numbers and strides keep the offsets from overflowing int on large images. No min
  // is subtracted from the luma rows, since the constraints have fixed it at 0.
  for (int64_t y = 0; y < h; ++y) {
    const int64_t luma_row = halve ? 2 * y : y;
    // At full size, rows 0 and 1 share chroma row 0; with halving, each output row has a chroma
    // row of its own.
    const int64_t chroma_row = halve ? y : y >> 1;
    rows.yuv_to_rgb(src_y->host + luma_row * y_stride,
                    src_uv->host + chroma_row * uv1, uv0, uv2, halve,
                    rgb->host + y * out_stride, channels, width);
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  // Built on first use and never deleted, so the records handed out stay valid until the process
  // ends.
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "yuv_rgb_halide",
      {BufferArgument("src_y", false, 2), BufferArgument("src_uv", false, 3, 2),
       BoolScalar("halve", false), BufferArgument("rgb", true, 3)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(yuv_rgb_halide, YuvRgb, Metadata,
                     (halide_buffer_t*, src_y), (halide_buffer_t*, src_uv),
                     (bool, halve), (halide_buffer_t*, rgb))
