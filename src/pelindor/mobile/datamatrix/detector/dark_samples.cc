#include "pelindor/mobile/datamatrix/detector/dark_samples.h"

#include <immintrin.h>

#include <cstdint>

// Vector types are passed only between inlined helpers of one instruction
// set; the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pelindor {
namespace datamatrix {
namespace {

// The samples from `first` on, one at a time.
int CountOneByOne(const BwImage& image, const Point& a, float dx, float dy,
                  absl::Span<const float> spots, size_t first) {
  const float width = static_cast<float>(image.width());
  const float height = static_cast<float>(image.height());
  int dark = 0;
  for (size_t i = first; i < spots.size(); ++i) {
    const float x = a.x + dx * spots[i];
    const float y = a.y + dy * spots[i];
    if (x >= 0 && y >= 0 && x < width && y < height &&
        image.Get(static_cast<int>(x), static_cast<int>(y))) {
      ++dark;
    }
  }
  return dark;
}

// The samples eight at a time, as many as whole groups of eight hold; where
// it stopped goes to `*first`. The same single-precision products and sums
// as one at a time (no fused multiply-add: the target enables AVX2 alone)
// and the same bounds, so each sample reads the same pixel. A pixel's byte
// is gathered as the last of four bytes (among the image's first four, where
// it lies there), so that no read leaves the image's bytes.
__attribute__((target("avx2"))) int CountEightAtATime(const BwImage& image, const Point& a,
                                                      float dx, float dy,
                                                      absl::Span<const float> spots,
                                                      size_t* first) {
  const __m256 ax = _mm256_set1_ps(a.x);
  const __m256 ay = _mm256_set1_ps(a.y);
  const __m256 step_x = _mm256_set1_ps(dx);
  const __m256 step_y = _mm256_set1_ps(dy);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 width = _mm256_set1_ps(static_cast<float>(image.width()));
  const __m256 height = _mm256_set1_ps(static_cast<float>(image.height()));
  const __m256i stride = _mm256_set1_epi32(image.stride());
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i one = _mm256_set1_epi32(1);
  const int* words = reinterpret_cast<const int*>(image.data());
  int dark = 0;
  size_t i = 0;
  for (; i + 8 <= spots.size(); i += 8) {
    const __m256 t = _mm256_loadu_ps(spots.data() + i);
    const __m256 x = _mm256_add_ps(ax, _mm256_mul_ps(step_x, t));
    const __m256 y = _mm256_add_ps(ay, _mm256_mul_ps(step_y, t));
    // Ordered comparisons: a point that is not a number lies outside.
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GE_OQ), _mm256_cmp_ps(y, zero, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(x, width, _CMP_LT_OQ),
                      _mm256_cmp_ps(y, height, _CMP_LT_OQ)));
    const __m256i xi = _mm256_cvttps_epi32(x);
    const __m256i yi = _mm256_cvttps_epi32(y);
    const __m256i byte =
        _mm256_add_epi32(_mm256_mullo_epi32(yi, stride), _mm256_srli_epi32(xi, 3));
    const __m256i start =
        _mm256_max_epi32(_mm256_sub_epi32(byte, three), _mm256_setzero_si256());
    const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), words, start,
                                                     _mm256_castps_si256(inside), 1);
    // The pixel's bit: its byte's place in the word (little-endian), then
    // its place in the byte, the first pixel in the most significant bit.
    const __m256i shift =
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(byte, start), 3),
                         _mm256_sub_epi32(seven, _mm256_and_si256(xi, seven)));
    const __m256i bit = _mm256_and_si256(_mm256_srlv_epi32(word, shift), one);
    dark += __builtin_popcount(static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(bit, 31)))));
  }
  *first = i;
  return dark;
}

}  // namespace

int CountDarkSamples(const BwImage& image, const Point& a, const Point& b,
                     absl::Span<const float> spots) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  size_t first = 0;
  int dark = 0;
  // The gathers address the normal view's bytes with 32-bit offsets, four
  // bytes at a time.
  const int64_t bytes = int64_t{image.stride()} * image.height();
  if (avx2 && !image.rotated() && bytes >= 4 && bytes <= INT32_MAX) {
    dark = CountEightAtATime(image, a, dx, dy, spots, &first);
  }
  return dark + CountOneByOne(image, a, dx, dy, spots, first);
}

}  // namespace datamatrix
}  // namespace pelindor
