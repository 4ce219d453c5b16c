// Colour conversions against libyuv's matching ones on the same 640x480
// frame: packed RGB to gray, and NV21 (V,U interleaved chroma) to RGB.
#include <cstdint>
#include <random>
#include <vector>

#include "HalideRuntime.h"
#include "benchmark/benchmark.h"
#include "image_kernels/rgb_gray_halide.h"
#include "image_kernels/yuv_rgb_halide.h"
#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"

namespace {

// Keep both sides even: the NV21 benchmarks size the chroma plane by halving them, which gives 320
// x 240 V,U pairs.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A uint8 image of 2 or 3 dimensions with dense strides.
struct Image {
  Image(int width, int height, int channels, bool interleaved)
      : pixels(size_t(width) * height * channels) {
    // The fixed seed gives images of equal size the same bytes, so the kernel and libyuv convert
    // identical input.
    std::mt19937 rng(7);
    for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(rng());
    if (interleaved) {
      // Each entry is min, extent, stride, flags. For the 640-wide RGB frame the strides are 3,
      // 1920 and 1; in the planar branch a gray frame gets 1 and 640.
      dims[0] = {0, width, channels, 0};
      dims[1] = {0, height, width * channels, 0};
      dims[2] = {0, channels, 1, 0};
    } else {
      dims[0] = {0, width, 1, 0};
      dims[1] = {0, height, width, 0};
      dims[2] = {0, channels, width * height, 0};
    }
    buffer.host = pixels.data();
    buffer.type = halide_type_t(halide_type_uint, 8, 1);
    // With one channel the third entry of dims is filled but not counted, so the kernel gets a
    // plain x, y buffer.
    buffer.dimensions = channels == 1 ? 2 : 3;
    // The buffer points into this object's own pixels and dims, so use an Image where it was
    // built; a copy's buffer would still refer to the source object.
    buffer.dim = dims;
  }
  std::vector<uint8_t> pixels;
  halide_dimension_t dims[3] = {};
  halide_buffer_t buffer = {};
};

void BM_RgbToGrayKernel(benchmark::State& state) {
  Image rgb(kWidth, kHeight, 3, true);
  Image gray(kWidth, kHeight, 1, false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rgb_gray_halide(&rgb.buffer, &gray.buffer));
  }
}
BENCHMARK(BM_RgbToGrayKernel);

void BM_RgbToGrayLibyuv(benchmark::State& state) {
  Image rgb(kWidth, kHeight, 3, true);
  Image gray(kWidth, kHeight, 1, false);
  for (auto _ : state) {
    // RAW is libyuv's name for R, G, B byte order, and strides are in bytes, hence kWidth * 3.
    benchmark::DoNotOptimize(libyuv::RAWToJ400(rgb.pixels.data(), kWidth * 3,
                                               gray.pixels.data(), kWidth,
                                               kWidth, kHeight));
  }
}
BENCHMARK(BM_RgbToGrayLibyuv);

void BM_Nv21ToRgbKernel(benchmark::State& state) {
  Image y(kWidth, kHeight, 1, false);
  Image vu(kWidth / 2, kHeight / 2, 2, true);
  Image rgb(kWidth, kHeight, 3, true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        yuv_rgb_halide(&y.buffer, &vu.buffer, false, &rgb.buffer));
  }
}
BENCHMARK(BM_Nv21ToRgbKernel);

void BM_Nv21ToRgbLibyuv(benchmark::State& state) {
  Image y(kWidth, kHeight, 1, false);
  Image vu(kWidth / 2, kHeight / 2, 2, true);
  Image rgb(kWidth, kHeight, 3, true);
  for (auto _ : state) {
    // The chroma stride equals kWidth because 320 pairs of two bytes fill 640 bytes a row.
    benchmark::DoNotOptimize(libyuv::NV21ToRAW(
        y.pixels.data(), kWidth, vu.pixels.data(), kWidth, rgb.pixels.data(),
        kWidth * 3, kWidth, kHeight));
  }
}
BENCHMARK(BM_Nv21ToRgbLibyuv);

}  // namespace
