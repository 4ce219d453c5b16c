/*
 * Turns runs of black and white pixels into scores and decisions for the barcode readers. The
 * pattern matchers compare run widths with module patterns in fixed point, 256 to the unit: lower
 * scores are better, and a hard failure gives kNoMatch, or -1 where a table is searched. Further
 * checks look at wide against narrow elements and at label edges beside a symbol. A reader clears
 * its candidate, scans the row with the matchers, and updates the candidate once a symbol holds.
 * The functions keep no state between calls; results travel in return values and the candidate.
 */
#include "pelindor/mobile/oned_readers/oned_helper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/logging.h"

namespace pelindor {
namespace {

// The variance of `length` runs against `pattern`; a compile-time length
// lets the compiler unroll the loops.
template <int kLength>
int Variance(const int* runs, const int* pattern, int pattern_length,
             int max_individual_variance) {
  // A kLength of 0 selects the run-time length.
  const int length = kLength > 0 ? kLength : pattern_length;
  // 64-bit: very long rows must not overflow the fixed-point products.
  int64_t total = 0;
  int64_t pattern_total = 0;
  for (int i = 0; i < length; ++i) {
    total += runs[i];
    pattern_total += pattern[i];
  }
  // Under one pixel per module nothing can be told apart. As the pattern total is positive, this
  // also keeps the final division by total from dividing by zero.
  if (total < pattern_total || pattern_total <= 0) return OnedHelper::kNoMatch;
  // The module width in 1/256 pixel: runs 2, 3, 2, 3 against 1, 1, 1, 1 total 10 over 4 modules,
  // so unit is 640, or 2.5 pixels.
  const int64_t unit = total * 256 / pattern_total;
  const int64_t max_difference = unit * 3 / 4;
  for (int i = 0; i < length; ++i) {
    // Steps of two compare bars with bars and spaces with spaces, since ink spread makes the two
    // colours differ. Elements of equal nominal width must differ by less than three quarters of a
    // module.
    for (int j = i + 2; j < length; j += 2) {
      if (pattern[i] == pattern[j] &&
          std::llabs(static_cast<int64_t>(runs[i]) - runs[j]) * 256 >= max_difference) {
        return OnedHelper::kNoMatch;
      }
    }
  }
  const int64_t max_deviation = max_individual_variance * unit / 256;
  int64_t total_deviation = 0;
  for (int i = 0; i < length; ++i) {
    const int64_t deviation = std::llabs(static_cast<int64_t>(runs[i]) * 256 - unit * pattern[i]);
    if (deviation > max_deviation) return OnedHelper::kNoMatch;
    total_deviation += deviation;
  }
  // The mean deviation relative to the width, 256 meaning 100%. For runs 2, 3, 2, 3 each deviation
  // is 128, so 512 / 10 gives 51.
  return static_cast<int>(total_deviation / total);
}

bool InRange(absl::Span<const int> counters, int offset, int length) {
  // The sign test comes first because a negative offset cast to size_t would become huge; the sum
  // is then done in size_t, where it cannot overflow an int.
  return offset >= 0 && length > 0 && static_cast<size_t>(offset) + length <= counters.size();
}

}  // namespace

int OnedHelper::PatternMatchVariance(absl::Span<const int> counters, int offset,
                                     const int* pattern, int pattern_length,
                                     int max_individual_variance) {
  CHECK(pattern != nullptr);
  if (!InRange(counters, offset, pattern_length)) return kNoMatch;
  return Variance<0>(counters.data() + offset, pattern, pattern_length, max_individual_variance);
}

int OnedHelper::PatternMatchVariance6(absl::Span<const int> counters, int offset,
                                      const int* pattern, int max_individual_variance) {
  CHECK(pattern != nullptr);
  if (!InRange(counters, offset, 6)) return kNoMatch;
  return Variance<6>(counters.data() + offset, pattern, 6, max_individual_variance);
}

int OnedHelper::PatternMatchVariance4(absl::Span<const int> counters, int offset,
                                      const int* pattern, int max_individual_variance) {
  CHECK(pattern != nullptr);
  if (!InRange(counters, offset, 4)) return kNoMatch;
  return Variance<4>(counters.data() + offset, pattern, 4, max_individual_variance);
}

// Gives each row the same score as Variance, but shares the unit between rows and drops a row
// early. Rows first to last are both included; -1 means none matched.
template <int kLength>
int OnedHelper::BestPatternMatch(absl::Span<const int> counters, int offset,
                                 const int (*patterns)[kLength], int first, int last,
                                 int max_individual_variance, int max_average_variance) {
  CHECK(patterns != nullptr);
  if (!InRange(counters, offset, kLength)) return -1;
  const int* runs = counters.data() + offset;
  int64_t total = 0;
  int64_t scaled[kLength];
  for (int i = 0; i < kLength; ++i) {
    total += runs[i];
    scaled[i] = static_cast<int64_t>(runs[i]) * 256;
  }
  int best = -1;
  // Starting at the limit makes it exclusive: a row must score below max_average_variance.
  int best_variance = max_average_variance;
  int64_t unit = 0;
  int64_t max_deviation = 0;
  int64_t unit_pattern_total = -1;
  for (int row = first; row <= last; ++row) {
    const int* pattern = patterns[row];
    int64_t pattern_total = 0;
    for (int i = 0; i < kLength; ++i) pattern_total += pattern[i];
    if (total < pattern_total || pattern_total <= 0) continue;
    // Tables whose rows span equal module counts compute the unit once; the initial -1 never
    // equals a positive total.
    if (pattern_total != unit_pattern_total) {
      unit = total * 256 / pattern_total;
      max_deviation = max_individual_variance * unit / 256;
      unit_pattern_total = pattern_total;
    }
    // Deviations first: most rows fail on their first elements. A row can
    // only win with total_deviation / total < best_variance.
    const int64_t bound = static_cast<int64_t>(best_variance) * total;
    int64_t total_deviation = 0;
    bool matched = true;
    for (int i = 0; i < kLength; ++i) {
      const int64_t deviation = std::llabs(scaled[i] - unit * pattern[i]);
      total_deviation += deviation;
      // Comparing before the division gives the same outcome as comparing rounded scores: with a
      // best of 51 and a total of 10, a sum of 510 is out and 509 scores 50. On a tie the earlier
      // row stays.
      if (deviation > max_deviation || total_deviation >= bound) {
        matched = false;
        break;
      }
    }
    if (!matched) continue;
    const int64_t max_difference = unit * 3 / 4;
    for (int i = 0; i < kLength && matched; ++i) {
      for (int j = i + 2; j < kLength; j += 2) {
        if (pattern[i] == pattern[j] && std::llabs(scaled[i] - scaled[j]) >= max_difference) {
          matched = false;
          break;
        }
      }
    }
    if (!matched) continue;
    best = row;
    best_variance = static_cast<int>(total_deviation / total);
  }
  return best;
}

// The template body lives in this source file, so other files can link only against the lengths
// instantiated here; a new length needs its own line.
template int OnedHelper::BestPatternMatch<4>(absl::Span<const int>, int, const int (*)[4], int,
                                             int, int, int);
template int OnedHelper::BestPatternMatch<5>(absl::Span<const int>, int, const int (*)[5], int,
                                             int, int, int);
template int OnedHelper::BestPatternMatch<6>(absl::Span<const int>, int, const int (*)[6], int,
                                             int, int, int);

// Returns -1 for an invalid pair. Callers must test for a negative result, not zero, because %U is
// a valid NUL. Examples: $A gives 1, %F gives 59 (;), +A gives 97 (a), /A gives 33 (!).
int OnedHelper::FullAsciiByte(char shift, char next) {
  switch (shift) {
    case '$':
      if (next >= 'A' && next <= 'Z') return next - 64;
      break;
    case '%':
      if (next >= 'A' && next <= 'E') return next - 38;
      if (next >= 'F' && next <= 'J') return next - 11;
      if (next >= 'K' && next <= 'O') return next + 16;
      if (next >= 'P' && next <= 'T') return next + 43;
      if (next == 'U') return 0x00;
      if (next == 'V') return 0x40;
      if (next == 'W') return 0x60;
      if (next >= 'X' && next <= 'Z') return 0x7F;
      break;
    case '+':
      if (next >= 'A' && next <= 'Z') return next + 32;
      break;
    case '/':
      if (next >= 'A' && next <= 'O') return next - 32;
      if (next == 'Z') return 0x3A;
      break;
  }
  return -1;
}

void OnedHelper::ClearCandidate(Candidate* candidate) {
  CHECK(candidate != nullptr);
  // Only a filler: an empty text, not the format, marks a candidate without a result.
  candidate->format = QR_CODE;
  candidate->raw_bytes.clear();
  candidate->text.clear();
  candidate->points.clear();
  candidate->votes = -1;
  candidate->element_pixels = 0;
  candidate->dedup_counter = 0;
}

void OnedHelper::UpdateCandidate(std::string_view text, BarcodeFormat format, int start_run,
                                 int end_run, const ImageRow& row, Candidate* candidate) {
  CHECK(candidate != nullptr);
  const int start_x = row.rle_position[start_run];
  // end_run is the run just after the symbol, so its position is the symbol's right edge; when the
  // symbol reaches the border there is no such run and the row length stands in.
  const int end_x = HasRun(row, end_run) ? row.rle_position[end_run] : row.Length();
  candidate->text = std::string(text);
  candidate->raw_bytes = candidate->text;
  candidate->format = format;
  candidate->votes = 1;
  // Points are appended, not replaced, so the candidate must have been cleared first or old points
  // would remain.
  candidate->points.emplace_back(static_cast<float>(start_x), static_cast<float>(row.index));
  candidate->points.emplace_back(static_cast<float>(end_x), static_cast<float>(row.index));
}

bool OnedHelper::LabelEdgeBeside(const ImageRow& row, int space, int dark, int first,
                                 int elements, int narrow) {
  CHECK(elements <= 9 && narrow <= elements);
  if (dark < 1 || !HasRun(row, dark)) return false;
  const auto begin = row.rle.begin() + first;
  const long long gap = row.rle[space];
  const long long dark_width = row.rle[dark];
  // Every position of a row is tried: rule out most of them by the
  // narrowest element before measuring the narrow ones.
  const long long narrowest = *std::min_element(begin, begin + elements);
  // The narrowest element is at most the mean of the narrow ones, so these thresholds are looser
  // than ones taken from that mean.
  if (gap < kLabelEdgeSpaceModules * narrowest || dark_width <= kLabelEdgeDarkModules * narrowest) {
    return false;
  }
  std::array<int, 9> widths;
  std::copy_n(begin, elements, widths.begin());
  // Only the `narrow` smallest widths need sorting; their sum spans that many modules, so widths
  // 2, 2, 2, 2, 3, 3 make six modules of 14 pixels.
  std::partial_sort(widths.begin(), widths.begin() + narrow, widths.begin() + elements);
  long long width = 0;
  for (int m = 0; m < narrow; ++m) width += widths[m];
  return LabelEdge(gap, dark_width, narrow, width);
}

bool OnedHelper::WideApartFromNarrow(const ImageRow& row, int first, int count, int pattern,
                                     float min_ratio) {
  CHECK(count <= 9);
  if (first < 0 || !HasRun(row, first + count - 1)) return false;
  int narrowest_wide = std::numeric_limits<int>::max();
  int widest_narrow = 0;
  for (int m = 0; m < count; ++m) {
    const int width = row.rle[first + m];
    // The highest of the `count` bits belongs to the first run; a set bit means wide.
    if ((pattern >> (count - 1 - m)) & 1) {
      narrowest_wide = std::min(narrowest_wide, width);
    } else {
      widest_narrow = std::max(widest_narrow, width);
    }
  }
  // Bars and spaces are judged together by their worst pair: with a ratio of 1.5 and a widest
  // narrow element of 3 pixels, a narrowest wide one of 5 passes and 4 fails.
  return static_cast<float>(narrowest_wide) >= min_ratio * static_cast<float>(widest_narrow);
}

}  // namespace pelindor
