// Binarizers and the one-dimensional driver on crops of symbols rendered by
// libzint, at crop sizes the recognizer sees.
#include <zint.h>

#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/mobile/oned_readers/oned_reader.h"
#include "pelindor/testing/zint_render.h"

namespace {

using pelindor::testing::GrayImage;

struct Symbol {
  int symbology;
  const char* data;
};

constexpr Symbol kSymbols[] = {
    {BARCODE_CODE128, "Pelindor-128"}, {BARCODE_EANX, "400638133393"},
    {BARCODE_CODE39, "CODE 39"},       {BARCODE_C25INTER, "12345678"},
};

// A crop of a slightly blurred, noisy symbol, padded to `width` pixels wide
// (the module size follows the width) and a third as high.
GrayImage Crop(const Symbol& symbol, int width) {
  pelindor::testing::ZintOptions options;
  absl::StatusOr<pelindor::testing::ModuleMatrix> modules =
      pelindor::testing::EncodeZint(symbol.symbology, symbol.data, options);
  options.module_size = static_cast<float>(width) / (modules->columns + 2 * options.quiet_zone_modules);
  options.bar_height_modules = static_cast<float>(modules->columns) / 3;
  const GrayImage image = pelindor::testing::RenderModules(*modules, options);
  return pelindor::testing::AddNoise(pelindor::testing::BoxBlur(image, 1), 4, 7);
}

void BM_LocalBlockBinarizer(benchmark::State& state) {
  const GrayImage gray = Crop(kSymbols[0], static_cast<int>(state.range(0)));
  pelindor::BwImage image;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pelindor::LocalBlockBinarizer::Binarize(gray.view(), &image));
  }
  state.SetItemsProcessed(state.iterations() * gray.width * gray.height);
}
BENCHMARK(BM_LocalBlockBinarizer)->Arg(320)->Arg(640)->Arg(1280);

void BM_OnedBinarizer(benchmark::State& state) {
  const GrayImage gray = Crop(kSymbols[0], static_cast<int>(state.range(0)));
  pelindor::BwImage image;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pelindor::OnedBinarizer::Binarize(gray.view(), &image));
  }
  state.SetItemsProcessed(state.iterations() * gray.width * gray.height);
}
BENCHMARK(BM_OnedBinarizer)->Arg(320)->Arg(640)->Arg(1280);

void BM_BuildRleRows(benchmark::State& state) {
  const GrayImage gray = Crop(kSymbols[0], static_cast<int>(state.range(0)));
  pelindor::BwImage image = pelindor::LocalBlockBinarizer::Binarize(gray.view());
  for (auto _ : state) {
    image.BuildRleImage();
    image.BuildRotatedRleImage(/*all_columns=*/false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildRleRows)->Arg(320)->Arg(640);

// The driver in both views over a binarized crop, as the recognizer runs
// it; argument 0 is the symbol, argument 1 the crop width.
void BM_OnedReaderDecode(benchmark::State& state) {
  const GrayImage gray =
      Crop(kSymbols[state.range(0)], static_cast<int>(state.range(1)));
  pelindor::BwImage image = pelindor::LocalBlockBinarizer::Binarize(gray.view());
  image.BuildRleImage();
  image.BuildRotatedRleImage(/*all_columns=*/false);
  const pelindor::RecognitionOptions options;
  for (auto _ : state) {
    pelindor::Candidates candidates;
    pelindor::OnedReader::Decode(image, options, &candidates);
    image.set_rotated(true);
    pelindor::OnedReader::Decode(image, options, &candidates);
    image.set_rotated(false);
    if (candidates.candidates.empty()) state.SkipWithError("nothing decoded");
    benchmark::DoNotOptimize(candidates);
  }
}
BENCHMARK(BM_OnedReaderDecode)
    ->ArgsProduct({{0, 1, 2, 3}, {640, 960}})
    ->Unit(benchmark::kMicrosecond);

// Binarize, build the rows and decode: one binarizer pass of the recognizer.
void BM_BinarizeAndDecode(benchmark::State& state) {
  const GrayImage gray = Crop(kSymbols[0], static_cast<int>(state.range(0)));
  const pelindor::RecognitionOptions options;
  for (auto _ : state) {
    pelindor::BwImage image = pelindor::LocalBlockBinarizer::Binarize(gray.view());
    image.BuildRleImage();
    image.BuildRotatedRleImage(/*all_columns=*/false);
    pelindor::Candidates candidates;
    pelindor::OnedReader::Decode(image, options, &candidates);
    image.set_rotated(true);
    pelindor::OnedReader::Decode(image, options, &candidates);
    benchmark::DoNotOptimize(candidates);
  }
}
BENCHMARK(BM_BinarizeAndDecode)->Arg(640)->Arg(960)->Unit(benchmark::kMicrosecond);

}  // namespace
