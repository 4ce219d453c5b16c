// Detector pass through the client with the embedded model on one thread:
// a 320 x 320 image (input 320 x 320) and a 640 x 480 frame (input 320 x 240);
// then a 1920 x 1080 camera frame at the base scale alone (input 320 x 180)
// and with each extra scale (a multiple of the base scale) the inference
// options offer, so that the cost of every extra pass can be read off.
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

void RunDetector(benchmark::State& state, int width, int height,
                 const std::vector<float>& extra_scales, int input_size = 320) {
  BarcodeDetectorClientOptions options;
  pelindor::deep_learning::LoadDetectorModel(&options);
  options.set_input_size(input_size);
  options.set_num_threads(1);
  auto client = BarcodeDetectorClient::CreateFromOptions(std::move(options));
  if (!client.ok()) {
    state.SkipWithError("detector client creation failed");
    return;
  }
  const std::vector<uint8_t> frame = Frame(width, height);
  pelindor::RecognitionOptions recognition;
  recognition.multi_scale_detection_options.extra_scales = extra_scales;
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

void BM_DetectorPass(benchmark::State& state) {
  RunDetector(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), {});
}
BENCHMARK(BM_DetectorPass)->Args({320, 320})->Args({640, 480})->Unit(benchmark::kMillisecond);

// Argument: the extra scale in tenths of the base scale (0: none).
void BM_CameraFrame(benchmark::State& state) {
  std::vector<float> extra_scales;
  if (state.range(0) > 0) extra_scales.push_back(static_cast<float>(state.range(0)) / 10);
  RunDetector(state, 1920, 1080, extra_scales);
}
BENCHMARK(BM_CameraFrame)
    ->Arg(0)
    ->Arg(15)
    ->Arg(20)
    ->Arg(25)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond);

// One pass over a 1920 x 1080 frame with the given input side.
void BM_CameraFrameInputSize(benchmark::State& state) {
  RunDetector(state, 1920, 1080, {}, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CameraFrameInputSize)
    ->Arg(384)
    ->Arg(416)
    ->Arg(448)
    ->Arg(480)
    ->Arg(640)
    ->Unit(benchmark::kMillisecond);

}  // namespace
