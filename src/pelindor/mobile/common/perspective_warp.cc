#include "pelindor/mobile/common/perspective_warp.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/logging.h"

// Vector types are passed only between inlined helpers of one instruction
// set; the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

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

// Eight target pixels at a time with the scalar code's single-precision
// operations in the same order (no fused multiply-add: the target enables
// AVX2 alone), so every byte equals WarpPixel's.
__attribute__((target("avx2"))) void WarpRowsAvx2(const Matrix2<uint8_t>& source,
                                                  const BilinearWeights& weights,
                                                  const std::array<float, 9>& m,
                                                  Matrix2<uint8_t>* target) {
  const int width = source.width();
  const int height = source.height();
  const uint8_t* pixels = source.data();
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 step_fraction = _mm256_set1_ps(1.0f / kSubpixelSteps);
  const __m256 lane_offsets = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 low_limit = _mm256_set1_ps(-2147483648.0f);
  const __m256 high_limit = _mm256_set1_ps(2147483648.0f);
  const __m256i fraction_mask = _mm256_set1_epi32(kSubpixelSteps - 1);
  const __m256i low_byte = _mm256_set1_epi32(0xff);
  const __m256i minus_one = _mm256_set1_epi32(-1);
  const __m256i columns = _mm256_set1_epi32(width);
  const __m256i rows = _mm256_set1_epi32(height);
  const __m256i last_x = _mm256_set1_epi32(width - 1);
  const __m256i last_y = _mm256_set1_epi32(height - 1);
  const __m256 limit_255 = _mm256_set1_ps(255.0f);
  const int* top_row = reinterpret_cast<const int*>(pixels);
  const int* bottom_row = reinterpret_cast<const int*>(pixels + width - 2);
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
      const __m256i fixed_x = _mm256_cvttps_epi32(rx);
      const __m256i fixed_y = _mm256_cvttps_epi32(ry);
      const __m256i x = _mm256_srai_epi32(fixed_x, kSubpixelBits);
      const __m256i y = _mm256_srai_epi32(fixed_y, kSubpixelBits);
      const __m256i x_inside = _mm256_cmpgt_epi32(x, minus_one);
      const __m256i y_inside = _mm256_cmpgt_epi32(y, minus_one);
      const __m256i valid = _mm256_castps_si256(in_range);
      // Points with all four neighbours, blended; points on the last row or
      // column take their own pixel (rare, one at a time below).
      const __m256i inner = _mm256_and_si256(
          _mm256_and_si256(valid, _mm256_and_si256(x_inside, y_inside)),
          _mm256_and_si256(_mm256_cmpgt_epi32(last_x, x), _mm256_cmpgt_epi32(last_y, y)));
      const __m256i edge = _mm256_andnot_si256(
          inner, _mm256_and_si256(
                     _mm256_and_si256(valid, _mm256_and_si256(x_inside, y_inside)),
                     _mm256_and_si256(_mm256_cmpgt_epi32(columns, x),
                                      _mm256_cmpgt_epi32(rows, y))));
      // The cell's weights as BilinearWeights makes them, in the same
      // single-precision steps (dividing by 32 is exact, as is multiplying
      // by 1/32), rather than gathered from the table.
      const __m256 u = _mm256_mul_ps(
          _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_and_si256(fixed_x, fraction_mask)), half),
          step_fraction);
      const __m256 v = _mm256_mul_ps(
          _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_and_si256(fixed_y, fraction_mask)), half),
          step_fraction);
      const __m256 e = _mm256_mul_ps(u, v);
      const __m256 weight_a = _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(one, u), v), e);
      const __m256 weight_b = _mm256_sub_ps(u, e);
      const __m256 weight_c = _mm256_sub_ps(v, e);
      // Neighbours of inner points by two gathers of four bytes: (a, b)
      // start at the point's byte and (c, d) end below its right neighbour,
      // so neither reads past that neighbour; other lanes read nothing.
      const __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(y, columns), x);
      const __m256i upper =
          _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), top_row, offsets, inner, 1);
      const __m256i lower =
          _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), bottom_row, offsets, inner, 1);
      const __m256 a = _mm256_cvtepi32_ps(_mm256_and_si256(upper, low_byte));
      const __m256 b =
          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(upper, 8), low_byte));
      const __m256 c =
          _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(lower, 16), low_byte));
      const __m256 d = _mm256_cvtepi32_ps(_mm256_srli_epi32(lower, 24));
      const __m256 sum = _mm256_add_ps(
          _mm256_add_ps(
              _mm256_add_ps(
                  _mm256_add_ps(_mm256_mul_ps(a, weight_a), _mm256_mul_ps(b, weight_b)),
                  _mm256_mul_ps(c, weight_c)),
              _mm256_mul_ps(d, e)),
          half);
      // sum >= 255 gives 255; below, the truncation is 0..254.
      const __m256i blended = _mm256_blendv_epi8(
          _mm256_cvttps_epi32(sum), _mm256_set1_epi32(255),
          _mm256_castps_si256(_mm256_cmp_ps(sum, limit_255, _CMP_GE_OQ)));
      const __m256i value = _mm256_and_si256(blended, inner);
      const __m256i words = _mm256_packus_epi32(value, value);
      const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                        _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm256_castsi256_si128(bytes));
      if (const int edges = _mm256_movemask_ps(_mm256_castsi256_ps(edge)); edges != 0) {
        for (int lane = 0; lane < 8; ++lane) {
          if ((edges >> lane & 1) != 0) out[j + lane] = WarpPixel(source, weights, m, j + lane, i);
        }
      }
    }
    for (; j < target->width(); ++j) out[j] = WarpPixel(source, weights, m, j, i);
  }
}

// WarpRowsAvx2 sixteen target pixels at a time. This target would let the
// compiler fuse a product and a sum into one multiply-add, so the products,
// sums and quotients are the rounding-mode intrinsics (round to nearest, as
// the plain operations), which it leaves as they are: every byte equals
// WarpPixel's.
#define VRQ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))
#define VRQ_ROUND (_MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)
VRQ_AVX512 inline __m512 mul(__m512 a, __m512 b) { return _mm512_mul_round_ps(a, b, VRQ_ROUND); }
VRQ_AVX512 inline __m512 add(__m512 a, __m512 b) { return _mm512_add_round_ps(a, b, VRQ_ROUND); }
VRQ_AVX512 inline __m512 sub(__m512 a, __m512 b) { return _mm512_sub_round_ps(a, b, VRQ_ROUND); }

// Lane i: the smaller of lanes 0 and 15.
VRQ_AVX512 inline __m512i SmallerEnd(__m512i v) {
  return _mm512_min_epi32(_mm512_permutexvar_epi32(_mm512_setzero_si512(), v),
                          _mm512_permutexvar_epi32(_mm512_set1_epi32(15), v));
}

// The gathers' words for sixteen inner points (x, y) of a source `width`
// bytes a row: `upper` holds a and b in its low bytes, `lower` c and d in
// its high two, as the gathers below leave them. Points within two source
// rows and 63 columns (a crop near upright) are picked from three loaded
// rows by byte permutes; the function says whether they were.
VRQ_AVX512 inline bool NearNeighbours(const uint8_t* pixels, int width, __m512i x, __m512i y,
                                      __m512i* upper, __m512i* lower) {
  const __m512i first_x = SmallerEnd(x);
  const __m512i first_y = SmallerEnd(y);
  const __m512i dx = _mm512_sub_epi32(x, first_x);
  const __m512i dy = _mm512_sub_epi32(y, first_y);
  // Unsigned comparisons also refuse points before the first ones.
  if ((_mm512_cmple_epu32_mask(dx, _mm512_set1_epi32(62)) &
       _mm512_cmple_epu32_mask(dy, _mm512_set1_epi32(1))) != 0xFFFF) {
    return false;
  }
  const int x0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(first_x));
  const int y0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(first_y));
  // Inner points have x0 <= width - 2 and a row below each of theirs; only
  // bytes inside the rows are loaded.
  const int inside = width - x0;
  const __mmask64 bytes = inside >= 64 ? ~__mmask64{0} : (__mmask64{1} << inside) - 1;
  const uint8_t* p = pixels + static_cast<std::ptrdiff_t>(y0) * width + x0;
  const bool two_rows = _mm512_cmpneq_epi32_mask(dy, _mm512_setzero_si512()) != 0;
  const __m512i row0 = _mm512_maskz_loadu_epi8(bytes, p);
  const __m512i row1 = _mm512_maskz_loadu_epi8(bytes, p + width);
  const __m512i row2 =
      two_rows ? _mm512_maskz_loadu_epi8(bytes, p + 2 * static_cast<std::ptrdiff_t>(width))
               : _mm512_setzero_si512();
  // Each lane's four byte indices into the pair of rows: a and b at 64 dy +
  // dx and the next byte (then two bytes that are masked off), c and d
  // likewise in the pair below, moved to the lane's top bytes.
  const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(dy, 6), dx);
  const __m512i pair = _mm512_add_epi32(index, _mm512_slli_epi32(index, 8));
  const __m512i ab = _mm512_add_epi32(pair, _mm512_set1_epi32(0x0100));
  *upper = _mm512_and_si512(_mm512_permutex2var_epi8(row0, ab, row1),
                            _mm512_set1_epi32(0xffff));
  *lower = _mm512_slli_epi32(_mm512_permutex2var_epi8(row1, ab, row2), 16);
  return true;
}

VRQ_AVX512 void WarpRowsAvx512(const Matrix2<uint8_t>& source, const std::array<float, 9>& m,
                               Matrix2<uint8_t>* target, const BilinearWeights& weights) {
  const int width = source.width();
  const int height = source.height();
  const uint8_t* pixels = source.data();
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 step_fraction = _mm512_set1_ps(1.0f / kSubpixelSteps);
  const __m512 lane_offsets =
      _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512 low_limit = _mm512_set1_ps(-2147483648.0f);
  const __m512 high_limit = _mm512_set1_ps(2147483648.0f);
  const __m512i fraction_mask = _mm512_set1_epi32(kSubpixelSteps - 1);
  const __m512i low_byte = _mm512_set1_epi32(0xff);
  const __m512i columns = _mm512_set1_epi32(width);
  const __m512i rows = _mm512_set1_epi32(height);
  const __m512i last_x = _mm512_set1_epi32(width - 1);
  const __m512i last_y = _mm512_set1_epi32(height - 1);
  const __m512 limit_255 = _mm512_set1_ps(255.0f);
  const __m512 subpixel_steps = _mm512_set1_ps(static_cast<float>(kSubpixelSteps));
  const int* top_row = reinterpret_cast<const int*>(pixels);
  const int* bottom_row = reinterpret_cast<const int*>(pixels + width - 2);
  const int vector_end = target->width() - 15;
  for (int i = 0; i < target->height(); ++i) {
    const __m512 row = _mm512_set1_ps(static_cast<float>(i));
    const __m512 w_row = mul(_mm512_set1_ps(m[7]), row);
    const __m512 x_row = mul(_mm512_set1_ps(m[1]), row);
    const __m512 y_row = mul(_mm512_set1_ps(m[4]), row);
    uint8_t* out = &(*target)(0, i);
    int j = 0;
    for (; j < vector_end; j += 16) {
      const __m512 column = add(_mm512_set1_ps(static_cast<float>(j)), lane_offsets);
      const __m512 w = add(add(mul(_mm512_set1_ps(m[6]), column), w_row), _mm512_set1_ps(m[8]));
      const __mmask16 nonzero = _mm512_cmp_ps_mask(w, _mm512_setzero_ps(), _CMP_NEQ_UQ);
      const __m512 scale =
          _mm512_maskz_div_round_ps(nonzero, subpixel_steps, w, VRQ_ROUND);
      const __m512 rx = add(
          mul(scale, add(add(mul(_mm512_set1_ps(m[0]), column), x_row), _mm512_set1_ps(m[2]))),
          half);
      const __m512 ry = add(
          mul(scale, add(add(mul(_mm512_set1_ps(m[3]), column), y_row), _mm512_set1_ps(m[5]))),
          half);
      const __mmask16 in_range = _mm512_cmp_ps_mask(rx, low_limit, _CMP_GT_OQ) &
                                 _mm512_cmp_ps_mask(rx, high_limit, _CMP_LT_OQ) &
                                 _mm512_cmp_ps_mask(ry, low_limit, _CMP_GT_OQ) &
                                 _mm512_cmp_ps_mask(ry, high_limit, _CMP_LT_OQ);
      const __m512i fixed_x = _mm512_cvttps_epi32(rx);
      const __m512i fixed_y = _mm512_cvttps_epi32(ry);
      const __m512i x = _mm512_srai_epi32(fixed_x, kSubpixelBits);
      const __m512i y = _mm512_srai_epi32(fixed_y, kSubpixelBits);
      const __mmask16 inside = in_range &
                               _mm512_cmpge_epi32_mask(x, _mm512_setzero_si512()) &
                               _mm512_cmpge_epi32_mask(y, _mm512_setzero_si512());
      // Points with all four neighbours, blended; points on the last row or
      // column take their own pixel (rare, one at a time below).
      const __mmask16 inner =
          inside & _mm512_cmplt_epi32_mask(x, last_x) & _mm512_cmplt_epi32_mask(y, last_y);
      const __mmask16 edge = static_cast<__mmask16>(
          ~inner & inside & _mm512_cmplt_epi32_mask(x, columns) &
          _mm512_cmplt_epi32_mask(y, rows));
      const __m512 u = mul(
          add(_mm512_cvtepi32_ps(_mm512_and_si512(fixed_x, fraction_mask)), half), step_fraction);
      const __m512 v = mul(
          add(_mm512_cvtepi32_ps(_mm512_and_si512(fixed_y, fraction_mask)), half), step_fraction);
      const __m512 e = mul(u, v);
      const __m512 weight_a = add(sub(sub(one, u), v), e);
      const __m512 weight_b = sub(u, e);
      const __m512 weight_c = sub(v, e);
      __m512i upper;
      __m512i lower;
      if (inner != 0xFFFF || !NearNeighbours(pixels, width, x, y, &upper, &lower)) {
        const __m512i offsets = _mm512_add_epi32(_mm512_mullo_epi32(y, columns), x);
        upper = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inner, offsets, top_row, 1);
        lower =
            _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inner, offsets, bottom_row, 1);
      }
      const __m512 a = _mm512_cvtepi32_ps(_mm512_and_si512(upper, low_byte));
      const __m512 b =
          _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(upper, 8), low_byte));
      const __m512 c =
          _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(lower, 16), low_byte));
      const __m512 d = _mm512_cvtepi32_ps(_mm512_srli_epi32(lower, 24));
      const __m512 sum =
          add(add(add(add(mul(a, weight_a), mul(b, weight_b)), mul(c, weight_c)), mul(d, e)),
              half);
      // sum >= 255 gives 255; below, the truncation is 0..254.
      const __m512i blended =
          _mm512_mask_mov_epi32(_mm512_cvttps_epi32(sum),
                                _mm512_cmp_ps_mask(sum, limit_255, _CMP_GE_OQ),
                                _mm512_set1_epi32(255));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                       _mm512_cvtepi32_epi8(_mm512_maskz_mov_epi32(inner, blended)));
      for (unsigned edges = edge; edges != 0; edges &= edges - 1) {
        const int lane = __builtin_ctz(edges);
        out[j + lane] = WarpPixel(source, weights, m, j + lane, i);
      }
    }
    for (; j < target->width(); ++j) out[j] = WarpPixel(source, weights, m, j, i);
  }
}
#undef VRQ_ROUND
#undef VRQ_AVX512

}  // namespace

void WarpPerspective(const Matrix2<uint8_t>& source,
                     const PerspectiveTransform& transform,
                     Matrix2<uint8_t>* target) {
  CHECK(target != nullptr);
  const BilinearWeights& weights = Weights();
  const auto& m = transform.m();
  // The vector path needs column indices exact as floats, 32-bit source
  // offsets and a source with inner points.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("avx512dq") &&
                             __builtin_cpu_supports("avx512vbmi");
  if (avx2 && target->width() < (1 << 24) && source.width() >= 2 && source.height() >= 2 &&
      int64_t{source.width()} * source.height() <= INT32_MAX) {
    if (avx512) {
      WarpRowsAvx512(source, m, target, weights);
    } else {
      WarpRowsAvx2(source, weights, m, target);
    }
    return;
  }
  for (int i = 0; i < target->height(); ++i) {
    for (int j = 0; j < target->width(); ++j) {
      (*target)(j, i) = WarpPixel(source, weights, m, j, i);
    }
  }
}

}  // namespace pelindor
