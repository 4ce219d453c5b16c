/*
 * Resamples eight run widths to 17 modules and returns the resulting pattern if the symbol table
 * knows it. Otherwise the width ratios are looked up in a tree of the table's own ratios, which is
 * built on the first call and never freed.
 */
#include "pelindor/mobile/pdf417/decoder/codeword_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "pelindor/mobile/common/kdtree/kd_tree_int8.h"
#include "pelindor/mobile/pdf417/decoder/pdf417_common.h"

namespace pelindor::pdf417 {
namespace {

// Every symbol character's eight run lengths as fractions of its 17
// modules, scaled to 255; built once and shared by all threads.
const KdTreeInt8* RatiosTree() {
  static const KdTreeInt8* const tree = [] {
    KdTreeInt8Builder builder({16, Pdf417Common::kNumberOfPatterns});
    for (int symbol : Pdf417Common::kSymbolTable) {
      int runs[Pdf417Common::kBarsInCodeword] = {};
      int bits = symbol;
      int last_bit = bits & 1;
      int run = Pdf417Common::kBarsInCodeword - 1;
      // Bits are read from the right, so runs fill from the last index down and runs[0] is the
      // leftmost bar, matching `widths` in DecodeValue.
      for (int m = 0; m < Pdf417Common::kModulesInCodeword; ++m) {
        if ((bits & 1) != last_bit) {
          last_bit = bits & 1;
          --run;
          if (run < 0) break;
        }
        ++runs[run];
        bits >>= 1;
      }
      int8_t ratios[Pdf417Common::kBarsInCodeword];
      for (int e = 0; e < Pdf417Common::kBarsInCodeword; ++e) {
        // One module gives 15 and six give 90. DecodeValue must scale its ratios the same way, or
        // distances lose their meaning.
        ratios[e] = static_cast<int8_t>(static_cast<int>(
            runs[e] / 17.0f * 255 + 0.5f));
      }
      builder.Add(ratios, symbol);
    }
    return builder.Build();
  }();
  return tree;
}

}  // namespace

int CodewordDecoder::DecodeValue(const int* widths) {
  const KdTreeInt8* tree = RatiosTree();
  float total = 0;
  for (int e = 0; e < Pdf417Common::kBarsInCodeword; ++e) total += widths[e];

  // Sample the 17 module centres and count the modules of each element.
  int modules[Pdf417Common::kBarsInCodeword] = {};
  int element = 0;
  float element_end = static_cast<float>(widths[0]);
  for (int m = 0; m < Pdf417Common::kModulesInCodeword; ++m) {
    const float centre = m * total / 17 + total / 34;
    // With a total of 34 the centres are 1, 3, 5 and so on, so a first width of 16 takes eight
    // modules. Advancing one element per sample gives even a very thin element its module.
    if (centre >= element_end && element + 1 < Pdf417Common::kBarsInCodeword) {
      ++element;
      element_end += widths[element];
    }
    ++modules[element];
  }
  int pattern = 0;
  for (int e = 0; e < Pdf417Common::kBarsInCodeword; ++e) {
    for (int k = 0; k < modules[e]; ++k) {
      pattern = (pattern << 1) | ((e & 1) == 0 ? 1 : 0);
    }
  }
  if (Pdf417Common::GetCodeword(pattern) != -1) return pattern;

  int8_t ratios[Pdf417Common::kBarsInCodeword];
  for (int e = 0; e < Pdf417Common::kBarsInCodeword; ++e) {
    // The upper clamp keeps a run of about half the total or more within int8_t.
    const float ratio =
        total > 0 ? std::clamp(widths[e] / total * 255 + 0.5f, 0.0f, 127.0f)
                  : 0.0f;
    ratios[e] = static_cast<int8_t>(static_cast<int>(ratio));
  }
  return *tree->Query(ratios, INT_MAX, INT_MAX).value;
}

}  // namespace pelindor::pdf417
