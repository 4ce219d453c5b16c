#include "pelindor/mobile/oned_readers/upc_ean_ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "pelindor/mobile/common/normal_equations.h"
#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

constexpr int kDigits = 12;
// Digit boundaries: the start guard's end, the five between the left
// digits, the middle guard's start, and as many in the right half.
constexpr int kBoundaries = 14;
// Modules of bar in each digit's L pattern; the G and R patterns, the L
// pattern's spaces as bars, have seven minus that.
constexpr int kLBarModules[10] = {3, 3, 3, 5, 3, 3, 5, 5, 5, 3};
// The left half's parities of each first digit (a set bit for the G code,
// the half's first digit in bit 5).
constexpr int kFirstDigitParities[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13,
                                         0x19, 0x1C, 0x15, 0x16, 0x1A};
// How many digits are left out of the fit that judges them: a misread that
// passes the check digit has two digits wrong at least, and with them in
// the fit the ink they carry would be spread over the others.
constexpr int kLeftOut = 2;

// The modules of bar of digit `d` (0-11, after the first) of `ean13`.
int BarModules(std::string_view ean13, int d) {
  const int digit = ean13[d + 1] - '0';
  if (d >= 6) return 7 - kLBarModules[digit];
  const bool g_code = (kFirstDigitParities[ean13[0] - '0'] >> (5 - d) & 1) != 0;
  return g_code ? 7 - kLBarModules[digit] : kLBarModules[digit];
}

// The least-squares coefficients of `terms` (each one value a point) for
// `values`, over the points whose `use` is set; false when the terms do not
// determine them there.
template <size_t kTerms, size_t kPoints>
bool FitLeastSquares(const std::array<std::array<double, kTerms>, kPoints>& terms,
                     const std::array<double, kPoints>& values,
                     const std::array<bool, kPoints>& use,
                     std::array<double, kTerms>* coefficients) {
  std::array<std::array<double, kTerms + 1>, kTerms> normal{};
  for (size_t p = 0; p < kPoints; ++p) {
    if (!use[p]) continue;
    for (size_t i = 0; i < kTerms; ++i) {
      for (size_t j = 0; j < kTerms; ++j) normal[i][j] += terms[p][i] * terms[p][j];
      normal[i][kTerms] += terms[p][i] * values[p];
    }
  }
  return SolveNormalEquations(normal, coefficients);
}

// Where the digit boundaries lie along the row, in pixels: the binarized
// edges there, each off by up to a pixel (half a module where the ink is
// to be told), smoothed by the course that the symbol's modules take
// along the row (a quadratic in the module: perspective), with the left
// half's boundaries (a bar's end) and the right half's (a bar's start)
// apart by the ink spread.
bool DigitBoundaries(const ImageRow& row, int start_run,
                     std::array<double, kBoundaries>* boundaries) {
  std::array<std::array<double, 4>, kBoundaries> terms{};
  std::array<double, kBoundaries> edges{};
  std::array<bool, kBoundaries> use{};
  for (int k = 0; k < kBoundaries; ++k) {
    const bool right = k >= kBoundaries / 2;
    const int step = right ? k - kBoundaries / 2 : k;
    const int run = start_run + (right ? 32 : 3) + 4 * step;
    const double module = ((right ? 50 : 3) + 7 * step) / 95.0;
    terms[k] = {1, module, module * module, right ? 1.0 : 0.0};
    edges[k] = row.rle_position[run];
    use[k] = true;
  }
  std::array<double, 4> course{};
  if (!FitLeastSquares(terms, edges, use, &course)) return false;
  for (int k = 0; k < kBoundaries; ++k) {
    (*boundaries)[k] = 0;
    for (int i = 0; i < 4; ++i) (*boundaries)[k] += course[i] * terms[k][i];
  }
  return true;
}

// The darkness of the pixels from `begin` to `end` (pixel x covering x to
// x + 1), partly covered pixels counted in part.
double Darkness(const uint8_t* gray, int length, double begin, double end) {
  double sum = 0;
  const int first = std::max(0, static_cast<int>(std::floor(begin)));
  const int last = std::min(length - 1, static_cast<int>(std::floor(end)));
  for (int x = first; x <= last; ++x) {
    const double cover = std::min<double>(x + 1, end) - std::max<double>(x, begin);
    if (cover > 0) sum += cover * (255 - gray[x]);
  }
  return sum;
}

}  // namespace

float DigitInkStray(const ImageRow& row, int start_run, const uint8_t* gray,
                    std::string_view ean13) {
  if (ean13.size() != kDigits + 1 || !OnedHelper::HasRun(row, start_run + 59)) return 0;
  for (const char c : ean13) {
    if (c < '0' || c > '9') return 0;
  }
  std::array<double, kBoundaries> boundaries{};
  if (!DigitBoundaries(row, start_run, &boundaries)) return 0;
  // The ink of each digit per module: its darkness summed over its pixels,
  // over its width in modules. How light the paper is adds the same to
  // every digit, and light falling off or glare across the symbol a part
  // that changes smoothly along it (a quadratic in the digit's place): they
  // are fitted along with the ink per module of bar.
  std::array<double, kDigits> ink{};
  std::array<std::array<double, 4>, kDigits> terms{};
  for (int d = 0; d < kDigits; ++d) {
    const int k = d < 6 ? d : d + 1;
    const double begin = boundaries[k];
    const double end = boundaries[k + 1];
    if (end - begin < 1) return 0;
    ink[d] = Darkness(gray, row.Length(), begin, end) * 7 / (end - begin);
    const double place = (d - (kDigits - 1) / 2.0) / kDigits;
    terms[d] = {static_cast<double>(BarModules(ean13, d)), 1, place, place * place};
  }
  // The digits straying most from the fit of the others are left out of it
  // one by one.
  std::array<bool, kDigits> use;
  use.fill(true);
  std::array<int, kLeftOut> left_out{};
  std::array<double, 4> fit{};
  const auto stray_of = [&](int d) {
    double expected = 0;
    for (int i = 0; i < 4; ++i) expected += fit[i] * terms[d][i];
    return std::fabs(ink[d] - expected) / fit[0];
  };
  for (int n = 0; n <= kLeftOut; ++n) {
    if (!FitLeastSquares(terms, ink, use, &fit)) return 0;
    // Ink that does not grow with the bars read does not show them at all.
    if (fit[0] <= 0) return std::numeric_limits<float>::infinity();
    if (n == kLeftOut) break;
    int most = -1;
    for (int d = 0; d < kDigits; ++d) {
      if (use[d] && (most < 0 || stray_of(d) > stray_of(most))) most = d;
    }
    left_out[n] = most;
    use[most] = false;
  }
  double stray = std::numeric_limits<double>::infinity();
  for (const int d : left_out) stray = std::min(stray, stray_of(d));
  return static_cast<float>(stray);
}

}  // namespace pelindor
