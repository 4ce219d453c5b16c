// UTF-8 validity and case mapping over 64 KB of mixed text, beside ICU's
// own lower-casing of the same text for scale.
#include <unicode/ucasemap.h>

#include <string>

#include "benchmark/benchmark.h"
#include "util/utf8/internal/unilib.h"

namespace {

// Mixes one-, two- and three-byte characters, with cased letters in three of the sentences and
// caseless Japanese in the last.
std::string MixedText() {
  const std::string sentences[] = {
      "The Quick Brown Fox jumps over the lazy dog. ",
      "Straße in München, ÉTÉ à Paris. ",
      "Москва и Санкт-Петербург. ",
      "東京タワーとスカイツリー。",
  };
  std::string text;
  // Whole sentences are appended, so no character is cut at the end and the text may run slightly
  // past 65536 bytes.
  for (int i = 0; text.size() < 65536; ++i) text += sentences[i % 4];
  return text;
}

// The 37-byte sentence goes in 1772 times, giving 65564 bytes.
std::string AsciiText() {
  std::string text;
  while (text.size() < 65536) text += "Plain ASCII text, Mostly Lower Case. ";
  return text;
}

// The text is well formed, so a validity check has no early error to stop at and must cover all of
// it.
void BM_IsStructurallyValid(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(UniLib::IsStructurallyValid(text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_IsInterchangeValid(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(UniLib::IsInterchangeValid(text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ToLower(benchmark::State& state, std::string text) {
  for (auto _ : state) benchmark::DoNotOptimize(UniLib::ToLower(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ToFolded(benchmark::State& state, std::string text) {
  for (auto _ : state) benchmark::DoNotOptimize(UniLib::ToFolded(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_IcuToLower(benchmark::State& state, std::string text) {
  // Allocated once outside the timed loop, with three times the input's size as room for mappings
  // that lengthen the text.
  std::string out(text.size() * 3, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  for (auto _ : state) {
    // ICU calls return at once when handed a failed status, so without this reset one failure
    // would turn the remaining iterations into empty calls.
    status = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucasemap_utf8ToLower(
        map, out.data(), static_cast<int32_t>(out.size()), text.data(),
        static_cast<int32_t>(text.size()), &status));
  }
  ucasemap_close(map);
  state.SetBytesProcessed(state.iterations() * text.size());
}

// The captured text is built when the benchmark function is called, ahead of its timed loop, so
// building it does not count.
BENCHMARK_CAPTURE(BM_IsStructurallyValid, ascii, AsciiText());
BENCHMARK_CAPTURE(BM_IsStructurallyValid, mixed, MixedText());
BENCHMARK_CAPTURE(BM_IsInterchangeValid, ascii, AsciiText());
BENCHMARK_CAPTURE(BM_IsInterchangeValid, mixed, MixedText());
BENCHMARK_CAPTURE(BM_ToLower, ascii, AsciiText());
BENCHMARK_CAPTURE(BM_ToLower, mixed, MixedText());
BENCHMARK_CAPTURE(BM_ToFolded, mixed, MixedText());
BENCHMARK_CAPTURE(BM_IcuToLower, ascii, AsciiText());
BENCHMARK_CAPTURE(BM_IcuToLower, mixed, MixedText());

}  // namespace
