/*
 * Mirrors an interleaved 8-bit image into an output of the same size. RgbFlip rejects null
 * buffers, describes what it needs of both, answers a bounds query if the call is one, checks the
 * layout, and only then moves pixels row by row. That order matters: the extents are read from the
 * buffers, and a query has no pixels to move. The macro at the end ties RgbFlip and its metadata
 * to the public entry points.
 */
#include "image_kernels/rgb_flip_halide.h"

#include <cstdint>

#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

// The flag picks the axis, not whether to flip: true reverses the rows, false mirrors each row
// left to right.
int RgbFlip(Variant variant, halide_buffer_t* src_rgb, bool flip_vertical,
            halide_buffer_t* dst_rgb) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{src_rgb, "src_rgb", false}, {dst_rgb, "dst_rgb", true}})) {
    return error;
  }
  const int extents[3] = {ExtentOf(src_rgb, 0), ExtentOf(src_rgb, 1),
                          ExtentOf(src_rgb, 2)};
  const int width = extents[0], height = extents[1], channels = extents[2];

  // The output's extents are tied to the input's.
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
  for (int d = 0; d < 3; ++d) {
    // First and last index, both included: an extent of 5 gives 0 to 4. Widening before the
    // subtraction avoids int overflow.
    dst.required[d] = {0, int64_t{extents[d]} - 1};
    dst.allowed[d] = dst.required[d];
    dst.query_extent[d] = extents[d];
    src.required[d] = dst.required[d];
    src.query_extent[d] = extents[d];
  }
  // Suggests packed, interleaved strides to a query: 5 pixels of 3 channels give 3, 15 and 1.
  dst.query_stride[0] = src.query_stride[0] = channels;
  dst.query_stride[1] = src.query_stride[1] =
      SaturateToInt(int64_t{width} * channels);
  dst.query_stride[2] = src.query_stride[2] = 1;

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  // The leading number is an index into `buffers`, and so is the one after the expected text,
  // where -1 marks a constant. Reordering the buffers means renumbering these rows.
  const ConstraintCheck constraints[] = {
      {0, "stride.0", StrideOf(dst_rgb, 0), "", 0, ".extent.2",
       ExtentOf(dst_rgb, 2)},
      {0, "min.0", MinOf(dst_rgb, 0), "0", -1, "", 0},
      {0, "extent.0", ExtentOf(dst_rgb, 0), "", 1, ".extent.0", width},
      {0, "min.1", MinOf(dst_rgb, 1), "0", -1, "", 0},
      {0, "extent.1", ExtentOf(dst_rgb, 1), "", 1, ".extent.1", height},
      {0, "stride.2", StrideOf(dst_rgb, 2), "1", -1, "", 1},
      {0, "min.2", MinOf(dst_rgb, 2), "0", -1, "", 0},
      {0, "extent.2", ExtentOf(dst_rgb, 2), "", 1, ".extent.2", channels},
      {1, "stride.0", StrideOf(src_rgb, 0), "", 1, ".extent.2", channels},
      {1, "stride.2", StrideOf(src_rgb, 2), "1", -1, "", 1},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  const ColorRows& rows = ColorRowsFor(variant);
  // Row strides have no constraint above and may include padding, so each buffer's own is used. As
  // 64-bit values they also keep y * stride from overflowing an int.
  const int64_t in_stride = StrideOf(src_rgb, 1);
  const int64_t out_stride = StrideOf(dst_rgb, 1);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = dst_rgb->host + y * out_stride;
    if (flip_vertical) {
      // With a height of 3, output row 0 reads input row 2.
      rows.move_pixels(src_rgb->host + (height - 1 - y) * in_stride, channels,
                       1, out, channels, 1, width, channels);
    } else {
      // Starts at the last pixel and steps backwards: 4 pixels of 3 channels are read at offsets
      // 9, 6, 3 and 0. The channel step stays 1, so the colour order within a pixel is kept.
      rows.move_pixels(src_rgb->host + y * in_stride +
                           (int64_t{width} - 1) * channels,
                       -channels, 1, out, channels, 1, width, channels);
    }
  }
  return 0;
}

const PipelineMetadata& Metadata() {
  // Built on first use and never deleted, so pointers to its records stay valid until the process
  // ends.
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "rgb_flip_halide",
      {BufferArgument("src_rgb", false, 3), BoolScalar("flip_vertical", false),
       BufferArgument("dst_rgb", true, 3)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

// The parameters are listed in the order of RgbFlip's after the variant, which is also the order
// of the metadata's arguments.
VRQ_PIPELINE_ENTRIES(rgb_flip_halide, RgbFlip, Metadata,
                     (halide_buffer_t*, src_rgb), (bool, flip_vertical),
                     (halide_buffer_t*, dst_rgb))
