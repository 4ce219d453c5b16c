// What the one-dimensional row readers share: run-width arithmetic, the
// pattern-match variance that scores runs against module patterns, and how a
// row result is written into a candidate.
//
// A row reader sees one run-length row: run k has length rle[k] and starts at
// rle_position[k]; even runs are white, odd runs black, so the first bar of a
// row is run 1 and start patterns are tried at odd runs.
#ifndef PELINDOR_MOBILE_ONED_READERS_ONED_HELPER_H_
#define PELINDOR_MOBILE_ONED_READERS_ONED_HELPER_H_

#include <limits>
#include <string_view>

#include "absl/types/span.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

class OnedHelper {
 public:
  // Variances are in 1/256 of a module; this one means no match.
  static constexpr int kNoMatch = std::numeric_limits<int>::max();
  // Largest deviation of one element: 0.7 and 0.8 of a module.
  static constexpr int kMaxIndividualVariance = 179;
  static constexpr int kMaxIndividualVarianceWide = 204;
  // Largest accepted mean deviation: 0.25 and 0.42 of a module.
  static constexpr int kMaxAverageVariance = 64;
  static constexpr int kMaxAverageVarianceWide = 107;

  // How far the `pattern_length` counters from `offset` deviate from the
  // module widths of `pattern`, scaled to a module of 256; kNoMatch when
  // counters are missing, fewer than one pixel per module, two equal bars
  // (or spaces) differ by three quarters of a module or more, or one element
  // deviates by more than `max_individual_variance`.
  static int PatternMatchVariance(absl::Span<const int> counters, int offset,
                                  const int* pattern, int pattern_length,
                                  int max_individual_variance);
  // The same for the most frequent pattern sizes, with the loops unrolled.
  static int PatternMatchVariance6(absl::Span<const int> counters, int offset,
                                   const int* pattern, int max_individual_variance);
  static int PatternMatchVariance4(absl::Span<const int> counters, int offset,
                                   const int* pattern, int max_individual_variance);

  // Of the table rows `first` to `last` (each kLength wide), the one whose
  // variance against the kLength counters from `offset` is the smallest
  // below `max_average_variance`, the first on equal variance; -1 for none.
  // The same as comparing PatternMatchVariance row by row, sharing the work
  // that does not depend on the row.
  template <int kLength>
  static int BestPatternMatch(absl::Span<const int> counters, int offset,
                              const int (*patterns)[kLength], int first, int last,
                              int max_individual_variance, int max_average_variance);

  // The byte that the full-ASCII pair (`shift`, `next`) of Code 39 and
  // Code 93 stands for, with `shift` one of '$', '%', '/' and '+'; -1 when
  // the pair stands for nothing.
  static int FullAsciiByte(char shift, char next);

  // The empty result every row reader starts from.
  static void ClearCandidate(Candidate* candidate);

  // Writes a row result: the text, the format, one vote and the points of
  // the symbol's start (run `start_run`) and end (run `end_run`, the space
  // after the last bar; the row's end when there is no such run).
  static void UpdateCandidate(std::string_view text, BarcodeFormat format, int start_run,
                              int end_run, const ImageRow& row, Candidate* candidate);

  // The edge of a label cut close around its symbol and set on a darker
  // ground: a space of at least a module between the symbol and a dark run
  // wider than 8 modules. A label is often cut a module or two from its
  // symbol, so the space alone cannot tell the edge from a space inside a
  // symbol; the dark beyond does. No bar of Code 128, Code 39 or Codabar (at
  // most 4 modules), nor two of them blurred together across a narrow
  // space, comes near 8 modules. EAN/UPC bars of 4 blurred across a 1-module
  // space make 9, so its reader asks it only on last attempts, whose reads
  // must also pass its guards and check digit and agree on two crops.
  static constexpr int kLabelEdgeSpaceModules = 1;
  static constexpr int kLabelEdgeDarkModules = 8;
  // Whether a space and the dark run beyond it, in pixels, are a label's
  // edge, measured in a character of `modules` modules and `width` pixels.
  static bool LabelEdge(long long space, long long dark, int modules, long long width) {
    return modules * space >= kLabelEdgeSpaceModules * width &&
           modules * dark > kLabelEdgeDarkModules * width;
  }
  // The same for run `space` and the dark run `dark` beside the character
  // of `elements` runs from run `first` (at most 9), whose `narrow` narrowest
  // elements are one module each; false when the dark run does not exist.
  static bool LabelEdgeBeside(const ImageRow& row, int space, int dark, int first, int elements,
                              int narrow);

  // Whether the wide elements of the `count` runs from `first` (at most 9),
  // those `pattern` marks (bit count - 1 for the first run), stand apart
  // from the narrow ones: the narrowest wide element at least `min_ratio`
  // times as wide as the widest narrow one. False where a run is missing.
  static bool WideApartFromNarrow(const ImageRow& row, int first, int count, int pattern,
                                  float min_ratio);

  // Whether run k exists in the row.
  static bool HasRun(const ImageRow& row, int k) {
    return k >= 0 && static_cast<size_t>(k) < row.rle.size();
  }
  static int RunCount(const ImageRow& row) { return static_cast<int>(row.rle.size()); }
  // The pixels covered by runs a to b, both included (both must exist).
  static int Width(const ImageRow& row, int a, int b) {
    return row.rle_position[b] + row.rle[b] - row.rle_position[a];
  }
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_ONED_HELPER_H_
