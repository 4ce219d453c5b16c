// Speed of the classical road: the whole-image driver on a page of symbols,
// the recognizer on one crop and on the crops of a scan, and suppression of
// a crowded detection list.
#include <zint.h>

#include <cstdint>
#include <list>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/detector/detection_nms.h"
#include "pelindor/mobile/pelindor.h"
#include "pelindor/testing/zint_render.h"

namespace {

using ::pelindor::testing::GrayImage;

GrayImage RenderOrDie(int symbology, const char* data, float module_size) {
  pelindor::testing::ZintOptions options;
  options.module_size = module_size;
  options.quiet_zone_modules = 6;
  options.bar_height_modules = 25;
  auto image = pelindor::testing::RenderZint(symbology, data, options);
  if (!image.ok()) std::abort();
  return *image;
}

// A 1280 x 720 page with a QR Code, a Code 128 and an EAN-13.
GrayImage Page() {
  GrayImage page(1280, 720, 235);
  const struct {
    GrayImage image;
    int x;
    int y;
  } parts[] = {{RenderOrDie(BARCODE_QRCODE, "https://example.com/bench", 4), 80, 80},
               {RenderOrDie(BARCODE_CODE128, "BENCH-128", 3), 600, 100},
               {RenderOrDie(BARCODE_EANX, "400638133393", 3), 600, 450}};
  for (const auto& part : parts) {
    for (int y = 0; y < part.image.height; ++y) {
      for (int x = 0; x < part.image.width; ++x) page.at(part.x + x, part.y + y) = part.image.at(x, y);
    }
  }
  return page;
}

void BM_WholeImageDriver(benchmark::State& state) {
  const GrayImage page = Page();
  pelindor::RecognitionOptions options;
  options.barcode_formats = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<pelindor::Barcode> barcodes;
    pelindor::Pelindor::Recognize(page.view(), options, &barcodes);
    benchmark::DoNotOptimize(barcodes.data());
  }
}
BENCHMARK(BM_WholeImageDriver)->Arg(0)->Arg(0x100)->Arg(0x6EF)->Unit(benchmark::kMillisecond);

void BM_RecognizerCrop(benchmark::State& state) {
  const GrayImage crop = RenderOrDie(BARCODE_CODE128, "CROP-BENCH", 3);
  const pelindor::deep_learning::BarcodeRecognizer recognizer;
  const pelindor::RecognitionOptions options;
  const pelindor::Context context;
  for (auto _ : state) {
    std::vector<pelindor::Barcode> barcodes;
    recognizer.Recognize(context, crop.view(), options, nullptr, &barcodes);
    benchmark::DoNotOptimize(barcodes.data());
  }
}
BENCHMARK(BM_RecognizerCrop)->Unit(benchmark::kMicrosecond);

// A scan's crops as the engine reads them: each detection's binary images
// stay with it until every detection has been read (the rescue may read
// them again), so a scan of several detections holds several images at
// once. Argument: detections per scan.
void BM_RecognizerCropsKept(benchmark::State& state) {
  const GrayImage crop = RenderOrDie(BARCODE_CODE128, "CROP-BENCH", 3);
  const pelindor::deep_learning::BarcodeRecognizer recognizer;
  const pelindor::RecognitionOptions options;
  const pelindor::Context context;
  const auto detections = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::list<pelindor::deep_learning::CropBinarizations> kept(detections);
    std::vector<pelindor::Barcode> barcodes;
    for (pelindor::deep_learning::CropBinarizations& binarized : kept) {
      recognizer.Recognize(context, crop.view(), options, nullptr, &barcodes, &binarized);
    }
    benchmark::DoNotOptimize(barcodes.data());
  }
}
BENCHMARK(BM_RecognizerCropsKept)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMicrosecond);

void BM_Suppression(benchmark::State& state) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> position(0, 300);
  std::uniform_real_distribution<float> size(10, 60);
  pelindor::deep_learning::DetectorResult detections;
  for (int i = 0; i < state.range(0); ++i) {
    const float x = position(random);
    const float y = position(random);
    const float w = size(random);
    const float h = size(random);
    pelindor::deep_learning::Detection detection;
    detection.keypoints = {{{x, y}, {x + w, y + 2}, {x + w - 2, y + h}, {x - 2, y + h - 2}}};
    detection.raw_score = static_cast<float>(i % 7);
    detections.detections.push_back(detection);
  }
  const pelindor::deep_learning::NmsSettings settings;
  for (auto _ : state) {
    pelindor::deep_learning::DetectorResult result;
    benchmark::DoNotOptimize(
        pelindor::deep_learning::PerformNms(detections, settings, true, true, &result));
  }
}
BENCHMARK(BM_Suppression)->Arg(15)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
