// The direct 1x1 kernel alone on the detector's pointwise layers of a
// 320 x 320 input (side, input depth, output depth), on vectors: where the
// layer's time goes between the multiply-adds and the requantisation of
// each pixel's channels. Reports multiply-adds per second.
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "tflite/kernels/internal/multi_channel_conv.h"

namespace {

using tflite::optimized::DirectQuantization;
using tflite::optimized::MultiChannelConvUint8;
using tflite::optimized::MultiChannelUnits;

void BM_Pointwise(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int in = static_cast<int>(state.range(1));
  const int out = static_cast<int>(state.range(2));
  const tflite::reference::ConvGeometry g{1, side, side, in, 1, 1, side, side, out,
                                          1, 1,    1,    1,  0, 0, 1};
  // Zero points and a ReLU6 range as the detector's layers have them.
  const DirectQuantization q{0, 121, 0, 0.0004f, 0, 255};
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> filter(static_cast<size_t>(in) * out);
  std::vector<int32_t> bias(static_cast<size_t>(out));
  std::vector<uint8_t> input(static_cast<size_t>(side) * side * in);
  std::vector<uint8_t> output(static_cast<size_t>(side) * side * out);
  for (uint8_t& v : filter) v = static_cast<uint8_t>(byte(random));
  for (int32_t& v : bias) v = byte(random) * 40 - 5000;
  for (uint8_t& v : input) v = static_cast<uint8_t>(byte(random));
  MultiChannelConvUint8 kernel;
  if (!kernel.Prepare(g, q, filter.data(), bias.data())) {
    state.SkipWithError("the kernel declines this layer on this processor");
    return;
  }
  for (auto _ : state) {
    kernel.Run(g, input.data(), output.data(), MultiChannelUnits::kVectors);
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["MAC/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * side * side * in * out,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pointwise)
    ->ArgNames({"side", "in", "out"})
    ->Args({80, 16, 32})
    ->Args({80, 32, 32})
    ->Args({40, 32, 64})
    ->Args({40, 64, 64})
    ->Args({20, 64, 128})
    ->Args({20, 128, 128})
    ->Args({20, 128, 60})
    ->Args({10, 128, 192})
    ->Args({10, 192, 192})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
