#include "pelindor/mobile/oned_readers/itf_reader.h"

#include <algorithm>
#include <array>
#include <string>

#include "absl/types/span.h"
#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

// Module widths with a wide element of 3.
constexpr int kStartPattern[4] = {1, 1, 1, 1};
constexpr int kEndPattern[3] = {3, 1, 1};
constexpr int kDigitPatterns[10][5] = {
    {1, 1, 3, 3, 1}, {3, 1, 1, 1, 3}, {1, 3, 1, 1, 3}, {3, 3, 1, 1, 1}, {1, 1, 3, 1, 3},
    {3, 1, 3, 1, 1}, {1, 3, 3, 1, 1}, {1, 1, 1, 3, 3}, {3, 1, 1, 3, 1}, {1, 3, 1, 3, 1},
};

constexpr int kMaxIndividual = OnedHelper::kMaxIndividualVarianceWide;
constexpr int kMaxAverage = OnedHelper::kMaxAverageVarianceWide;

bool DecodeDigit(absl::Span<const int> counters, int* digit) {
  const int best = OnedHelper::BestPatternMatch<5>(counters, 0, kDigitPatterns, 0, 9,
                                                   kMaxIndividual, kMaxAverage);
  if (best < 0) return false;
  *digit = best;
  return true;
}

bool IsEndPattern(const ImageRow& row, int k) {
  return OnedHelper::PatternMatchVariance(row.rle, k, kEndPattern, 3, kMaxIndividual) <
         kMaxAverage;
}

// The run count of a row that ends white. A row that ends black (a bar
// touching the border) counts as if an empty space followed, so that the end
// pattern stays aligned with the digit pairs.
int RunsEndingWhite(const ImageRow& row) { return OnedHelper::RunCount(row) | 1; }

// The run just before the end pattern, found by stepping back in digit
// pairs from the last position aligned with the start at run i; -1 for none.
int FindEnd(const ImageRow& row, int i) {
  const int runs = RunsEndingWhite(row);
  const int misalignment = (runs - i - 8) % 10;
  int e = runs - misalignment - 5;
  if (e + 1 <= 0) return -1;
  while (OnedHelper::HasRun(row, e + 3)) {
    if (IsEndPattern(row, e + 1)) return e;
    if (e + 1 <= 10) return -1;
    e -= 10;
  }
  return -1;
}

// Whether the start pattern at run i is drawn at the scale of the digit pair
// after it (`bars` and `spaces`, read as `first` and `second`): its four
// narrow elements span no more than the pair's six narrow ones, half as much
// again as on a symbol seen square on; perspective changes the module far
// less over a pair (lines read right come to at most 0.92 of them). Seen at
// a steep angle, the far end of a symbol, its modules under a pixel, can
// binarize into a few runs each as wide as several elements; four of them
// pass the start pattern's loose match, and the pairs after them read a
// text with its first digits missing, which ITF, without a check digit,
// cannot tell from a shorter symbol. Bars and spaces are summed together,
// so ink spread, which widens one as much as it narrows the other, cancels.
bool StartInScale(const ImageRow& row, int i, const std::array<int, 5>& bars,
                  const std::array<int, 5>& spaces, int first, int second) {
  int narrow = 0;
  for (int m = 0; m < 5; ++m) {
    if (kDigitPatterns[first][m] == 1) narrow += bars[m];
    if (kDigitPatterns[second][m] == 1) narrow += spaces[m];
  }
  return OnedHelper::Width(row, i, i + 3) <= narrow;
}

// Whether the space at run `space`, at least a module of `module_width`
// pixels wide, lies between a symbol and a dark run `beyond` wider than 8
// modules: the edge of a label cut close around the symbol and set on a
// darker ground (OnedHelper::LabelEdge).
bool LabelEdge(const ImageRow& row, int space, int beyond, float module_width) {
  return OnedHelper::HasRun(row, std::max(space, beyond)) &&
         row.rle[space] >= OnedHelper::kLabelEdgeSpaceModules * module_width &&
         row.rle[beyond] > OnedHelper::kLabelEdgeDarkModules * module_width;
}

// Reads the symbol from the start pattern at run i to the end pattern after
// run e. `start_at_label_edge`: the start has a label's edge before it
// rather than a quiet zone; the end must then have one after it too. A
// wide space inside a symbol (3 modules) after a part of it blurred into
// one run (its far end seen steeply) looks like a label's edge, and the
// rest of the symbol reads as a shorter one; its other end, seen sharp,
// has its full quiet zone. A label cut close around its symbol is cut close
// on both sides.
bool ReadSymbol(const ImageRow& row, int i, int e, int min_length, bool start_at_label_edge,
                Candidate* candidate) {
  if (e < 0) return false;
  // The space after the end pattern (5 modules), unless it ends the row.
  const int end_width = OnedHelper::Width(row, e + 1, e + 3);
  const bool end_quiet =
      !OnedHelper::HasRun(row, e + 5) || row.rle[e + 4] >= end_width / 3 * 5;
  if (start_at_label_edge ? end_quiet || !LabelEdge(row, e + 4, e + 5, end_width / 5.0f)
                          : !end_quiet) {
    return false;
  }
  std::string text;
  for (int k = i + 4; k < e; k += 10) {
    std::array<int, 5> bars;
    std::array<int, 5> spaces;
    for (int m = 0; m < 5; ++m) {
      bars[m] = row.rle[k + 2 * m];
      spaces[m] = row.rle[k + 2 * m + 1];
    }
    int first;
    int second;
    if (!DecodeDigit(bars, &first) || !DecodeDigit(spaces, &second)) return false;
    if (k == i + 4 && !StartInScale(row, i, bars, spaces, first, second)) return false;
    text.push_back(static_cast<char>('0' + first));
    text.push_back(static_cast<char>('0' + second));
  }
  if (text.empty() || static_cast<int>(text.size()) < min_length) return false;
  OnedHelper::UpdateCandidate(text, ITF, i, e + 4, row, candidate);
  return true;
}

}  // namespace

void ItfReader::DecodeRow(const ImageRow& row, const RecognitionOptions& options,
                          Candidate* candidate) {
  OnedHelper::ClearCandidate(candidate);
  const int min_length = options.oned_recognition_options.itf_min_code_length;
  const bool label_edges = options.oned_recognition_options.itf_label_edges;
  const int runs = RunsEndingWhite(row);
  const long long needed = 5LL * std::max(min_length, 0) + 7;
  // The end found for a start depends only on the start's alignment with
  // the digit pairs: found once per alignment, so that a row of regular
  // stripes, a start candidate at every few runs, costs a walk per
  // alignment rather than one per candidate.
  constexpr int kNotSought = -2;
  std::array<int, 10> ends;
  ends.fill(kNotSought);
  for (int i = 1; i + needed < runs; i += 2) {
    // A quiet zone of at least five of the start's own narrow modules: a
    // wide space inside a symbol is three, and where the part of the symbol
    // before it blurs into one run (its far end seen steeply), the four
    // narrow elements after it pass for a start and read the rest of the
    // symbol as a shorter one.
    const bool start_quiet = i == 1 || (2 * row.rle[i - 1] >= OnedHelper::Width(row, i, i + 5) &&
                                        4 * row.rle[i - 1] >= 5 * OnedHelper::Width(row, i, i + 3));
    const bool start_at_label_edge =
        !start_quiet && label_edges &&
        LabelEdge(row, i - 1, i - 2, OnedHelper::Width(row, i, i + 3) / 4.0f);
    if (!start_quiet && !start_at_label_edge) continue;
    if (OnedHelper::PatternMatchVariance4(row.rle, i, kStartPattern, kMaxIndividual) >=
        kMaxAverage) {
      continue;
    }
    int& e = ends[i % 10];
    if (e == kNotSought) e = FindEnd(row, i);
    if (ReadSymbol(row, i, e, min_length, start_at_label_edge, candidate)) return;
  }
}

}  // namespace pelindor
