// The direct depthwise kernel alone on the detector's 3x3 layers of a
// 320 x 320 input, in each multiplication form the processor allows: two
// taps per 16-bit lane, four taps in row order per 32-bit lane, and one
// column of taps per lane (shared between neighbouring pixels). The forms
// give the same bytes; this shows what each costs.
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "tflite/kernels/internal/depthwise_conv.h"

namespace {

using tflite::optimized::DepthwiseConvUint8;
using tflite::optimized::DepthwiseTaps;
using tflite::optimized::DirectQuantization;

// Arguments: output side, depth, stride, form (0 pairs, 1 quads, 2 columns).
void BM_Depthwise3x3(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int depth = static_cast<int>(state.range(1));
  const int stride = static_cast<int>(state.range(2));
  const auto form = static_cast<DepthwiseTaps>(state.range(3));
  const int input_side = side * stride;
  // Same padding: one pixel before (stride 1) or after (stride 2).
  const tflite::reference::ConvGeometry g{1,     input_side, input_side, depth,  3,
                                          3,     side,       side,       depth,  stride,
                                          stride, 1,         1,          stride == 1 ? 1 : 0,
                                          stride == 1 ? 1 : 0, 1};
  // Zero points as the detector's layers have them (filter 35 to 191).
  const DirectQuantization q{0, 121, 0, 0.0004f, 0, 255};
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> filter(static_cast<size_t>(9) * depth);
  std::vector<int32_t> bias(static_cast<size_t>(depth));
  std::vector<uint8_t> input(static_cast<size_t>(input_side) * input_side * depth);
  std::vector<uint8_t> output(static_cast<size_t>(side) * side * depth);
  for (uint8_t& v : filter) v = static_cast<uint8_t>(byte(random));
  for (int32_t& v : bias) v = byte(random) * 40 - 5000;
  for (uint8_t& v : input) v = static_cast<uint8_t>(byte(random));
  DepthwiseConvUint8 kernel;
  if (!kernel.Prepare(g, q, filter.data(), bias.data())) {
    state.SkipWithError("the kernel declines this layer on this processor");
    return;
  }
  if ((form == DepthwiseTaps::kQuads && !kernel.has_quads()) ||
      (form == DepthwiseTaps::kColumns && !kernel.has_columns())) {
    state.SkipWithError("this form is not packed for this layer on this processor");
    return;
  }
  for (auto _ : state) {
    kernel.Run(g, input.data(), output.data(), form);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side * depth);
}
BENCHMARK(BM_Depthwise3x3)
    ->ArgNames({"side", "depth", "stride", "form"})
    ->ArgsProduct({{80}, {16}, {1, 2}, {0}})
    ->ArgsProduct({{80}, {32}, {1, 2}, {0, 1}})
    ->ArgsProduct({{40}, {64}, {1, 2}, {0, 1, 2}})
    ->ArgsProduct({{20}, {128}, {1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
