// The Data Matrix reader on crops of symbols rendered by libzint (slightly
// blurred and noisy), and the dark-pixel count along a line that its
// outline fit repeats thousands of times per symbol.
#include <zint.h>

#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "pelindor/mobile/datamatrix/data_matrix_reader.h"
#include "pelindor/mobile/datamatrix/detector/dark_samples.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/testing/zint_render.h"

namespace {

using pelindor::testing::GrayImage;

// A square symbol of zint's size option `size`, `module` pixels a module.
GrayImage Crop(int size, float module) {
  pelindor::testing::ZintOptions options;
  options.option_2 = size;
  options.module_size = module;
  options.quiet_zone_modules = 4;
  absl::StatusOr<pelindor::testing::ModuleMatrix> modules =
      pelindor::testing::EncodeZint(BARCODE_DATAMATRIX, "DM bench 0123456789", options);
  const GrayImage image = pelindor::testing::RenderModules(*modules, options);
  return pelindor::testing::AddNoise(pelindor::testing::BoxBlur(image, 1), 4, 7);
}

// Binarization, run-length rows, detection and decoding, as the recognizer
// runs them on one crop. Arguments: zint's size option (5: 16 x 16
// modules, 10: 32 x 32), pixels per module.
void BM_DataMatrixReader(benchmark::State& state) {
  const GrayImage gray =
      Crop(static_cast<int>(state.range(0)), static_cast<float>(state.range(1)));
  const pelindor::RecognitionOptions options;
  for (auto _ : state) {
    pelindor::BwImage image = pelindor::LocalBlockBinarizer::Binarize(gray.view());
    image.BuildRleImage();
    pelindor::Candidates candidates;
    pelindor::DataMatrixReader::Decode(image, options, &candidates);
    if (candidates.candidates.size() != 1) state.SkipWithError("not read");
  }
}
BENCHMARK(BM_DataMatrixReader)->Args({5, 3})->Args({10, 3})->Args({10, 6});

// 64 points along lines across a 256 x 256 noise image, some reaching past
// its edges.
void BM_CountDarkSamples(benchmark::State& state) {
  std::mt19937 random(3);
  pelindor::BwImage image(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      if (random() % 2 == 0) image.Set(x, y);
    }
  }
  std::uniform_real_distribution<float> coordinate(-20, 276);
  std::vector<pelindor::Point> ends(512);
  for (pelindor::Point& end : ends) end = pelindor::Point(coordinate(random), coordinate(random));
  std::vector<float> spots(64);
  for (size_t i = 0; i < spots.size(); ++i) spots[i] = 0.1f + 0.8f * (i + 0.5f) / 64;
  for (auto _ : state) {
    int dark = 0;
    for (size_t i = 0; i + 1 < ends.size(); i += 2) {
      dark += pelindor::datamatrix::CountDarkSamples(image, ends[i], ends[i + 1], spots);
    }
    benchmark::DoNotOptimize(dark);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ends.size() / 2) * 64);
}
BENCHMARK(BM_CountDarkSamples);

}  // namespace
