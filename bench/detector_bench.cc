// Detector pass through the client with the embedded model on one thread:
// a 320 x 320 image (input 320 x 320) and a 640 x 480 frame (input 320 x 240).
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/deep_learning/mobile/detector/detector_model.h"

namespace {

using pelindor::deep_learning::BarcodeDetectorClient;
using pelindor::deep_learning::BarcodeDetectorClientOptions;
using pelindor::deep_learning::DetectorResult;

// Smooth shading with grain, roughly a camera frame's statistics.
std::vector<uint8_t> Frame(int width, int height) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> grain(-12, 12);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int shade = 60 + (x * 120) / width + (y * 50) / height + grain(random);
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(shade);
    }
  }
  return pixels;
}

void BM_DetectorPass(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  BarcodeDetectorClientOptions options;
  pelindor::deep_learning::LoadDetectorModel(&options);
  options.set_num_threads(1);
  auto client = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  if (!client.ok()) {
    state.SkipWithError("detector client creation failed");
    return;
  }
  const std::vector<uint8_t> frame = Frame(width, height);
  const pelindor::RecognitionOptions recognition;
  DetectorResult result;
  for (auto _ : state) {
    if (!(*client)->Detect(frame.data(), width, height, recognition, &result).ok()) {
      state.SkipWithError("detection failed");
      return;
    }
    benchmark::DoNotOptimize(result.detections.data());
  }
  state.counters["detections"] = static_cast<double>(result.detections.size());
}
BENCHMARK(BM_DetectorPass)->Args({320, 320})->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace
