#include "image_kernels/rgb_gray_halide.h"

#include <atomic>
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

  GrayStripRecord record = {convert->host, rgb->host,          width, height,
                            StrideOf(convert, 1), channels, StrideOf(rgb, 1)};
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

using Entry = int (*)(halide_buffer_t*, halide_buffer_t*);

int CallWithArgv(Entry entry, void** args) {
  return entry(static_cast<halide_buffer_t*>(args[0]),
               static_cast<halide_buffer_t*>(args[1]));
}

}  // namespace
}  // namespace image_kernels

using image_kernels::Variant;

#define VRQ_RGB_GRAY_VARIANT(suffix, which)                                \
  int rgb_gray_halide_##suffix(halide_buffer_t* rgb,                       \
                               halide_buffer_t* convert) {                 \
    return image_kernels::RgbGray(which, rgb, convert);                    \
  }                                                                        \
  int rgb_gray_halide_##suffix##_argv(void** args) {                       \
    return image_kernels::CallWithArgv(rgb_gray_halide_##suffix, args);    \
  }                                                                        \
  const halide_filter_metadata_t* rgb_gray_halide_##suffix##_metadata() {  \
    return image_kernels::Metadata().variant(which);                       \
  }

VRQ_RGB_GRAY_VARIANT(avx2, Variant::kAvx2)
VRQ_RGB_GRAY_VARIANT(avx, Variant::kAvx)
VRQ_RGB_GRAY_VARIANT(sse41, Variant::kSse41)
VRQ_RGB_GRAY_VARIANT(baseline, Variant::kBaseline)

int rgb_gray_halide(halide_buffer_t* rgb, halide_buffer_t* convert) {
  static std::atomic<image_kernels::Entry> chosen{nullptr};
  static constexpr image_kernels::Entry kEntries[4] = {
      rgb_gray_halide_avx2, rgb_gray_halide_avx, rgb_gray_halide_sse41,
      rgb_gray_halide_baseline};
  return image_kernels::DispatchOnce(chosen, kEntries)(rgb, convert);
}

int rgb_gray_halide_argv(void** args) {
  return image_kernels::CallWithArgv(rgb_gray_halide, args);
}

const halide_filter_metadata_t* rgb_gray_halide_metadata() {
  return image_kernels::Metadata().dispatcher();
}
