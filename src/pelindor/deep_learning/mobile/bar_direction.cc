#include "pelindor/deep_learning/mobile/bar_direction.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace pelindor::deep_learning {
namespace {

// Sum of |a[i] - b[i]| over i < n, sixteen bytes at a time.
int64_t AbsoluteDifferences(const uint8_t* a, const uint8_t* b, int n) {
  __m128i sums = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
  }
  int64_t total = _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  for (; i < n; ++i) total += std::abs(a[i] - b[i]);
  return total;
}

// Every derivative is a multiple of a half, so the float sums below add
// without rounding while they stay below 2^23: then they equal the exact
// sums, counted in halves in integers. Twice that many halves is where
// rounding may begin.
constexpr int64_t kExactHalves = int64_t{1} << 24;

// The sums in halves, or false where either reaches kExactHalves.
bool ExactSums(const uint8_t* strip, int width, int height, float* sum_x, float* sum_y) {
  const size_t stride = static_cast<size_t>(width);
  int64_t halves_x = 0;
  int64_t halves_y = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = strip + static_cast<size_t>(y) * stride;
    // One-sided differences count twice: they are not halved.
    halves_x += 2 * (std::abs(row[1] - row[0]) + std::abs(row[width - 1] - row[width - 2])) +
                AbsoluteDifferences(row + 2, row, width - 2);
    const uint8_t* below = y == height - 1 ? row : row + stride;
    const uint8_t* above = y == 0 ? row : row - stride;
    const bool central_y = y > 0 && y < height - 1;
    halves_y += (central_y ? 1 : 2) * AbsoluteDifferences(below, above, width);
    if (halves_x >= kExactHalves || halves_y >= kExactHalves) return false;
  }
  *sum_x = static_cast<float>(halves_x) * 0.5f;
  *sum_y = static_cast<float>(halves_y) * 0.5f;
  return true;
}

}  // namespace

// The same values, in the same order, as summing the gradient image of the
// strip, without making that image (eight bytes a pixel, a fresh mapping
// for a long strip); counted exactly where the float sums are exact.
void GradientSums(const uint8_t* strip, int width, int height, float* sum_x, float* sum_y) {
  if (width >= 2 && height >= 2 && ExactSums(strip, width, height, sum_x, sum_y)) return;
  float total_x = 0;
  float total_y = 0;
  if (width >= 2 && height >= 2) {
    const size_t stride = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = strip + static_cast<size_t>(y) * stride;
      // The rows the vertical difference spans, and whether it is halved.
      const uint8_t* below = y == height - 1 ? row : row + stride;
      const uint8_t* above = y == 0 ? row : row - stride;
      const bool central_y = y > 0 && y < height - 1;
      for (int x = 0; x < width; ++x) {
        float dx;
        if (x == 0) {
          dx = static_cast<float>(row[1]) - static_cast<float>(row[0]);
        } else if (x == width - 1) {
          dx = static_cast<float>(row[x]) - static_cast<float>(row[x - 1]);
        } else {
          dx = (static_cast<float>(row[x + 1]) - static_cast<float>(row[x - 1])) * 0.5f;
        }
        float dy = static_cast<float>(below[x]) - static_cast<float>(above[x]);
        if (central_y) dy *= 0.5f;
        total_x += std::fabs(dx);
        total_y += std::fabs(dy);
      }
    }
  }
  *sum_x = total_x;
  *sum_y = total_y;
}

}  // namespace pelindor::deep_learning
