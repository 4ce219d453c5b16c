#include "pelindor/deep_learning/mobile/magnified_rows.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "base/logging.h"

// Vector types are passed only between inlined helpers of one instruction
// set; the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pelindor::deep_learning {
namespace {

// Where a sample at `v` along one image axis of `size` pixels falls:
// whether it lies on the image (pixel centres at integer coordinates, so
// the image covers half a pixel beyond its first and last centres) and,
// with `nearest`, the pixel whose square holds it, or else the two pixels
// and fraction it is interpolated from.
struct AxisSample {
  bool inside = false;
  ptrdiff_t first = 0;
  ptrdiff_t second = 0;
  float fraction = 0;
};

[[gnu::always_inline]] inline AxisSample SampleAxis(float v, int size, bool nearest) {
  AxisSample sample;
  sample.inside = v >= -0.5f && v <= static_cast<float>(size) - 0.5f;
  if (!sample.inside) return sample;
  v = std::clamp(v, 0.0f, static_cast<float>(size - 1));
  if (nearest) {
    sample.first = static_cast<ptrdiff_t>(v + 0.5f);
    return sample;
  }
  const int first = std::min(static_cast<int>(v), std::max(size - 2, 0));
  sample.first = first;
  sample.second = std::min(first + 1, size - 1);
  sample.fraction = v - static_cast<float>(first);
  return sample;
}

// The gray level at a point on the image, from its axes' samples.
[[gnu::always_inline]] inline uint8_t SampleAt(const Luminance& image, const AxisSample& x,
                                               const AxisSample& y, bool nearest) {
  if (nearest) return image.data[y.first * image.row_stride + x.first];
  const uint8_t* row0 = image.data + y.first * image.row_stride;
  const uint8_t* row1 = image.data + y.second * image.row_stride;
  const float top = row0[x.first] + (row0[x.second] - row0[x.first]) * x.fraction;
  const float bottom = row1[x.first] + (row1[x.second] - row1[x.first]) * x.fraction;
  return static_cast<uint8_t>(top + (bottom - top) * y.fraction + 0.5f);
}

// Crop pixels [from, to) of row `y`, one at a time.
void SamplePlain(const Luminance& image, const AffineMatrix& m, int y, int from, int to,
                 bool nearest, uint8_t* pixels, uint8_t* outside) {
  const float fy = static_cast<float>(y);
  for (int x = from; x < to; ++x) {
    const float fx = static_cast<float>(x);
    const AxisSample sx = SampleAxis(m[0] * fx + m[1] * fy + m[2], image.width, nearest);
    const AxisSample sy = SampleAxis(m[3] * fx + m[4] * fy + m[5], image.height, nearest);
    const bool inside = sx.inside && sy.inside;
    pixels[x] = inside ? SampleAt(image, sx, sy, nearest) : 0;
    outside[x] = inside ? 0 : 1;
  }
}

// One axis of eight samples as SampleAxis takes it, for an image side of
// at least 2: the lanes on the image, and the clamped coordinate.
struct AxisLanes {
  __m256 inside;
  __m256 clamped;
};

__attribute__((target("avx2"))) inline AxisLanes LanesOf(__m256 v, int size) {
  const __m256 low = _mm256_set1_ps(-0.5f);
  const __m256 high = _mm256_set1_ps(static_cast<float>(size) - 0.5f);
  // max(0, v) and min(last, v) return v on ties, as std::clamp does, so a
  // negative zero stays one.
  return {_mm256_and_ps(_mm256_cmp_ps(v, low, _CMP_GE_OQ), _mm256_cmp_ps(v, high, _CMP_LE_OQ)),
          _mm256_min_ps(_mm256_set1_ps(static_cast<float>(size - 1)),
                        _mm256_max_ps(_mm256_setzero_ps(), v))};
}

// Eight crop pixels at a time with the plain loop's single-precision
// operations in the same order (no fused multiply-add: the target enables
// AVX2 alone). The image is at least 2 x 2 and its bytes fit 32-bit offsets.
__attribute__((target("avx2"))) void SampleAvx2(const Luminance& image, const AffineMatrix& m,
                                                int y, int width, bool nearest,
                                                uint8_t* pixels, uint8_t* outside) {
  const float fy = static_cast<float>(y);
  const __m256 m0 = _mm256_set1_ps(m[0]);
  const __m256 m3 = _mm256_set1_ps(m[3]);
  const __m256 x_row = _mm256_set1_ps(m[1] * fy);
  const __m256 y_row = _mm256_set1_ps(m[4] * fy);
  const __m256 m2 = _mm256_set1_ps(m[2]);
  const __m256 m5 = _mm256_set1_ps(m[5]);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i stride = _mm256_set1_epi32(image.row_stride);
  const __m256i low_byte = _mm256_set1_epi32(0xff);
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i last_first_x = _mm256_set1_epi32(image.width - 2);
  const __m256i last_first_y = _mm256_set1_epi32(image.height - 2);
  const __m256i pack_order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
  const int* const top_row = reinterpret_cast<const int*>(image.data);
  // Four bytes ending at the lower right neighbour of the point.
  const int* const bottom_row = reinterpret_cast<const int*>(image.data + image.row_stride - 2);
  __m256i column = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256 fx = _mm256_cvtepi32_ps(column);
    column = _mm256_add_epi32(column, _mm256_set1_epi32(8));
    const AxisLanes lx = LanesOf(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, fx), x_row), m2),
                                 image.width);
    const AxisLanes ly = LanesOf(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m3, fx), y_row), m5),
                                 image.height);
    const __m256i inside = _mm256_castps_si256(_mm256_and_ps(lx.inside, ly.inside));
    __m256i value;
    if (nearest) {
      const __m256i offset = _mm256_add_epi32(
          _mm256_mullo_epi32(_mm256_cvttps_epi32(_mm256_add_ps(ly.clamped, half)), stride),
          _mm256_cvttps_epi32(_mm256_add_ps(lx.clamped, half)));
      // Four bytes ending at the pixel, or starting at the image's first
      // byte for the first three: neither end of the image is passed.
      const __m256i back = _mm256_min_epi32(offset, three);
      const __m256i word = _mm256_mask_i32gather_epi32(
          _mm256_setzero_si256(), top_row, _mm256_sub_epi32(offset, back), inside, 1);
      value = _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_slli_epi32(back, 3)), low_byte);
    } else {
      const __m256i first_x = _mm256_min_epi32(_mm256_cvttps_epi32(lx.clamped), last_first_x);
      const __m256i first_y = _mm256_min_epi32(_mm256_cvttps_epi32(ly.clamped), last_first_y);
      const __m256 fraction_x = _mm256_sub_ps(lx.clamped, _mm256_cvtepi32_ps(first_x));
      const __m256 fraction_y = _mm256_sub_ps(ly.clamped, _mm256_cvtepi32_ps(first_y));
      const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(first_y, stride), first_x);
      // The upper pair starts at the point's byte and the lower pair ends at
      // its lower right neighbour: both stay within the image's rows, since
      // the point has a row below it.
      const __m256i upper =
          _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), top_row, offset, inside, 1);
      const __m256i lower =
          _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), bottom_row, offset, inside, 1);
      const __m256i a = _mm256_and_si256(upper, low_byte);
      const __m256i b = _mm256_and_si256(_mm256_srli_epi32(upper, 8), low_byte);
      const __m256i c = _mm256_and_si256(_mm256_srli_epi32(lower, 16), low_byte);
      const __m256i d = _mm256_srli_epi32(lower, 24);
      const __m256 top = _mm256_add_ps(
          _mm256_cvtepi32_ps(a),
          _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(b, a)), fraction_x));
      const __m256 bottom = _mm256_add_ps(
          _mm256_cvtepi32_ps(c),
          _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(d, c)), fraction_x));
      value = _mm256_cvttps_epi32(_mm256_add_ps(
          _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), fraction_y)), half));
    }
    value = _mm256_and_si256(value, inside);
    const __m256i off = _mm256_andnot_si256(inside, _mm256_set1_epi32(1));
    const __m256i words = _mm256_packus_epi32(value, off);
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), pack_order);
    // The pack leaves four pixels, then their four marks, in each 32-bit
    // pair of a half; the order gathers the pixels into the low eight bytes
    // and the marks into the next eight.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + x), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outside + x),
                     _mm_srli_si128(_mm256_castsi256_si128(bytes), 8));
  }
  SamplePlain(image, m, y, x, width, nearest, pixels, outside);
}

}  // namespace

RowInstructions SupportedRowInstructions() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? RowInstructions::kAvx2 : RowInstructions::kPlain;
}

void SampleMagnifiedRow(const Luminance& image, const AffineMatrix& m, int y, int width,
                        bool nearest, RowInstructions instructions, uint8_t* pixels,
                        uint8_t* outside) {
  if (instructions == RowInstructions::kAvx2 && image.width >= 2 && image.height >= 2 &&
      int64_t{image.height} * image.row_stride <= INT32_MAX) {
    SampleAvx2(image, m, y, width, nearest, pixels, outside);
    return;
  }
  SamplePlain(image, m, y, 0, width, nearest, pixels, outside);
}

}  // namespace pelindor::deep_learning
