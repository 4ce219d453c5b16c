#include "pelindor/mobile/oned_readers/upc_ean_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "base/logging.h"
#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

// The digits' rows of the patterns table as a symbol's digits are read: at
// most twelve, held in place (every row of a crop tries a reading).
using DigitPatterns = absl::InlinedVector<int, 12>;

// Digit patterns: space, bar, space, bar, in modules. Rows 0-9 are the L code
// (the R code has the same widths), rows 10-19 the G code (L reversed).
constexpr int kLGPatterns[20][4] = {
    {3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1}, {1, 1, 3, 2},
    {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2}, {1, 2, 1, 3}, {3, 1, 1, 2},
    {1, 1, 2, 3}, {1, 2, 2, 2}, {2, 2, 1, 2}, {1, 1, 4, 1}, {2, 3, 1, 1},
    {1, 3, 2, 1}, {4, 1, 1, 1}, {2, 1, 3, 1}, {3, 1, 2, 1}, {2, 1, 1, 3},
};
constexpr int kMiddlePattern[5] = {1, 1, 1, 1, 1};
constexpr int kUpceEndPattern[6] = {1, 1, 1, 1, 1, 1};

// Parities: bit 5 for the first digit of a half, a set bit for the G code.
constexpr int kEan13FirstDigitEncodings[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13,
                                               0x19, 0x1C, 0x15, 0x16, 0x1A};
constexpr int kUpceNumsysAndCheckDigitEncodings[2][10] = {
    {0x38, 0x34, 0x32, 0x31, 0x2C, 0x26, 0x23, 0x2A, 0x29, 0x25},
    {0x07, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A},
};
// Bit 4 for the first add-on digit.
constexpr int kEan5DigitEncodings[10] = {0x18, 0x14, 0x12, 0x11, 0x0C,
                                         0x06, 0x03, 0x0A, 0x09, 0x05};

constexpr int kMaxIndividual = OnedHelper::kMaxIndividualVariance;
constexpr int kMaxAverage = OnedHelper::kMaxAverageVarianceWide;

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Single weight for the last digit and every second one before it, triple
// weight for the others.
int ChecksumTotal(std::string_view digits) {
  int single = 0;
  int triple = 0;
  const int n = static_cast<int>(digits.size());
  for (int i = n - 1; i >= 0; i -= 2) single += digits[i] - '0';
  for (int i = n - 2; i >= 0; i -= 2) triple += digits[i] - '0';
  return 3 * triple + single;
}

// Three equal runs: the bar-space-bar guard.
bool IsGuard(const ImageRow& row, int k) {
  if (!OnedHelper::HasRun(row, k + 2)) return false;
  const int* r = row.rle.data() + k;
  const int64_t sum = static_cast<int64_t>(r[0]) + r[1] + r[2];
  if (sum <= 0) return false;
  const int64_t unit = sum * 256 / 3;
  if (std::llabs(static_cast<int64_t>(r[2]) - r[0]) * 256 >= unit * 3 / 4) return false;
  int64_t total_deviation = 0;
  for (int i = 0; i < 3; ++i) {
    const int64_t deviation = std::llabs(static_cast<int64_t>(r[i]) * 256 - unit);
    if (deviation > kMaxIndividual * unit / 256) return false;
    total_deviation += deviation;
  }
  return total_deviation / sum < kMaxAverage;
}

// What the space after a symbol's end pattern must be: as wide as the
// pattern, two thirds of it with `narrow`, and with `label_edge` also a
// module before a label's edge (OnedHelper::LabelEdge).
struct EndSpace {
  bool narrow = false;
  bool label_edge = false;
};

// The space after the `count` runs from k, one module each, is as `end`
// asks, unless that space ends the row.
bool HasTrailingSpace(const ImageRow& row, int k, int count, EndSpace end) {
  if (!OnedHelper::HasRun(row, k + count + 1)) return true;
  const int64_t space = row.rle[k + count];
  const int64_t width = OnedHelper::Width(row, k, k + count - 1);
  if (end.narrow ? space * 3 >= width * 2 : space >= width) return true;
  return end.label_edge && OnedHelper::LabelEdge(space, row.rle[k + count + 1], count, width);
}

bool IsEndGuard(const ImageRow& row, int k, EndSpace end) {
  return HasTrailingSpace(row, k, 3, end) && IsGuard(row, k);
}

bool IsMiddleGuard(const ImageRow& row, int k) {
  return OnedHelper::PatternMatchVariance(row.rle, k, kMiddlePattern, 5, kMaxIndividual) <
         kMaxAverage;
}

// Digits of a symbol: `count` of them from run `first` on.
struct DigitRuns {
  int first;
  int count;
};

// Whether every digit spans about as many pixels as the symbol's typical
// digit: within half of it, or two pixels for the smallest prints. Digits are
// matched by their own proportions only, so a row that runs off the symbol
// into printed text or an add-on can pass the check digit with its last
// digits two or four times too wide. Guards are left out: their thin bars
// are the first to blur into their surroundings.
bool DigitsInScale(const ImageRow& row, std::initializer_list<DigitRuns> blocks) {
  std::array<int, 12> widths{};
  size_t n = 0;
  for (const DigitRuns& block : blocks) {
    for (int d = 0; d < block.count && n < widths.size(); ++d, ++n) {
      const int k = block.first + 4 * d;
      widths[n] = OnedHelper::Width(row, k, k + 3);
    }
  }
  std::array<int, 12> sorted = widths;
  std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
  const float typical = static_cast<float>(sorted[n / 2]);
  for (size_t d = 0; d < n; ++d) {
    if (std::fabs(static_cast<float>(widths[d]) - typical) > std::max(0.5f * typical, 2.0f)) {
      return false;
    }
  }
  return true;
}

// How far, as a fraction, the guards' module may stray from the symbol's.
// Lines of EAN symbols read right, printed, blurred or photographed,
// measure within about a sixth of it; the narrow and wide elements of
// another symbol in the guards' places, in the forties of percent.
constexpr float kGuardModuleTolerance = 0.25f;

// Whether the guards' module agrees with the symbol's (its width over
// `symbol_modules`), for at least one end guard. Ink spread or blur widens
// each bar by as much as it narrows each space, so an end guard (bar,
// space, bar: three modules and one spread more) and the middle guard
// (space, bar, space, bar, space: five modules and one spread less) span
// eight modules together whatever the spread. A line through another
// symbol whose runs match the digits' patterns and the check digit (Code 39
// of four characters has the 59 runs of an EAN-13) has that symbol's wide
// elements among the guards' runs: their eight modules come out at about
// one and a half times the symbol's. A line's end may run into print or
// blur beside the symbol, so one end guard is enough.
bool GuardsInScale(const ImageRow& row, int start, int middle, int end, int symbol_modules) {
  const float module = static_cast<float>(OnedHelper::Width(row, start, end + 2)) /
                       static_cast<float>(symbol_modules);
  const float middle_width = static_cast<float>(OnedHelper::Width(row, middle, middle + 4));
  for (const int guard : {start, end}) {
    const float guard_module =
        (static_cast<float>(OnedHelper::Width(row, guard, guard + 2)) + middle_width) / 8;
    if (std::fabs(guard_module - module) <= kGuardModuleTolerance * module) return true;
  }
  return false;
}

// The pattern row of the digit at run k, or -1.
int DecodeDigit(const ImageRow& row, int k, bool allow_g) {
  return OnedHelper::BestPatternMatch<4>(row.rle, k, kLGPatterns, 0, allow_g ? 19 : 9,
                                         kMaxIndividual, kMaxAverage);
}

// The largest ink spread, in modules each bar grows, that guards can show:
// at half a module their bars look a whole module wider than their spaces.
constexpr float kMaxMeasurableSpread = 0.5f;
// How much better, in modules of total deviation, another digit must fit
// the corrected widths to overrule a reading.
constexpr float kOverruleMargin = 0.5f;

// Whether run j of a row is a bar (run 0 is white).
bool IsBar(int j) { return j % 2 == 1; }

// How many pixels each bar of the symbol has grown, and each space shrunk,
// by ink spread or blur, measured on its guard modules (bars and spaces one
// module wide each): half the difference of their mean widths.
float GuardSpread(const ImageRow& row, std::initializer_list<int> guard_runs) {
  float bars = 0;
  float spaces = 0;
  int bar_count = 0;
  int space_count = 0;
  for (int j : guard_runs) {
    if (IsBar(j)) {
      bars += static_cast<float>(row.rle[j]);
      ++bar_count;
    } else {
      spaces += static_cast<float>(row.rle[j]);
      ++space_count;
    }
  }
  return (bars / bar_count - spaces / space_count) / 2;
}

// Whether the digit at run k, read as pattern row `read`, still fits that
// row best once its bars are narrowed and its spaces widened by `spread`
// pixels each: no other row (with two elements of one width looking alike,
// which the correction does not change) fits better by kOverruleMargin.
// Near ties stay with the reading; only a clear change of the best fit
// counts.
bool DigitSurvivesSpreadCorrection(const ImageRow& row, int k, bool allow_g, float spread,
                                   int read) {
  float widths[4];
  float total = 0;
  for (int i = 0; i < 4; ++i) {
    widths[i] = static_cast<float>(row.rle[k + i]) + (IsBar(k + i) ? -spread : spread);
    if (widths[i] <= 0) return false;
    total += widths[i];
  }
  const float unit = total / 7;
  auto deviation = [&](const int* pattern) {
    float sum = 0;
    for (int i = 0; i < 4; ++i) sum += std::fabs(widths[i] - unit * pattern[i]);
    return sum;
  };
  const float read_deviation = deviation(kLGPatterns[read]);
  for (int p = 0; p <= (allow_g ? 19 : 9); ++p) {
    const int* pattern = kLGPatterns[p];
    if (p == read ||
        (pattern[0] == pattern[2] && std::fabs(widths[0] - widths[2]) >= unit * 3 / 4) ||
        (pattern[1] == pattern[3] && std::fabs(widths[1] - widths[3]) >= unit * 3 / 4)) {
      continue;
    }
    if (deviation(pattern) + unit * kOverruleMargin <= read_deviation) return false;
  }
  return true;
}

// Whether the digits read from run widths are read again once the widths
// are corrected for the symbol's own ink spread, measured on its guards.
// Bars that grew (or shrank) by a fraction of a module make one digit look
// like another (1 and 7, 2 and 8 differ by one module moved between bar and
// space), and on a single worn or blurred line two such slips pass the check
// digit one time in ten; a reading that changes under the correction is not
// trusted. `blocks` are the digits' first runs and counts (the first block
// may use the G code when `left_allows_g`); `patterns` the rows read, in
// order; `symbol_modules` the width from the first guard run to the last.
bool ReadingSurvivesSpreadCorrection(const ImageRow& row, int symbol_modules,
                                     std::initializer_list<int> guard_runs,
                                     std::initializer_list<std::pair<int, int>> blocks,
                                     bool left_allows_g, const DigitPatterns& patterns) {
  const float spread = GuardSpread(row, guard_runs);
  // Guards whose bars look more than a module wider than their spaces show
  // no measurable ink spread but glare or a bar merged with print beside
  // it; the width reading stands alone then.
  const float module = static_cast<float>(OnedHelper::Width(row, *guard_runs.begin(),
                                                            *(guard_runs.end() - 1))) /
                       static_cast<float>(symbol_modules);
  if (std::fabs(spread) > kMaxMeasurableSpread * module) return true;
  size_t n = 0;
  bool first_block = true;
  for (const auto& [first, count] : blocks) {
    for (int d = 0; d < count; ++d, ++n) {
      const bool allow_g = first_block && left_allows_g;
      if (!DigitSurvivesSpreadCorrection(row, first + 4 * d, allow_g, spread, patterns[n])) {
        return false;
      }
    }
    first_block = false;
  }
  return true;
}

// Reads `count` digits from run k on, appending them and their pattern rows;
// with G allowed the parity bits go to *parity, the first digit in the
// highest bit.
bool DecodeDigits(const ImageRow& row, int k, int count, bool allow_g, std::string* text,
                  int* parity, DigitPatterns* patterns) {
  for (int d = 0; d < count; ++d) {
    const int pattern = DecodeDigit(row, k + 4 * d, allow_g);
    if (pattern < 0) return false;
    patterns->push_back(pattern);
    text->push_back(static_cast<char>('0' + pattern % 10));
    if (parity != nullptr && pattern >= 10) *parity |= 1 << (count - 1 - d);
  }
  return true;
}

bool HasEan13Guards(const ImageRow& row, int i, EndSpace end) {
  return OnedHelper::HasRun(row, i + 58) && IsEndGuard(row, i + 56, end) &&
         IsMiddleGuard(row, i + 27);
}

bool DecodeEan13(const ImageRow& row, int i, EndSpace end, Candidate* candidate) {
  if (!HasEan13Guards(row, i, end)) return false;
  std::string left;
  int parity = 0;
  DigitPatterns patterns;
  if (!DecodeDigits(row, i + 3, 6, /*allow_g=*/true, &left, &parity, &patterns)) return false;
  const int first = UpcEanReader::GetFirstEan13Digit(parity);
  if (first < 0) return false;
  std::string text(1, static_cast<char>('0' + first));
  text += left;
  if (!DecodeDigits(row, i + 32, 6, /*allow_g=*/false, &text, nullptr, &patterns)) return false;
  if (!UpcEanReader::VerifyChecksum(text) ||
      !DigitsInScale(row, {{i + 3, 6}, {i + 32, 6}}) ||
      !GuardsInScale(row, i, i + 27, i + 56, 95) ||
      !ReadingSurvivesSpreadCorrection(
          row, 95, {i, i + 1, i + 2, i + 27, i + 28, i + 29, i + 30, i + 31, i + 56, i + 57, i + 58},
          {{i + 3, 6}, {i + 32, 6}}, /*left_allows_g=*/true, patterns)) {
    return false;
  }
  if (first == 0) {
    OnedHelper::UpdateCandidate(std::string_view(text).substr(1), UPC_A, i, i + 59, row,
                                candidate);
  } else {
    OnedHelper::UpdateCandidate(text, EAN_13, i, i + 59, row, candidate);
  }
  return true;
}

// Whether the space at run `space`, beside a guard `guard` pixels wide,
// parts the symbol from the run `beyond` it: a space wider than any inside
// an EAN or UPC symbol (four modules), or nothing like a bar beyond: the
// row's end, or a dark run wider than any bar (a label's edge, a dark
// ground). In the right half of an EAN-13 or UPC-A symbol a 6 is a bar, a
// space and a bar of a module each and a space of four: an end guard and
// its quiet zone to a line across that symbol whose first digits slipped
// under blur, which then reads as an EAN-8 (UPC-E already asks a wide space
// before its start).
bool PartsFromBeyond(const ImageRow& row, int space, int beyond, int guard) {
  if (beyond < 1 || !OnedHelper::HasRun(row, beyond)) return true;
  const int64_t gap = row.rle[space];
  const int64_t dark = row.rle[beyond];
  return 3 * gap >= int64_t{5} * guard || 3 * dark > int64_t{4} * guard;
}

bool DecodeEan8(const ImageRow& row, int i, EndSpace end, Candidate* candidate) {
  if (!OnedHelper::HasRun(row, i + 42) || !IsEndGuard(row, i + 40, end) ||
      !IsMiddleGuard(row, i + 19)) {
    return false;
  }
  if (!PartsFromBeyond(row, i - 1, i - 2, OnedHelper::Width(row, i, i + 2)) ||
      !PartsFromBeyond(row, i + 43, i + 44, OnedHelper::Width(row, i + 40, i + 42))) {
    return false;
  }
  std::string text;
  DigitPatterns patterns;
  if (!DecodeDigits(row, i + 3, 4, /*allow_g=*/false, &text, nullptr, &patterns) ||
      !DecodeDigits(row, i + 24, 4, /*allow_g=*/false, &text, nullptr, &patterns) ||
      !UpcEanReader::VerifyChecksum(text) ||
      !DigitsInScale(row, {{i + 3, 4}, {i + 24, 4}}) ||
      !GuardsInScale(row, i, i + 19, i + 40, 67) ||
      !ReadingSurvivesSpreadCorrection(
          row, 67, {i, i + 1, i + 2, i + 19, i + 20, i + 21, i + 22, i + 23, i + 40, i + 41, i + 42},
          {{i + 3, 4}, {i + 24, 4}}, /*left_allows_g=*/false, patterns)) {
    return false;
  }
  OnedHelper::UpdateCandidate(text, EAN_8, i, i + 43, row, candidate);
  return true;
}

bool DecodeUpce(const ImageRow& row, int i, EndSpace end, Candidate* candidate) {
  if (!HasTrailingSpace(row, i + 27, 6, end) ||
      OnedHelper::PatternMatchVariance6(row.rle, i + 27, kUpceEndPattern, kMaxIndividual) >=
          kMaxAverage) {
    return false;
  }
  std::string text;
  int parity = 0;
  DigitPatterns patterns;
  if (!DecodeDigits(row, i + 3, 6, /*allow_g=*/true, &text, &parity, &patterns) ||
      !UpcEanReader::UpceDetermineNumSysAndCheckDigit(parity, &text) ||
      !UpcEanReader::VerifyChecksum(UpcEanReader::ExpandUpceToUpca(text)) ||
      !DigitsInScale(row, {{i + 3, 6}}) ||
      !ReadingSurvivesSpreadCorrection(
          row, 51, {i, i + 1, i + 2, i + 27, i + 28, i + 29, i + 30, i + 31, i + 32},
          {{i + 3, 6}}, /*left_allows_g=*/true, patterns)) {
    return false;
  }
  OnedHelper::UpdateCandidate(text, UPC_E, i, i + 33, row, candidate);
  return true;
}

// How many runs beyond a start guard's light show another symbol's bars: a
// Code 128 character has six elements, an ITF pair or a Code 39 character
// ten.
constexpr int kBarsBeyondRuns = 6;

// Whether the light run `space` before a start guard `guard` pixels wide is
// a wide space inside another symbol rather than a quiet zone: narrower than
// five modules, with kBarsBeyondRuns runs beyond it (from run `space - 1`
// toward the row's start) that are each a third of a module to four and a
// half modules wide, the bars and spaces of a symbol at the guard's module. A
// line across a Code 128 finds an EAN-13 start after one of its four-module
// spaces, and its characters' runs of one to four modules now and then
// match six digits a half and the check digit. A real symbol with a narrow
// quiet zone has a ground beyond it: the row's end, a label's edge or a
// dark ground (a run wider than any bar), print farther off.
bool InsideOtherBars(const ImageRow& row, int space, int guard) {
  if (int64_t{3} * row.rle[space] >= int64_t{5} * guard) return false;
  if (space - kBarsBeyondRuns < 0) return false;
  for (int j = space - kBarsBeyondRuns; j < space; ++j) {
    const int64_t run = row.rle[j];
    if (9 * run < guard || 2 * run > int64_t{3} * guard) return false;
  }
  return true;
}

}  // namespace

void UpcEanReader::DecodeRow(const ImageRow& row, Candidate* candidate,
                             bool narrow_end_quiet_zone, bool label_edges) {
  OnedHelper::ClearCandidate(candidate);
  int i = 1;
  while (OnedHelper::HasRun(row, i + 32)) {
    // The guard is 3 modules wide. The dark run of a label's edge is wider
    // than any bar (at most 4 modules); two of them blurred together across
    // a space make 9, and a read starting there must still pass the guards,
    // the check digit and the spread correction.
    const int guard = OnedHelper::Width(row, i, i + 2);
    const bool edge = i == 1 || (label_edges && OnedHelper::LabelEdge(row.rle[i - 1],
                                                                      row.rle[i - 2],
                                                                      /*modules=*/3, guard));
    const bool quiet = edge || (row.rle[i - 1] >= guard && !InsideOtherBars(row, i - 1, guard));
    if (!quiet || !IsGuard(row, i)) {
      i += 2;
      continue;
    }
    // A space of three modules is also a wide space inside the bars of
    // another symbol (two and a half to three modules in ITF, Code 39 and
    // Codabar). UPC-E has the weakest check of the three, its six digits'
    // parities standing in for the check digit, and its end pattern is six
    // narrow runs like the start of ITF; started inside such a symbol it
    // passes on a few lines of a blurred one. Its start asks for a space
    // wider than any bar or space of a symbol of its module size.
    const bool wide_quiet = edge || int64_t{3} * row.rle[i - 1] >= int64_t{5} * guard;
    const EndSpace end{.narrow = narrow_end_quiet_zone, .label_edge = label_edges};
    if (DecodeEan13(row, i, end, candidate) || DecodeEan8(row, i, end, candidate) ||
        (wide_quiet && DecodeUpce(row, i, end, candidate))) {
      return;
    }
    // The next bar after the start guard.
    i += 4;
  }
}

void UpcEanReader::ReadGuardedNumbers(const ImageRow& row, std::vector<GuardedNumber>* numbers) {
  CHECK(numbers != nullptr);
  for (int i = 1; OnedHelper::HasRun(row, i + 58); i += 2) {
    const bool quiet = i == 1 || row.rle[i - 1] >= OnedHelper::Width(row, i, i + 2);
    if (!quiet || !IsGuard(row, i) || !HasEan13Guards(row, i, EndSpace{})) continue;
    GuardedNumber number;
    number.digits.assign(13, '?');
    int parity = 0;
    bool left_read = true;
    for (int d = 0; d < 12; ++d) {
      const bool left = d < 6;
      const int pattern = DecodeDigit(row, left ? i + 3 + 4 * d : i + 32 + 4 * (d - 6), left);
      if (pattern < 0) {
        if (left) left_read = false;
        continue;
      }
      number.digits[d + 1] = static_cast<char>('0' + pattern % 10);
      if (pattern >= 10) parity |= 1 << (5 - d);
    }
    const int first = left_read ? GetFirstEan13Digit(parity) : -1;
    if (first >= 0) number.digits[0] = static_cast<char>('0' + first);
    number.checked = VerifyChecksum(number.digits);
    number.start_x = static_cast<float>(row.rle_position[i]);
    number.end_x = static_cast<float>(OnedHelper::HasRun(row, i + 59) ? row.rle_position[i + 59]
                                                                      : row.Length());
    number.y = static_cast<float>(row.index);
    numbers->push_back(std::move(number));
  }
}

bool UpcEanReader::VerifyChecksum(std::string_view digits) {
  if (!AllDigits(digits)) return false;
  return ChecksumTotal(digits) % 10 == 0;
}

int UpcEanReader::GetFirstEan13Digit(int parity) {
  for (int digit = 0; digit < 10; ++digit) {
    if (kEan13FirstDigitEncodings[digit] == parity) return digit;
  }
  return -1;
}

bool UpcEanReader::UpceDetermineNumSysAndCheckDigit(int parity, std::string* text) {
  CHECK(text != nullptr);
  for (int number_system = 0; number_system < 2; ++number_system) {
    for (int check = 0; check < 10; ++check) {
      if (kUpceNumsysAndCheckDigitEncodings[number_system][check] == parity) {
        *text = std::string(1, static_cast<char>('0' + number_system)) + *text +
                static_cast<char>('0' + check);
        return true;
      }
    }
  }
  return false;
}

std::string UpcEanReader::ExpandUpceToUpca(std::string_view upce) {
  if (upce.size() != 8 || !AllDigits(upce)) return "";
  const std::string_view d = upce.substr(1, 6);
  std::string body;
  switch (d[5]) {
    case '0':
    case '1':
    case '2':
      body = std::string(d.substr(0, 2)) + d[5] + "0000" + std::string(d.substr(2, 3));
      break;
    case '3':
      body = std::string(d.substr(0, 3)) + "00000" + std::string(d.substr(3, 2));
      break;
    case '4':
      body = std::string(d.substr(0, 4)) + "00000" + d[4];
      break;
    default:
      body = std::string(d.substr(0, 5)) + "0000" + d[5];
      break;
  }
  return upce[0] + body + upce[7];
}

bool UpcEanReader::IsValidSupplement5(const std::string& digits, int parity) {
  if (digits.size() != 5 || !AllDigits(digits)) return false;
  for (int check = 0; check < 10; ++check) {
    if (kEan5DigitEncodings[check] == parity) {
      const int d0 = digits[0] - '0', d1 = digits[1] - '0', d2 = digits[2] - '0',
                d3 = digits[3] - '0', d4 = digits[4] - '0';
      const int total = 3 * (d1 + d3) + d0 + d2 + d4;
      return (3 * total) % 10 == check;
    }
  }
  return false;
}

}  // namespace pelindor
