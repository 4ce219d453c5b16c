#include "pelindor/mobile/common/perspective_warp.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstddef>

#include "base/logging.h"

// Vector types are passed only between inlined helpers of one instruction
// set; the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pelindor {
namespace {

constexpr int kSubpixelBits = 5;
constexpr int kSubpixelSteps = 1 << kSubpixelBits;

// Weights of the top-left, top-right, bottom-left and bottom-right neighbours
// for each sub-pixel cell (fy, fx), sampled at the cell centres.
struct BilinearWeights {
  std::array<std::array<float, 4>, kSubpixelSteps * kSubpixelSteps> cells;

  BilinearWeights() {
    for (int fy = 0; fy < kSubpixelSteps; ++fy) {
      for (int fx = 0; fx < kSubpixelSteps; ++fx) {
        const float u = (fx + 0.5f) / kSubpixelSteps;
        const float v = (fy + 0.5f) / kSubpixelSteps;
        const float e = u * v;
        cells[fy * kSubpixelSteps + fx] = {1 - u - v + e, u - e, v - e, e};
      }
    }
  }
};

const BilinearWeights& Weights() {
  // Built once, on first use, safely across threads; never freed.
  static const BilinearWeights* const weights = new BilinearWeights();
  return *weights;
}

// A fixed-point position in 1/32 pixel, or false when the value is not a
// finite number that fits an int.
bool ToFixedPoint(float value, int* fixed) {
  const float rounded = value + 0.5f;
  if (!(rounded > -2147483648.0f && rounded < 2147483648.0f)) return false;
  *fixed = static_cast<int>(rounded);
  return true;
}

// One target pixel; `j` and `i` are its column and row.
inline uint8_t WarpPixel(const Matrix2<uint8_t>& source, const BilinearWeights& weights,
                         const std::array<float, 9>& m, int j, int i) {
  const int width = source.width();
  const int height = source.height();
  const float w = m[6] * j + m[7] * i + m[8];
  const float scale = w == 0 ? 0.0f : kSubpixelSteps / w;
  int fixed_x;
  int fixed_y;
  if (!ToFixedPoint(scale * (m[0] * j + m[1] * i + m[2]), &fixed_x) ||
      !ToFixedPoint(scale * (m[3] * j + m[4] * i + m[5]), &fixed_y)) {
    return 0;
  }
  const int x = fixed_x >> kSubpixelBits;
  const int y = fixed_y >> kSubpixelBits;
  if (x >= 0 && x < width - 1 && y >= 0 && y < height - 1) {
    const auto& cell = weights.cells[(fixed_y & (kSubpixelSteps - 1)) * kSubpixelSteps +
                                     (fixed_x & (kSubpixelSteps - 1))];
    const float sum = ((source(x, y) * cell[0] + source(x + 1, y) * cell[1]) +
                       source(x, y + 1) * cell[2]) +
                      source(x + 1, y + 1) * cell[3] + 0.5f;
    return sum >= 255.0f ? 255 : static_cast<uint8_t>(sum);
  }
  if (x >= 0 && x < width && y >= 0 && y < height) return source(x, y);
  return 0;
}

__attribute__((target("avx2"))) inline __m256 LoadAsFloats(const int* values) {
  return _mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(values)));
}

// Eight target pixels at a time with the scalar code's single-precision
// operations in the same order (no fused multiply-add: the target enables
// AVX2 alone), so every byte equals WarpPixel's. The neighbours are read
// per lane; positions, weights and the blend are vectors.
__attribute__((target("avx2"))) void WarpRowsAvx2(const Matrix2<uint8_t>& source,
                                                  const BilinearWeights& weights,
                                                  const std::array<float, 9>& m,
                                                  Matrix2<uint8_t>* target) {
  const int width = source.width();
  const int height = source.height();
  const uint8_t* pixels = source.data();
  const float* table = weights.cells[0].data();
  const __m256 lane_offsets = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 low_limit = _mm256_set1_ps(-2147483648.0f);
  const __m256 high_limit = _mm256_set1_ps(2147483648.0f);
  const __m256i fraction_mask = _mm256_set1_epi32(kSubpixelSteps - 1);
  const int vector_end = target->width() - 7;
  for (int i = 0; i < target->height(); ++i) {
    const __m256 row = _mm256_set1_ps(static_cast<float>(i));
    const __m256 w_row = _mm256_mul_ps(_mm256_set1_ps(m[7]), row);
    const __m256 x_row = _mm256_mul_ps(_mm256_set1_ps(m[1]), row);
    const __m256 y_row = _mm256_mul_ps(_mm256_set1_ps(m[4]), row);
    uint8_t* out = &(*target)(0, i);
    int j = 0;
    for (; j < vector_end; j += 8) {
      const __m256 column = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(j)), lane_offsets);
      const __m256 w = _mm256_add_ps(
          _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[6]), column), w_row),
          _mm256_set1_ps(m[8]));
      const __m256 scale = _mm256_andnot_ps(
          _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_EQ_OQ),
          _mm256_div_ps(_mm256_set1_ps(static_cast<float>(kSubpixelSteps)), w));
      const __m256 rx = _mm256_add_ps(
          _mm256_mul_ps(scale, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0]),
                                                                         column),
                                                           x_row),
                                             _mm256_set1_ps(m[2]))),
          half);
      const __m256 ry = _mm256_add_ps(
          _mm256_mul_ps(scale, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[3]),
                                                                         column),
                                                           y_row),
                                             _mm256_set1_ps(m[5]))),
          half);
      const __m256 in_range = _mm256_and_ps(
          _mm256_and_ps(_mm256_cmp_ps(rx, low_limit, _CMP_GT_OQ),
                        _mm256_cmp_ps(rx, high_limit, _CMP_LT_OQ)),
          _mm256_and_ps(_mm256_cmp_ps(ry, low_limit, _CMP_GT_OQ),
                        _mm256_cmp_ps(ry, high_limit, _CMP_LT_OQ)));
      const int valid = _mm256_movemask_ps(in_range);
      const __m256i fixed_x = _mm256_cvttps_epi32(rx);
      const __m256i fixed_y = _mm256_cvttps_epi32(ry);
      alignas(32) int xs[8];
      alignas(32) int ys[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(xs), _mm256_srai_epi32(fixed_x, kSubpixelBits));
      _mm256_store_si256(reinterpret_cast<__m256i*>(ys), _mm256_srai_epi32(fixed_y, kSubpixelBits));
      const __m256i cell = _mm256_slli_epi32(
          _mm256_add_epi32(
              _mm256_slli_epi32(_mm256_and_si256(fixed_y, fraction_mask), kSubpixelBits),
              _mm256_and_si256(fixed_x, fraction_mask)),
          2);
      alignas(32) int p00[8] = {};
      alignas(32) int p10[8] = {};
      alignas(32) int p01[8] = {};
      alignas(32) int p11[8] = {};
      // 1: blended from four neighbours; 2: the nearest pixel on the last
      // row or column; 0: outside.
      alignas(32) int kind[8];
      for (int lane = 0; lane < 8; ++lane) {
        const int x = xs[lane];
        const int y = ys[lane];
        kind[lane] = 0;
        if ((valid >> lane & 1) == 0) continue;
        if (x >= 0 && x < width - 1 && y >= 0 && y < height - 1) {
          const uint8_t* p = pixels + static_cast<size_t>(y) * width + x;
          p00[lane] = p[0];
          p10[lane] = p[1];
          p01[lane] = p[width];
          p11[lane] = p[width + 1];
          kind[lane] = 1;
        } else if (x >= 0 && x < width && y >= 0 && y < height) {
          p00[lane] = pixels[static_cast<size_t>(y) * width + x];
          kind[lane] = 2;
        }
      }
      const __m256 a = LoadAsFloats(p00);
      const __m256 sum = _mm256_add_ps(
          _mm256_add_ps(
              _mm256_add_ps(
                  _mm256_add_ps(_mm256_mul_ps(a, _mm256_i32gather_ps(table, cell, 4)),
                                _mm256_mul_ps(LoadAsFloats(p10),
                                              _mm256_i32gather_ps(table + 1, cell, 4))),
                  _mm256_mul_ps(LoadAsFloats(p01), _mm256_i32gather_ps(table + 2, cell, 4))),
              _mm256_mul_ps(LoadAsFloats(p11), _mm256_i32gather_ps(table + 3, cell, 4))),
          half);
      alignas(32) float sums[8];
      _mm256_store_ps(sums, sum);
      for (int lane = 0; lane < 8; ++lane) {
        uint8_t value = 0;
        if (kind[lane] == 1) {
          value = sums[lane] >= 255.0f ? 255 : static_cast<uint8_t>(sums[lane]);
        } else if (kind[lane] == 2) {
          value = static_cast<uint8_t>(p00[lane]);
        }
        out[j + lane] = value;
      }
    }
    for (; j < target->width(); ++j) out[j] = WarpPixel(source, weights, m, j, i);
  }
}

}  // namespace

void WarpPerspective(const Matrix2<uint8_t>& source,
                     const PerspectiveTransform& transform,
                     Matrix2<uint8_t>* target) {
  CHECK(target != nullptr);
  const BilinearWeights& weights = Weights();
  const auto& m = transform.m();
  // Column indices stay exact as floats in the vector path.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && target->width() < (1 << 24)) {
    WarpRowsAvx2(source, weights, m, target);
    return;
  }
  for (int i = 0; i < target->height(); ++i) {
    for (int j = 0; j < target->width(); ++j) {
      (*target)(j, i) = WarpPixel(source, weights, m, j, i);
    }
  }
}

}  // namespace pelindor
