/*
 * Resizes interleaved 8-bit images by bilinear sampling with fixed-point positions. RgbResize
 * reads the shapes, picks a vector or a generic path, and works out from the scales which part of
 * the input will be touched. That choice feeds the coverage demands, so both are settled before a
 * bounds query is answered or the buffers are checked. Pixels are written only after the buffers
 * and both scales have passed. The two paths share the row arithmetic and differ in how they
 * handle a row.
 */
#include "image_kernels/rgb_resize_halide.h"

#include <algorithm>
#include <cstdint>

#include "image_kernels/bilinear_rows.h"
#include "image_kernels/fixed_point_bilinear.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

// Plain view of a buffer's shape that does not own the pixels. It is filled before the checks run,
// so host may be null until they have passed.
struct Image {
  uint8_t* host;
  int width;
  int height;
  int channels;
  int64_t row_stride;
};

// Any channel counts, one byte at a time; output channels past the input's
// repeat its last channel.
void GenericResize(const Image& src, const Image& dst, int32_t step_x,
                   int32_t step_y) {
  const int shared_channels = std::min(src.channels, dst.channels);
  for (int y = 0; y < dst.height; ++y) {
    // Positions carry 16 fractional bits: the upper part selects the first tap and the fraction
    // becomes the weight of the blend.
    const int32_t py = FixedPosition(y, step_y);
    const int y0 = ClampTap(py >> 16, src.height - 1);
    // At the last row both taps clamp to the same row, so the image edge is repeated instead of
    // read past.
    const int y1 = ClampTap((py >> 16) + 1, src.height - 1);
    const uint32_t wy = WeightOf(py);
    const uint8_t* row0 = src.host + y0 * src.row_stride;
    const uint8_t* row1 = src.host + y1 * src.row_stride;
    uint8_t* out = dst.host + y * dst.row_stride;
    for (int x = 0; x < dst.width; ++x) {
      const int32_t px = FixedPosition(x, step_x);
      // Taps are kept as byte offsets in 64 bits, because column times channel count can exceed an
      // int in a very wide image.
      const int64_t x0 = ClampTap(px >> 16, src.width - 1) * int64_t{src.channels};
      const int64_t x1 =
          ClampTap((px >> 16) + 1, src.width - 1) * int64_t{src.channels};
      const uint32_t wx = WeightOf(px);
      for (int c = 0; c < dst.channels; ++c) {
        // With 3 input and 4 output channels, c = 3 maps to channel 2. The coverage check
        // guarantees at least one input channel, so the index is never negative here.
        const int ci = c < shared_channels ? c : src.channels - 1;
        // Blends along the row first, then between the rows. The tests hold this path and the
        // vector kernels to the same reference, so a change to the arithmetic here has to be
        // matched there.
        const uint32_t top = BlendPair(row0[x0 + ci], row0[x1 + ci], wx);
        const uint32_t bottom = BlendPair(row1[x0 + ci], row1[x1 + ci], wx);
        out[int64_t{x} * dst.channels + c] =
            static_cast<uint8_t>(BlendPair(top, bottom, wy));
      }
    }
  }
}

// Picks the two source rows and the vertical weight for each output row and leaves the horizontal
// work to the kernel. The kernel is not told the channel count, so the caller must pass one that
// fits both images, with both widths at least VectorLanes.
void VectorResize(InterleavedRowKernel row, const Image& src,
                  const Image& dst, int32_t step_x, int32_t step_y) {
  for (int y = 0; y < dst.height; ++y) {
    const int32_t py = FixedPosition(y, step_y);
    const int y0 = ClampTap(py >> 16, src.height - 1);
    const int y1 = ClampTap((py >> 16) + 1, src.height - 1);
    row(src.host + y0 * src.row_stride, src.host + y1 * src.row_stride,
        src.width, dst.width, step_x, WeightOf(py),
        dst.host + y * dst.row_stride);
  }
}

int RgbResize(Variant variant, halide_buffer_t* src_rgb, float scale_x,
              float scale_y, halide_buffer_t* dst_rgb) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{src_rgb, "src_rgb", false}, {dst_rgb, "dst_rgb", true}})) {
    return error;
  }
  const Image src = {src_rgb->host, ExtentOf(src_rgb, 0), ExtentOf(src_rgb, 1),
                     ExtentOf(src_rgb, 2), StrideOf(src_rgb, 1)};
  const Image dst = {dst_rgb->host, ExtentOf(dst_rgb, 0), ExtentOf(dst_rgb, 1),
                     ExtentOf(dst_rgb, 2), StrideOf(dst_rgb, 1)};
  const int32_t step_x = FixedPointStep(scale_x);
  const int32_t step_y = FixedPointStep(scale_y);
  // The narrower of the two images decides: a small input or a small output sends the call to the
  // generic path, even with 3 or 4 channels.
  const bool wide = std::min(src.width, dst.width) >= VectorLanes(variant);
  const bool three = wide && src.channels == 3 && dst.channels == 3;
  const bool four = !three && wide && src.channels == 4 && dst.channels == 4;

  // The input has to cover only what the taps reach. Ten output columns at scale 4 reach column 9
  // * 4 + 1 = 37, or the input's last column if that comes first.
  const int last_column = LastTapReached(dst.width, step_x, src.width);
  const int last_row = LastTapReached(dst.height, step_y, src.height);
  // The lower limit of 0 makes an input without channels fail coverage, since channel 0 is
  // required even then.
  const int last_channel =
      three ? 2
            : (four ? 3
                    : SaturateToInt(std::max<int64_t>(
                          0, int64_t{std::min(src.channels, dst.channels)} - 1)));
  BufferCheck buffers[2];
  BufferCheck& out = buffers[0];
  out.buffer = dst_rgb;
  out.name = "dst_rgb";
  out.output = true;
  out.dimensions = 3;
  out.required[0] = {0, int64_t{dst.width} - 1};
  out.required[1] = {0, int64_t{dst.height} - 1};
  out.required[2] = {0, int64_t{dst.channels} - 1};
  out.query_extent[0] = dst.width;
  out.query_extent[1] = dst.height;
  out.query_extent[2] = dst.channels;
  out.query_stride[0] = dst.channels;
  out.query_stride[1] = dst.width;
  out.query_stride[2] = 1;
  BufferCheck& in = buffers[1];
  in.buffer = src_rgb;
  in.name = "src_rgb";
  in.dimensions = 3;
  in.required[0] = {0, last_column};
  in.required[1] = {0, last_row};
  in.required[2] = {0, last_channel};
  in.query_extent[0] = last_column + 1;
  in.query_extent[1] = last_row + 1;
  in.query_extent[2] = SaturateToInt(int64_t{last_channel} + 1);
  in.query_stride[0] = in.query_extent[2];
  in.query_stride[1] = last_column + 1;
  in.query_stride[2] = 1;

  bool answered = false;
  // Comes before the constraints, because a query may arrive with null hosts and strides not yet
  // filled in.
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  const ConstraintCheck constraints[] = {
      {0, "stride.0", StrideOf(dst_rgb, 0), "", 0, ".extent.2", dst.channels},
      {0, "min.0", MinOf(dst_rgb, 0), "0", -1, "", 0},
      {0, "stride.2", StrideOf(dst_rgb, 2), "1", -1, "", 1},
      {0, "min.2", MinOf(dst_rgb, 2), "0", -1, "", 0},
      {1, "stride.0", StrideOf(src_rgb, 0), "", 1, ".extent.2", src.channels},
      {1, "min.0", MinOf(src_rgb, 0), "0", -1, "", 0},
      {1, "min.1", MinOf(src_rgb, 1), "0", -1, "", 0},
      {1, "stride.2", StrideOf(src_rgb, 2), "1", -1, "", 1},
      {1, "min.2", MinOf(src_rgb, 2), "0", -1, "", 0},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;
  // The first failure is the one returned, so with both scales out of range the caller hears about
  // scale_y.
  if (int error = call.CheckFloatRange("scale_y", scale_y, 0.0f, 1024.0f)) {
    return error;
  }
  if (int error = call.CheckFloatRange("scale_x", scale_x, 0.0f, 1024.0f)) {
    return error;
  }

  // An empty output writes nothing; its other extents may still be huge.
  if (dst.width == 0 || dst.height == 0 || dst.channels == 0) return 0;
  if (three) {
    VectorResize(VectorRgbRow(variant), src, dst, step_x, step_y);
  } else if (four) {
    VectorResize(VectorRgbaRow(variant), src, dst, step_x, step_y);
  } else {
    GenericResize(src, dst, step_x, step_y);
  }
  return 0;
}

// Built on first use and never deleted, so the reference stays valid until the process ends. The
// arguments are listed in the order of the entry point's parameters.
const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "rgb_resize_halide",
      {BufferArgument("src_rgb", false, 3),
       FloatScalar("scale_x", 1.0f, 0.0f, 1024.0f),
       FloatScalar("scale_y", 1.0f, 0.0f, 1024.0f),
       BufferArgument("dst_rgb", true, 3)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(rgb_resize_halide, RgbResize, Metadata,
                     (halide_buffer_t*, src_rgb), (float, scale_x),
                     (float, scale_y), (halide_buffer_t*, dst_rgb))
