/*
 * Turns an interleaved colour image into a gray plane whose width and height decide how much is
 * converted. A call passes through fixed stages: null check, description of what both buffers must
 * cover, answer to a bounds query, buffer and constraint checks, then the pixel work on Halide's
 * worker pool. An error leaves at its stage, so no pixel is converted before the checks pass.
 */
#include "image_kernels/rgb_gray_halide.h"

#include <cstdint>

#include "image_kernels/color_rows.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

int RgbGray(Variant variant, halide_buffer_t* rgb, halide_buffer_t* convert) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{rgb, "rgb", false}, {convert, "convert", true}})) {
    return error;
  }
  const int width = ExtentOf(convert, 0);
  const int height = ExtentOf(convert, 1);
  const int channels = ExtentOf(rgb, 2);

  BufferCheck buffers[2];
  BufferCheck& out = buffers[0];
  out.buffer = convert;
  out.name = "convert";
  out.output = true;
  out.dimensions = 2;
  BufferCheck& in = buffers[1];
  in.buffer = rgb;
  in.name = "rgb";
  in.dimensions = 3;
  for (int d = 0; d < 2; ++d) {
    const int extent = d == 0 ? width : height;
    out.required[d] = {0, int64_t{extent} - 1};
    out.allowed[d] = kFromZero;
    out.query_extent[d] = extent;
    in.required[d] = out.required[d];
    in.allowed[d] = kFromZero;
    in.query_extent[d] = extent;
  }
  // Channels 0 to 2 are required whatever extent the input reports, so a two-channel input fails
  // coverage and a four-channel one passes.
  in.required[2] = {0, 2};
  in.allowed[2] = kFromZero;
  in.query_extent[2] = 3;
  out.query_stride[0] = 1;
  out.query_stride[1] = width;
  in.query_stride[0] = 3;
  in.query_stride[1] = SaturateToInt(int64_t{width} * 3);
  in.query_stride[2] = 1;

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  const ConstraintCheck constraints[] = {
      {0, "stride.0", StrideOf(convert, 0), "1", -1, "", 1},
      {0, "min.0", MinOf(convert, 0), "0", -1, "", 0},
      {0, "min.1", MinOf(convert, 1), "0", -1, "", 0},
      {1, "stride.0", StrideOf(rgb, 0), "", 1, ".extent.2", channels},
      {1, "min.0", MinOf(rgb, 0), "0", -1, "", 0},
      {1, "min.1", MinOf(rgb, 1), "0", -1, "", 0},
      {1, "stride.2", StrideOf(rgb, 2), "1", -1, "", 1},
      {1, "min.2", MinOf(rgb, 2), "0", -1, "", 0},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;

  // The strips share this record on the caller's stack, which works because halide_do_par_for
  // returns only after its tasks have finished.
  GrayStripRecord record = {convert->host, rgb->host,          width, height,
                            StrideOf(convert, 1), channels, StrideOf(rgb, 1)};
  // Rounds up: 9 rows in strips of 8 give (9 + 7) / 8 = 2. The 64-bit sum cannot overflow for a
  // height near the int limit.
  const int strips = static_cast<int>(
      (int64_t{height} + kGrayStripRows - 1) / kGrayStripRows);
  return halide_do_par_for(nullptr, ColorRowsFor(variant).gray_strip, 0,
                           strips, reinterpret_cast<uint8_t*>(&record));
}

const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "rgb_gray_halide",
      {BufferArgument("rgb", false, 3), BufferArgument("convert", true, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(rgb_gray_halide, RgbGray, Metadata,
                     (halide_buffer_t*, rgb), (halide_buffer_t*, convert))
