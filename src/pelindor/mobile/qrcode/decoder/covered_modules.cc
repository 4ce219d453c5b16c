/*
 * Finds every 4 x 4 square of one colour in a module matrix and marks it together with its border.
 * A table of running sums gives the dark count of a square from four lookups, so the matrix is
 * summed only once.
 */
#include "pelindor/mobile/qrcode/decoder/covered_modules.h"

#include <algorithm>
#include <cstddef>

namespace pelindor {
namespace qrcode {

std::vector<uint8_t> CoveredModules(const std::vector<uint8_t>& matrix, int dimension,
                                    int* covered) {
  *covered = 0;
  const int n = dimension;
  std::vector<uint8_t> mask;
  // A matrix that is too small or of the wrong length gives an empty mask and a count of 0.
  if (n < kCoveredSquareSide || matrix.size() != static_cast<size_t>(n) * n) return mask;
  mask.assign(matrix.size(), 0);
  // Dark modules summed over the rectangle above and left of each corner.
  const int stride = n + 1;
  std::vector<int> sums(static_cast<size_t>(stride) * stride, 0);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      sums[(y + 1) * stride + x + 1] = sums[y * stride + x + 1] + sums[(y + 1) * stride + x] -
                                       sums[y * stride + x] + (matrix[y * n + x] != 0 ? 1 : 0);
    }
  }
  constexpr int kSide = kCoveredSquareSide;
  constexpr int kArea = kSide * kSide;
  // A square of one colour marks itself and the ring of modules around it.
  for (int y = 0; y + kSide <= n; ++y) {
    for (int x = 0; x + kSide <= n; ++x) {
      // The strips above and to the left are subtracted, and their shared corner, removed twice,
      // is added back.
      const int dark = sums[(y + kSide) * stride + x + kSide] - sums[y * stride + x + kSide] -
                       sums[(y + kSide) * stride + x] + sums[y * stride + x];
      if (dark != 0 && dark != kArea) continue;
      // The window grows by one module on each side and is clipped to the matrix: a square at (0,
      // 0) marks 5 x 5 modules, one in the middle 6 x 6.
      for (int yy = std::max(0, y - 1); yy < std::min(n, y + kSide + 1); ++yy) {
        for (int xx = std::max(0, x - 1); xx < std::min(n, x + kSide + 1); ++xx) {
          mask[yy * n + xx] = 1;
        }
      }
    }
  }
  *covered = static_cast<int>(std::count(mask.begin(), mask.end(), 1));
  return mask;
}

}  // namespace qrcode
}  // namespace pelindor
