/*
 * Resizes a Y plane and its two-channel chroma with bilinear blending in fixed point. YuvResize
 * turns the two scales into steps between output samples, works out from them which input is
 * needed, and answers a bounds query or checks buffers and scales before writing. Luma then goes
 * row by row through a vector or scalar kernel, while ResizeChroma handles both chroma channels
 * itself. InputRegion and the sampling loops derive positions from the same FixedPosition, so the
 * checked region and the taps must be changed together.
 */
#include "image_kernels/yuv_resize_halide.h"

#include <algorithm>
#include <cstdint>

#include "image_kernels/bilinear_rows.h"
#include "image_kernels/fixed_point_bilinear.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

// [first, last] clamped into the buffer's own [min, min + extent - 1]:
// inside any non-empty buffer, so only an empty dimension fails coverage.
Range ClampedRegion(const halide_buffer_t* buffer, int dimension,
                    int64_t first, int64_t last) {
  const int64_t min = MinOf(buffer, dimension);
  const int64_t max = min + ExtentOf(buffer, dimension) - 1;
  // The lower bound is applied last, which decides the empty case: with min 0 and extent 0, max is
  // -1 and every value becomes 0, giving {0, 0}, a sample that an empty buffer cannot cover. With
  // extent 4, a request for {0, 6} shrinks to {0, 3}.
  const auto clamp = [&](int64_t v) { return std::max(std::min(v, max), min); };
  return {clamp(first), clamp(last)};
}

// From the first tap of output 0 to the second tap of the last output.
Range InputRegion(const halide_buffer_t* buffer, int dimension, int outputs,
                  int32_t step) {
  // Positions carry 16 fraction bits, so the shift leaves the index of the first tap and the + 1
  // adds its neighbour: a last position of 7.5 asks for samples up to 8, before clamping.
  return ClampedRegion(buffer, dimension, 0,
                       (FixedPosition(int64_t{outputs} - 1, step) >> 16) + 1);
}

// Chroma: scalar in every variant, each sample through its own strides.
void ResizeChroma(const halide_buffer_t* src, const halide_buffer_t* dst,
                  int32_t step_x, int32_t step_y) {
  const int source_width = ExtentOf(src, 0);
  const int source_height = ExtentOf(src, 1);
  const int width = ExtentOf(dst, 0);
  const int height = ExtentOf(dst, 1);
  const int64_t s0 = StrideOf(src, 0), s1 = StrideOf(src, 1),
                s2 = StrideOf(src, 2);
  const int64_t d0 = StrideOf(dst, 0), d1 = StrideOf(dst, 1),
                d2 = StrideOf(dst, 2);
  for (int c = 0; c < 2; ++c) {
    const uint8_t* in = src->host + c * s2;
    uint8_t* out = dst->host + c * d2;
    for (int v = 0; v < height; ++v) {
      const int32_t py = FixedPosition(v, step_y);
      // Taps are held at the last source row, so the edge repeats instead of being read past: in a
      // source of 4 rows, a position of 3.5 uses row 3 for both taps. They are multiplied by the
      // stride here, which makes y0 and y1 byte offsets rather than row numbers.
      const int64_t y0 = ClampTap(py >> 16, source_height - 1) * s1;
      const int64_t y1 = ClampTap((py >> 16) + 1, source_height - 1) * s1;
      const uint32_t wy = WeightOf(py);
      for (int u = 0; u < width; ++u) {
        const int32_t px = FixedPosition(u, step_x);
        const int64_t x0 = ClampTap(px >> 16, source_width - 1) * s0;
        const int64_t x1 = ClampTap((px >> 16) + 1, source_width - 1) * s0;
        const uint32_t wx = WeightOf(px);
        // The blend goes across within each of the two source rows first and then down between the
        // results; the value is narrowed to a byte only when stored.
        const uint32_t top = BlendPair(in[y0 + x0], in[y0 + x1], wx);
        const uint32_t bottom = BlendPair(in[y1 + x0], in[y1 + x1], wx);
        out[v * d1 + u * d0] = static_cast<uint8_t>(BlendPair(top, bottom, wy));
      }
    }
  }
}

int YuvResize(Variant variant, halide_buffer_t* src_y, halide_buffer_t* src_uv,
              float scale_x, float scale_y, halide_buffer_t* dst_y,
              halide_buffer_t* dst_uv) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull({{src_y, "src_y", false},
                                     {src_uv, "src_uv", false},
                                     {dst_y, "dst_y", true},
                                     {dst_uv, "dst_uv", true}})) {
    return error;
  }
  const int source_width = ExtentOf(src_y, 0);
  const int source_height = ExtentOf(src_y, 1);
  const int width = ExtentOf(dst_y, 0);
  const int height = ExtentOf(dst_y, 1);
  // Odd extents round up, so width 5 gives 3 chroma columns. Widening before the + 1 keeps an
  // extent of INT_MAX from overflowing.
  const int chroma_width = SaturateToInt((int64_t{width} + 1) / 2);
  const int chroma_height = SaturateToInt((int64_t{height} + 1) / 2);
  // Luma and chroma share these steps: chroma is halved on the input and the output alike, so the
  // ratio between them stays the same.
  const int32_t step_x = FixedPointStep(scale_x);
  const int32_t step_y = FixedPointStep(scale_y);

  BufferCheck buffers[4];
  BufferCheck& out_uv = buffers[0];
  out_uv.buffer = dst_uv;
  out_uv.name = "dst_uv";
  out_uv.output = true;
  out_uv.dimensions = 3;
  // The chroma output is required over its own extents: a wrong extent is
  // then reported by its constraint, and only a nonzero min by coverage.
  for (int d = 0; d < 3; ++d) {
    out_uv.required[d] = {0, int64_t{ExtentOf(dst_uv, d)} - 1};
  }
  out_uv.query_extent[0] = chroma_width;
  out_uv.query_extent[1] = chroma_height;
  out_uv.query_extent[2] = 2;
  // A query is offered planar chroma: for 3 x 2 samples the strides are 1, 3 and 6, so the second
  // channel follows the whole first one.
  out_uv.query_stride[0] = 1;
  out_uv.query_stride[1] = chroma_width;
  out_uv.query_stride[2] =
      SaturateToInt(int64_t{chroma_width} * chroma_height);
  BufferCheck& out_y = buffers[1];
  out_y.buffer = dst_y;
  out_y.name = "dst_y";
  out_y.output = true;
  out_y.dimensions = 2;
  out_y.required[0] = {0, int64_t{width} - 1};
  out_y.required[1] = {0, int64_t{height} - 1};
  out_y.query_extent[0] = width;
  out_y.query_extent[1] = height;
  out_y.query_stride[0] = 1;
  out_y.query_stride[1] = width;
  BufferCheck& in_y = buffers[3];
  in_y.buffer = src_y;
  in_y.name = "src_y";
  in_y.dimensions = 2;
  // The regions are clamped to the input's own extents, because the sampling loops clamp their
  // taps too. An output that reaches past the input's edge therefore passes coverage and repeats
  // the edge pixels.
  in_y.required[0] = InputRegion(src_y, 0, width, step_x);
  in_y.required[1] = InputRegion(src_y, 1, height, step_y);
  for (int d = 0; d < 2; ++d) {
    in_y.allowed[d] = kFromZero;
    // The extent is counted from 0, not from the region's min, in line with the pinned mins: a
    // region of {0, 3} gives 4.
    in_y.query_extent[d] = SaturateToInt(in_y.required[d].max + 1);
  }
  in_y.query_stride[0] = 1;
  in_y.query_stride[1] = in_y.query_extent[0];
  BufferCheck& in_uv = buffers[2];
  in_uv.buffer = src_uv;
  in_uv.name = "src_uv";
  in_uv.dimensions = 3;
  in_uv.required[0] = InputRegion(src_uv, 0, chroma_width, step_x);
  in_uv.required[1] = InputRegion(src_uv, 1, chroma_height, step_y);
  in_uv.required[2] = ClampedRegion(src_uv, 2, 0, 1);
  // The chroma's extents are tied to the luma's: as queried, or as given.
  const int luma_extent[2] = {
      IsBoundsQuery(src_y) ? in_y.query_extent[0] : source_width,
      IsBoundsQuery(src_y) ? in_y.query_extent[1] : source_height};
  for (int d = 0; d < 2; ++d) {
    // A luma extent of 5 ties the chroma to 3 samples, allowed over {0, 2}.
    const int tied = SaturateToInt((int64_t{luma_extent[d]} + 1) / 2);
    in_uv.allowed[d] = {0, int64_t{tied} - 1};
    in_uv.query_extent[d] = tied;
  }
  in_uv.allowed[2] = {0, 1};
  in_uv.query_extent[2] = 2;
  in_uv.query_stride[0] = 1;
  in_uv.query_stride[1] = in_uv.query_extent[0];
  in_uv.query_stride[2] =
      SaturateToInt(int64_t{in_uv.query_extent[0]} * in_uv.query_extent[1]);

  bool answered = false;
  // A query returns before the constraints and the scale checks, so it is answered without the
  // scales having been compared with their limits.
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  // The first number of a row is the index in buffers and the last one the value demanded; the
  // texts around the second index spell out the expected expression, such as half the extent of
  // buffer 1 rounded up. No row fixes a chroma stride, which is why ResizeChroma addresses every
  // sample through all three strides.
  const ConstraintCheck constraints[] = {
      {0, "min.0", MinOf(dst_uv, 0), "0", -1, "", 0},
      {0, "extent.0", ExtentOf(dst_uv, 0), "((", 1, ".extent.0 + 1)/2)",
       chroma_width},
      {0, "min.1", MinOf(dst_uv, 1), "0", -1, "", 0},
      {0, "extent.1", ExtentOf(dst_uv, 1), "((", 1, ".extent.1 + 1)/2)",
       chroma_height},
      {0, "min.2", MinOf(dst_uv, 2), "0", -1, "", 0},
      {0, "extent.2", ExtentOf(dst_uv, 2), "2", -1, "", 2},
      {1, "stride.0", StrideOf(dst_y, 0), "1", -1, "", 1},
      {1, "min.0", MinOf(dst_y, 0), "0", -1, "", 0},
      {2, "min.0", MinOf(src_uv, 0), "0", -1, "", 0},
      {2, "extent.0", ExtentOf(src_uv, 0), "((", 3, ".extent.0 + 1)/2)",
       SaturateToInt((int64_t{source_width} + 1) / 2)},
      {2, "min.1", MinOf(src_uv, 1), "0", -1, "", 0},
      {2, "extent.1", ExtentOf(src_uv, 1), "((", 3, ".extent.1 + 1)/2)",
       SaturateToInt((int64_t{source_height} + 1) / 2)},
      {2, "min.2", MinOf(src_uv, 2), "0", -1, "", 0},
      {2, "extent.2", ExtentOf(src_uv, 2), "2", -1, "", 2},
      {3, "stride.0", StrideOf(src_y, 0), "1", -1, "", 1},
      {3, "min.0", MinOf(src_y, 0), "0", -1, "", 0},
      {3, "min.1", MinOf(src_y, 1), "0", -1, "", 0},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;
  // Scales are checked after the buffers, scale_y before scale_x, and the first failure is
  // returned. Reordering these checks changes which error code a caller with several wrong
  // arguments gets.
  if (int error = call.CheckFloatRange("scale_y", scale_y, 0.0f, 1024.0f)) {
    return error;
  }
  if (int error = call.CheckFloatRange("scale_x", scale_x, 0.0f, 1024.0f)) {
    return error;
  }

  // An empty luma output has empty chroma too and writes nothing; its other
  // extent may still be huge.
  if (width == 0 || height == 0) return 0;
  // Luma rows, serially on the calling thread.
  const PlaneRowKernel row =
      std::min(source_width, width) >= VectorLanes(variant)
          ? VectorPlaneRow(variant)
          : ScalarPlaneRow;
  const int64_t source_stride = StrideOf(src_y, 1);
  const int64_t stride = StrideOf(dst_y, 1);
  for (int y = 0; y < height; ++y) {
    const int32_t py = FixedPosition(y, step_y);
    // Neither source extent is 0 by now, since an empty dimension fails coverage, so the upper
    // bound source_height - 1 is a real row.
    const int y0 = ClampTap(py >> 16, source_height - 1);
    const int y1 = ClampTap((py >> 16) + 1, source_height - 1);
    // The kernel gets both source rows whole and does the horizontal stepping itself from step_x;
    // near the bottom edge y0 and y1 may be the same row, which simply blends it with itself.
    row(src_y->host + y0 * source_stride, src_y->host + y1 * source_stride,
        source_width, width, step_x, WeightOf(py), dst_y->host + y * stride,
        nullptr);
  }
  // Chroma runs after luma but uses none of its results, only the same two steps.
  ResizeChroma(src_uv, dst_uv, step_x, step_y);
  return 0;
}

// Built on the first call and then kept, so the returned reference stays valid. The limits 0 and
// 1024 given for the scales repeat those that YuvResize checks, and both places have to change
// together.
const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "yuv_resize_halide",
      {BufferArgument("src_y", false, 2), BufferArgument("src_uv", false, 3, 2),
       FloatScalar("scale_x", 1.0f, 0.0f, 1024.0f),
       FloatScalar("scale_y", 1.0f, 0.0f, 1024.0f),
       BufferArgument("dst_y", true, 2), BufferArgument("dst_uv", true, 3, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

// The arguments are listed in the order of YuvResize's parameters after variant. The two scales
// have the same type, so swapping them would still compile.
VRQ_PIPELINE_ENTRIES(yuv_resize_halide, YuvResize, Metadata,
                     (halide_buffer_t*, src_y), (halide_buffer_t*, src_uv),
                     (float, scale_x), (float, scale_y),
                     (halide_buffer_t*, dst_y), (halide_buffer_t*, dst_uv))
