#include "image_kernels/gray_flip_halide.h"

#include <atomic>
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

const PipelineMetadata& Metadata() {
  static const PipelineMetadata* const metadata = new PipelineMetadata(
      "gray_flip_halide",
      {BufferArgument("src_y", false, 2), BoolScalar("flip_vertical", false),
       BufferArgument("dst_y", true, 2)});
  return *metadata;
}

using Entry = int (*)(halide_buffer_t*, bool, halide_buffer_t*);

int CallWithArgv(Entry entry, void** args) {
  // Only bit 0 of the one-byte flag counts.
  const bool flip_vertical = (*static_cast<const uint8_t*>(args[1]) & 1) != 0;
  return entry(static_cast<halide_buffer_t*>(args[0]), flip_vertical,
               static_cast<halide_buffer_t*>(args[2]));
}

}  // namespace
}  // namespace image_kernels

using image_kernels::Variant;

#define VRQ_GRAY_FLIP_VARIANT(suffix, which)                                  \
  int gray_flip_halide_##suffix(halide_buffer_t* src_y, bool flip_vertical,   \
                                halide_buffer_t* dst_y) {                     \
    return image_kernels::GrayFlip(which, src_y, flip_vertical, dst_y);       \
  }                                                                           \
  int gray_flip_halide_##suffix##_argv(void** args) {                         \
    return image_kernels::CallWithArgv(gray_flip_halide_##suffix, args);      \
  }                                                                           \
  const halide_filter_metadata_t* gray_flip_halide_##suffix##_metadata() {    \
    return image_kernels::Metadata().variant(which);                          \
  }

VRQ_GRAY_FLIP_VARIANT(avx2, Variant::kAvx2)
VRQ_GRAY_FLIP_VARIANT(avx, Variant::kAvx)
VRQ_GRAY_FLIP_VARIANT(sse41, Variant::kSse41)
VRQ_GRAY_FLIP_VARIANT(baseline, Variant::kBaseline)

int gray_flip_halide(halide_buffer_t* src_y, bool flip_vertical,
                     halide_buffer_t* dst_y) {
  static std::atomic<image_kernels::Entry> chosen{nullptr};
  static constexpr image_kernels::Entry kEntries[4] = {
      gray_flip_halide_avx2, gray_flip_halide_avx, gray_flip_halide_sse41,
      gray_flip_halide_baseline};
  return image_kernels::DispatchOnce(chosen, kEntries)(src_y, flip_vertical,
                                                       dst_y);
}

int gray_flip_halide_argv(void** args) {
  return image_kernels::CallWithArgv(gray_flip_halide, args);
}

const halide_filter_metadata_t* gray_flip_halide_metadata() {
  return image_kernels::Metadata().dispatcher();
}
