/*
 * Copies interleaved 8-bit images between pixels of different channel counts. RgbRgb describes
 * both buffers once; that description first answers a Halide bounds query and then serves to check
 * real buffers, and pixels are touched only after both steps. The row work goes to the ColorRows
 * table picked for the variant, and the entry macro at the end takes RgbRgb together with
 * Metadata.
 */
#include "image_kernels/rgb_rgb_halide.h"

#include <algorithm>
#include <cstdint>

#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

int RgbRgb(Variant variant, halide_buffer_t* src_rgb,
           halide_buffer_t* dst_rgb) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{src_rgb, "src_rgb", false}, {dst_rgb, "dst_rgb", true}})) {
    return error;
  }
  const int cs = ExtentOf(src_rgb, 2);
  const int wd = ExtentOf(dst_rgb, 0);
  const int hd = ExtentOf(dst_rgb, 1);
  const int cd = ExtentOf(dst_rgb, 2);
  // Output channels past 2 read channel 2 or nothing (alpha is made).
  const int read_channels = std::clamp(cd, 0, 3);

  BufferCheck buffers[2];
  BufferCheck& dst = buffers[0];
  dst.buffer = dst_rgb;
  dst.name = "dst_rgb";
  dst.output = true;
  dst.dimensions = 3;
  BufferCheck& src = buffers[1];
  src.buffer = src_rgb;
  src.name = "src_rgb";
  src.dimensions = 3;
  const int dst_extents[3] = {wd, hd, cd};
  // The source needs only the output's area, so a larger input is cropped. With wd 4 and cd 4,
  // read_channels is 3 and src.required becomes {0, 3}, {0, hd - 1}, {0, 2}.
  const int src_extents[3] = {wd, hd, read_channels};
  for (int d = 0; d < 3; ++d) {
    dst.required[d] = {0, int64_t{dst_extents[d]} - 1};
    dst.query_extent[d] = dst_extents[d];
    src.required[d] = {0, int64_t{src_extents[d]} - 1};
    src.allowed[d] = kFromZero;
    src.query_extent[d] = src_extents[d];
  }
  dst.query_stride[0] = cd;
  dst.query_stride[1] = SaturateToInt(int64_t{wd} * cd);
  dst.query_stride[2] = 1;
  src.query_stride[0] = read_channels;
  src.query_stride[1] = SaturateToInt(int64_t{wd} * read_channels);
  src.query_stride[2] = 1;

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  // Each row starts with an index into buffers (0 output, 1 input) and ends with the value
  // demanded; -1 means that no buffer is named as its source. No row fixes stride.1, so lines may
  // be padded.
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
  // One output channel at a time; channel 3 is opaque alpha, never read.
  for (int c = 0; c < cd; ++c) {
    for (int y = 0; y < hd; ++y) {
      // The constraints made each column stride equal to the channel count, so cs and cd serve as
      // byte steps. With cd 5, output channel 4 reads input channel 2.
      const uint8_t* in =
          c == 3 ? nullptr : src_rgb->host + y * in_stride + std::min(c, 2);
      rows.channel_row(in, cs, 255, dst_rgb->host + y * out_stride + c, cd,
                       wd);
    }
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "rgb_rgb_halide",
      {BufferArgument("src_rgb", false, 3), BufferArgument("dst_rgb", true, 3)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(rgb_rgb_halide, RgbRgb, Metadata,
                     (halide_buffer_t*, src_rgb), (halide_buffer_t*, dst_rgb))
