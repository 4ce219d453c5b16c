#include "image_kernels/gray_resize_halide.h"

#include <algorithm>
#include <cstdint>

#include "image_kernels/bilinear_rows.h"
#include "image_kernels/fixed_point_bilinear.h"
#include "image_kernels/pipeline_frame.h"
#include "image_kernels/pipeline_metadata.h"

namespace image_kernels {
namespace {

// A strip is 8 rows, split into two tasks of 4; the last strip is shifted
// up to end at the last row and may repeat rows with identical bytes.
constexpr int kStripRows = 8;
constexpr int kHalfStripRows = 4;

// Below this many output pixels (the detector's inputs are 320 x 320) a
// whole resize takes a few microseconds, less than waking the worker pool
// costs, so its strips run on the calling thread.
constexpr int64_t kParallelMinOutputPixels = int64_t{1} << 18;

// Widest output whose column taps are shared by all rows of a call.
constexpr int kSharedTapColumns = 2048;

// Everything the strip tasks need; lives on the caller's stack for the
// whole parallel loop.
struct ResizeClosure {
  PlaneResize plane;
  PlaneRowsKernel rows;
  int output_height;
};

// The last strip is shifted up to end at the last row; the rows it shares
// with the strip before are left to that strip, so that no two tasks write
// the same bytes at once (each row's bytes do not depend on the strip).
struct HalfStripClosure {
  const ResizeClosure* resize;
  int first_row;
  int first_own_row;
};

int HalfStripTask(void* /*user_context*/, int half, uint8_t* closure) {
  const auto* strip = reinterpret_cast<const HalfStripClosure*>(closure);
  const int first = strip->first_row + kHalfStripRows * half;
  const int end = first + kHalfStripRows;
  const int own_first = std::max(first, strip->first_own_row);
  if (own_first < end) strip->resize->rows(strip->resize->plane, own_first, end);
  return 0;
}

int StripTask(void* /*user_context*/, int strip, uint8_t* closure) {
  const auto* resize = reinterpret_cast<const ResizeClosure*>(closure);
  HalfStripClosure half = {
      resize,
      std::min(kStripRows * strip, resize->output_height - kStripRows),
      kStripRows * strip};
  return halide_do_par_for(nullptr, HalfStripTask, 0, 2,
                           reinterpret_cast<uint8_t*>(&half));
}

int GrayResize(Variant variant, halide_buffer_t* src_y, float scale_x,
               float scale_y, halide_buffer_t* dst_y) {
  const FrameCall call(variant);
  if (int error = call.CheckNotNull(
          {{src_y, "src_y", false}, {dst_y, "dst_y", true}})) {
    return error;
  }
  const int source_width = ExtentOf(src_y, 0);
  const int source_height = ExtentOf(src_y, 1);
  const int output_width = ExtentOf(dst_y, 0);
  const int output_height = ExtentOf(dst_y, 1);
  const int32_t step_x = FixedPointStep(scale_x);
  const int32_t step_y = FixedPointStep(scale_y);
  const bool vector_path =
      std::min(source_width, output_width) >= VectorLanes(variant);

  const int last_column = LastTapReached(output_width, step_x, source_width);
  const int last_row = LastTapReached(output_height, step_y, source_height);
  BufferCheck buffers[2];
  BufferCheck& dst = buffers[0];
  dst.buffer = dst_y;
  dst.name = "dst_y";
  dst.output = true;
  dst.dimensions = 2;
  dst.required[0] = {0, int64_t{output_width} - 1};
  dst.required[1] = {
      vector_path ? int64_t{std::min(output_height, kStripRows)} - kStripRows
                  : 0,
      int64_t{output_height} - 1};
  dst.allowed[0] = dst.required[0];
  dst.allowed[1] = {0, int64_t{output_height} - 1};
  dst.query_extent[0] = output_width;
  dst.query_extent[1] = output_height;
  dst.query_stride[0] = 1;
  dst.query_stride[1] = output_width;
  BufferCheck& src = buffers[1];
  src.buffer = src_y;
  src.name = "src_y";
  src.dimensions = 2;
  src.required[0] = {0, last_column};
  src.required[1] = {0, last_row};
  src.allowed[0] = kFromZero;
  src.allowed[1] = kFromZero;
  src.query_extent[0] = last_column + 1;
  src.query_extent[1] = last_row + 1;
  src.query_stride[0] = 1;
  src.query_stride[1] = last_column + 1;

  bool answered = false;
  if (int error = call.AnswerBoundsQuery(buffers, &answered)) return error;
  if (answered) return 0;

  const ConstraintCheck constraints[] = {
      {0, "stride.0", StrideOf(dst_y, 0), "1", -1, "", 1},
      {0, "min.0", MinOf(dst_y, 0), "0", -1, "", 0},
      {0, "min.1", MinOf(dst_y, 1), "0", -1, "", 0},
      {1, "stride.0", StrideOf(src_y, 0), "1", -1, "", 1},
      {1, "min.0", MinOf(src_y, 0), "0", -1, "", 0},
      {1, "min.1", MinOf(src_y, 1), "0", -1, "", 0},
  };
  if (int error = call.CheckBuffers(buffers, constraints)) return error;
  if (int error = call.CheckFloatRange("scale_y", scale_y, 0.0f, 1024.0f)) {
    return error;
  }
  if (int error = call.CheckFloatRange("scale_x", scale_x, 0.0f, 1024.0f)) {
    return error;
  }

  PlaneResize plane = {static_cast<const uint8_t*>(src_y->host),
                       StrideOf(src_y, 1),
                       source_width,
                       source_height,
                       dst_y->host,
                       StrideOf(dst_y, 1),
                       output_width,
                       step_x,
                       step_y,
                       nullptr};
  if (!vector_path) {
    if (output_height <= 0 || output_width <= 0) return 0;
    const int last_row = source_height - 1;
    for (int y = 0; y < output_height; ++y) {
      const int32_t position = FixedPosition(y, step_y);
      const int y0 = ClampTap(position >> 16, last_row);
      const int y1 = ClampTap((position >> 16) + 1, last_row);
      ScalarPlaneRow(plane.src + y0 * plane.source_stride,
                     plane.src + y1 * plane.source_stride, source_width,
                     output_width, step_x, WeightOf(position),
                     plane.dst + y * plane.output_stride, nullptr);
    }
    return 0;
  }
  // Column taps are the same for every row: compute them once when they
  // fit on the stack.
  int32_t tap_x0[kSharedTapColumns];
  int32_t tap_x1[kSharedTapColumns];
  uint16_t tap_weight[kSharedTapColumns];
  ColumnTaps taps = {tap_x0, tap_x1, tap_weight, output_width, 0};
  if ((step_x & 0xffff) != 0 && output_width <= kSharedTapColumns) {
    taps.pair_prefix = FillColumnTaps(0, output_width, step_x, source_width,
                                      tap_x0, tap_x1, tap_weight);
    plane.taps = &taps;
  }
  const PlaneRowsKernel rows = VectorPlaneRows(variant);
  if (int64_t{output_width} * output_height < kParallelMinOutputPixels) {
    // On the calling thread every row once, in order: the bytes are those
    // of the strips, whose last one only repeats rows.
    rows(plane, 0, output_height);
    return 0;
  }
  ResizeClosure closure = {plane, rows, output_height};
  const int strips = (output_height + kStripRows - 1) / kStripRows;
  return halide_do_par_for(nullptr, StripTask, 0, strips,
                           reinterpret_cast<uint8_t*>(&closure));
}

const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "gray_resize_halide",
      {BufferArgument("src_y", false, 2),
       FloatScalar("scale_x", 1.0f, 0.0f, 1024.0f),
       FloatScalar("scale_y", 1.0f, 0.0f, 1024.0f),
       BufferArgument("dst_y", true, 2)});
  return *metadata;
}

}  // namespace
}  // namespace image_kernels

VRQ_PIPELINE_ENTRIES(gray_resize_halide, GrayResize, Metadata,
                     (halide_buffer_t*, src_y), (float, scale_x),
                     (float, scale_y), (halide_buffer_t*, dst_y))
