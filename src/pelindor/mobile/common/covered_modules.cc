#include "pelindor/mobile/common/covered_modules.h"

#include <algorithm>
#include <cstddef>

namespace pelindor {
namespace {

// Sums of `values` (columns x rows) over the rectangle above and left of
// each corner, (columns + 1) x (rows + 1).
std::vector<int> CornerSums(const std::vector<uint8_t>& values, int columns, int rows) {
  const int stride = columns + 1;
  std::vector<int> sums(static_cast<size_t>(stride) * (rows + 1), 0);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      sums[(y + 1) * stride + x + 1] = sums[y * stride + x + 1] + sums[(y + 1) * stride + x] -
                                       sums[y * stride + x] +
                                       (values[y * columns + x] != 0 ? 1 : 0);
    }
  }
  return sums;
}

// The sum over columns [x0, x1) and rows [y0, y1), clipped to the grid.
int BoxSum(const std::vector<int>& sums, int columns, int rows, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, columns);
  y1 = std::min(y1, rows);
  if (x0 >= x1 || y0 >= y1) return 0;
  const int stride = columns + 1;
  return sums[y1 * stride + x1] - sums[y0 * stride + x1] - sums[y1 * stride + x0] +
         sums[y0 * stride + x0];
}

}  // namespace

bool CorrectWithErasures(const ReedSolomonDecoder& decoder,
                         absl::Span<const uint8_t> codewords, absl::Span<const int> erasures,
                         int num_ec, absl::Span<uint8_t> corrected) {
  const int lost = static_cast<int>(erasures.size());
  const int num_data = static_cast<int>(codewords.size()) - num_ec;
  if (lost > num_ec - kCoveredReservedCheckCodewords || num_data < 0 ||
      corrected.size() < static_cast<size_t>(num_data)) {
    return false;
  }
  std::vector<int> word(codewords.begin(), codewords.end());
  if (!decoder.Decode(num_ec, erasures, &word)) return false;
  std::vector<bool> erased(word.size(), false);
  for (const int index : erasures) {
    if (index >= 0 && static_cast<size_t>(index) < erased.size()) erased[index] = true;
  }
  int errors = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    if (!erased[i] && word[i] != codewords[i]) ++errors;
  }
  if (lost + 2 * errors > num_ec - kCoveredReservedCheckCodewords) return false;
  for (int i = 0; i < num_data; ++i) corrected[i] = static_cast<uint8_t>(word[i]);
  return true;
}

bool FixedPatternsHold(const FixedPatternCount& count, int total, bool masked) {
  if (!masked) return 4 * count.wrong <= count.checked;
  return 2 * count.checked >= total && 10 * count.wrong <= count.checked;
}

std::vector<uint8_t> CoveredModules(const std::vector<uint8_t>& matrix, int columns, int rows,
                                    int ring, int* covered) {
  *covered = 0;
  std::vector<uint8_t> mask;
  constexpr int kSide = kCoveredSquareSide;
  if (columns < kSide || rows < kSide ||
      matrix.size() != static_cast<size_t>(columns) * rows) {
    return mask;
  }
  // The top-left modules of the squares of one colour.
  const std::vector<int> dark = CornerSums(matrix, columns, rows);
  std::vector<uint8_t> starts(matrix.size(), 0);
  bool any = false;
  for (int y = 0; y + kSide <= rows; ++y) {
    for (int x = 0; x + kSide <= columns; ++x) {
      const int sum = BoxSum(dark, columns, rows, x, y, x + kSide, y + kSide);
      if (sum == 0 || sum == kSide * kSide) {
        starts[y * columns + x] = 1;
        any = true;
      }
    }
  }
  mask.assign(matrix.size(), 0);
  if (!any) return mask;
  // A module is covered when a square, widened by `ring`, holds it: when a
  // square starts within kSide + ring - 1 modules above or left of it, or
  // `ring` below or right of it.
  const std::vector<int> start_sums = CornerSums(starts, columns, rows);
  const int before = kSide + ring - 1;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      if (BoxSum(start_sums, columns, rows, x - before, y - before, x + ring + 1,
                 y + ring + 1) > 0) {
        mask[y * columns + x] = 1;
        ++*covered;
      }
    }
  }
  return mask;
}

}  // namespace pelindor
