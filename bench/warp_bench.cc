// The scalar warp of detections against the fast warp kernel, on crops of
// the sizes the detection-guided road cuts from a 1280 x 720 frame: a 1-D
// code with margins, a square 2-D code, the 1-D decoder's 704 x 32 strip
// and a large close-up. Also each kernel variant alone on the 1-D crop, and
// the perspective warp of the perspective crops on the same sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "HalideRuntime.h"
#include "image_kernels/affine_transform_halide.h"
#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/mobile/common/perspective_warp.h"

namespace {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t>* frame = [] {
    auto* pixels = new std::vector<uint8_t>(kFrameWidth * kFrameHeight);
    std::mt19937 rng(3);
    for (uint8_t& p : *pixels) p = static_cast<uint8_t>(rng());
    return pixels;
  }();
  return *frame;
}

// A crop turned by `angle` radians (17 degrees unless said otherwise) about
// the frame's centre.
pelindor::AffineMatrix CropMatrix(float angle = 0.3f) {
  return pelindor::InverseAffineTransform(
      pelindor::CalculateRotationMatrix(angle, 640.0f, 360.0f));
}

void BM_Warp(benchmark::State& state, bool fast, float angle = 0.3f) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const pelindor::Luminance source(Frame().data(), kFrameWidth, kFrameHeight);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  pelindor::Luminance destination(pixels.data(), width, height);
  const pelindor::AffineMatrix m = CropMatrix(angle);
  for (auto _ : state) {
    if (!pelindor::Warp(source, m, fast, &destination)) {
      state.SkipWithError("warp failed");
      break;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_ScalarWarp(benchmark::State& state) { BM_Warp(state, false); }
void BM_FastWarp(benchmark::State& state) { BM_Warp(state, true); }
// Most detections' crops: near upright (one degree) or near a quarter turn,
// where the scalar warp looks neighbours up in loaded rows.
void BM_ScalarWarpNearUpright(benchmark::State& state) { BM_Warp(state, false, 0.017f); }
void BM_ScalarWarpNearQuarterTurn(benchmark::State& state) { BM_Warp(state, false, 1.553f); }

void CropSizes(benchmark::internal::Benchmark* b) {
  b->Args({384, 128})->Args({240, 240})->Args({704, 32})->Args({960, 480});
}

BENCHMARK(BM_ScalarWarp)->Apply(CropSizes);
BENCHMARK(BM_FastWarp)->Apply(CropSizes);
BENCHMARK(BM_ScalarWarpNearUpright)->Apply(CropSizes);
BENCHMARK(BM_ScalarWarpNearQuarterTurn)->Apply(CropSizes);

// A quadrilateral of the frame, turned and foreshortened, onto the crop.
void BM_PerspectiveWarp(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const pelindor::Matrix2<uint8_t> source(kFrameWidth, kFrameHeight,
                                          const_cast<uint8_t*>(Frame().data()));
  pelindor::Matrix2<uint8_t> target(width, height);
  pelindor::PerspectiveTransform transform;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (!pelindor::PerspectiveTransform::QuadrilateralToQuadrilateral(
          0, 0, w, 0, w, h, 0, h, 420, 210, 860, 280, 830, 560, 400, 470, &transform)) {
    state.SkipWithError("no transform");
    return;
  }
  for (auto _ : state) {
    pelindor::WarpPerspective(source, transform, &target);
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

BENCHMARK(BM_PerspectiveWarp)->Apply(CropSizes);

using Entry = int (*)(halide_buffer_t*, halide_buffer_t*, halide_buffer_t*);

bool HasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
bool HasAvx() { return __builtin_cpu_supports("avx"); }
bool HasSse41() { return __builtin_cpu_supports("sse4.1"); }
bool Always() { return true; }

void BM_Variant(benchmark::State& state, Entry entry, bool (*runnable)()) {
  if (!runnable()) {
    state.SkipWithError("processor lacks the variant's features");
    return;
  }
  constexpr int kWidth = 384;
  constexpr int kHeight = 128;
  halide_dimension_t in_dims[2] = {{0, kFrameWidth, 1, 0},
                                   {0, kFrameHeight, kFrameWidth, 0}};
  halide_dimension_t matrix_dims[2] = {{0, 3, 1, 0}, {0, 2, 3, 0}};
  halide_dimension_t out_dims[2] = {{0, kWidth, 1, 0}, {0, kHeight, kWidth, 0}};
  std::vector<uint8_t> output(kWidth * kHeight);
  pelindor::AffineMatrix m = CropMatrix();
  halide_buffer_t in = {};
  in.host = const_cast<uint8_t*>(Frame().data());
  in.type = halide_type_t(halide_type_uint, 8, 1);
  in.dimensions = 2;
  in.dim = in_dims;
  halide_buffer_t matrix = in;
  matrix.host = reinterpret_cast<uint8_t*>(m.data());
  matrix.type = halide_type_t(halide_type_float, 32, 1);
  matrix.dim = matrix_dims;
  halide_buffer_t out = in;
  out.host = output.data();
  out.dim = out_dims;
  for (auto _ : state) {
    benchmark::DoNotOptimize(entry(&in, &matrix, &out));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_CAPTURE(BM_Variant, avx2, affine_transform_halide_avx2, HasAvx2);
BENCHMARK_CAPTURE(BM_Variant, avx, affine_transform_halide_avx, HasAvx);
BENCHMARK_CAPTURE(BM_Variant, sse41, affine_transform_halide_sse41, HasSse41);
BENCHMARK_CAPTURE(BM_Variant, baseline, affine_transform_halide_baseline,
                  Always);

}  // namespace
