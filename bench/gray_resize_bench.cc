// Gray bilinear resize against libyuv's bilinear plane scaler on the same
// images, at the detector's two common reductions.
#include <cstdint>
#include <random>
#include <vector>

#include "HalideRuntime.h"
#include "benchmark/benchmark.h"
#include "image_kernels/gray_resize_halide.h"
#include "libyuv/scale.h"

namespace {

struct Plane {
  Plane(int width, int height) : pixels(size_t(width) * height) {
    dims[0] = {0, width, 1, 0};
    dims[1] = {0, height, width, 0};
    buffer.host = pixels.data();
    buffer.type = halide_type_t(halide_type_uint, 8, 1);
    buffer.dimensions = 2;
    buffer.dim = dims;
  }
  int width() const { return dims[0].extent; }
  int height() const { return dims[1].extent; }

  std::vector<uint8_t> pixels;
  halide_dimension_t dims[2] = {};
  halide_buffer_t buffer = {};
};

Plane RandomPlane(int width, int height) {
  Plane plane(width, height);
  std::mt19937 rng(7);
  for (uint8_t& p : plane.pixels) p = static_cast<uint8_t>(rng());
  return plane;
}

void BM_GrayResizeHalide(benchmark::State& state) {
  Plane src = RandomPlane(state.range(0), state.range(1));
  Plane dst(state.range(2), state.range(3));
  const float scale_x = float(src.width()) / float(dst.width());
  const float scale_y = float(src.height()) / float(dst.height());
  for (auto _ : state) {
    if (gray_resize_halide(&src.buffer, scale_x, scale_y, &dst.buffer) != 0) {
      state.SkipWithError("resize failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

void BM_LibyuvScalePlaneBilinear(benchmark::State& state) {
  Plane src = RandomPlane(state.range(0), state.range(1));
  Plane dst(state.range(2), state.range(3));
  for (auto _ : state) {
    libyuv::ScalePlane(src.pixels.data(), src.width(), src.width(),
                       src.height(), dst.pixels.data(), dst.width(),
                       dst.width(), dst.height(), libyuv::kFilterBilinear);
    benchmark::ClobberMemory();
  }
}

// The two whole-number reductions, the detector's square input from a VGA
// frame (fractional vertically), a reduction fractional both ways, and the
// detector's input from a small square photo (an enlargement).
#define VRQ_RESIZE_SHAPES                                        \
  Args({1920, 1080, 320, 180})->Args({640, 480, 320, 240})     \
      ->Args({640, 480, 320, 320})->Args({1000, 750, 320, 240})  \
      ->Args({240, 240, 320, 320})                               \
      ->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_GrayResizeHalide)->VRQ_RESIZE_SHAPES;
BENCHMARK(BM_LibyuvScalePlaneBilinear)->VRQ_RESIZE_SHAPES;

}  // namespace
