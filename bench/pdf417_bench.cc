// The PDF417 reader on crops of symbols rendered by libzint (slightly
// blurred and noisy), in both modes, and the codeword recognition alone.
#include <zint.h>

#include <string>

#include "benchmark/benchmark.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/pdf417/decoder/codeword_decoder.h"
#include "pelindor/mobile/pdf417/pdf417_reader.h"
#include "pelindor/testing/zint_render.h"

namespace {

using pelindor::testing::GrayImage;

// A symbol of `columns` data columns, rows three modules tall, scaled to
// about `width` pixels.
GrayImage Crop(int columns, int width) {
  pelindor::testing::ZintOptions options;
  options.option_2 = columns;
  options.option_1 = 2;
  const std::string data(columns * 24, 'P');
  absl::StatusOr<pelindor::testing::ModuleMatrix> modules =
      pelindor::testing::EncodeZint(BARCODE_PDF417, data, options);
  for (float& height : modules->row_heights) height = 3;
  options.module_size = static_cast<float>(width) /
                        (modules->columns + 2 * options.quiet_zone_modules);
  const GrayImage image = pelindor::testing::RenderModules(*modules, options);
  return pelindor::testing::AddNoise(pelindor::testing::BoxBlur(image, 1), 4, 7);
}

// Binarization, run-length rows, detection and decoding, as the pipeline
// runs them on one crop. Arguments: crop width, refine and largest first.
void BM_Pdf417Reader(benchmark::State& state) {
  const GrayImage gray = Crop(6, static_cast<int>(state.range(0)));
  const bool refine = state.range(1) != 0;
  for (auto _ : state) {
    pelindor::BwImage image =
        pelindor::LocalBlockBinarizer::Binarize(gray.view());
    image.BuildRleImage();
    pelindor::Candidates candidates;
    pelindor::Pdf417Reader::Decode(image, gray.view(), refine, refine, nullptr,
                                   &candidates);
    if (candidates.candidates.size() != 1) state.SkipWithError("not read");
  }
  state.SetItemsProcessed(state.iterations() * gray.width * gray.height);
}
BENCHMARK(BM_Pdf417Reader)
    ->Args({600, 0})
    ->Args({600, 1})
    ->Args({1200, 0})
    ->Args({1200, 1});

// A symbol character's widths are looked up directly; widths that spell
// none (here the start pattern's) go to the nearest-pattern search.
void BM_DecodeValue(benchmark::State& state) {
  const int symbol[8] = {5, 30, 5, 10, 5, 5, 20, 5};
  const int start[8] = {40, 5, 5, 5, 5, 5, 5, 15};
  const int* widths = state.range(0) != 0 ? symbol : start;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pelindor::pdf417::CodewordDecoder::DecodeValue(widths));
  }
}
BENCHMARK(BM_DecodeValue)->Arg(1)->Arg(0);

}  // namespace
