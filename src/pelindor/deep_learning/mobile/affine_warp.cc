#include "pelindor/deep_learning/mobile/affine_warp.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image_kernels/affine_transform_plane.h"

// Vector types are passed only between inlined helpers of one instruction
// set; the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's AVX-512 headers start some operations from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pelindor {
namespace {

uint8_t* MutableRow(Luminance* image, int y) {
  return const_cast<uint8_t*>(image->data) + static_cast<ptrdiff_t>(y) * image->row_stride;
}

bool IsFinite(const AffineMatrix& m) {
  for (const float value : m) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

void Fill(Luminance* destination, uint8_t value) {
  for (int y = 0; y < destination->height; ++y) {
    std::memset(MutableRow(destination, y), value, destination->width);
  }
}

// One destination pixel from the source point (x, y), clamped into
// [0, W - 2] x [0, H - 2].
inline uint8_t SamplePoint(const Luminance& source, float max_x, float max_y, float x,
                           float y) {
  float cx = x > 0 ? x : 0;
  if (cx > max_x) cx = max_x;
  float cy = y > 0 ? y : 0;
  if (cy > max_y) cy = max_y;
  const int xi = static_cast<int>(cx);
  const int yi = static_cast<int>(cy);
  const float fx = cx - static_cast<float>(xi);
  const float fy = cy - static_cast<float>(yi);
  const ptrdiff_t stride = source.row_stride;
  const uint8_t* p = source.data + yi * stride + xi;
  const int a = p[0];
  const int b = p[1];
  const int cc = p[stride];
  const int d = p[stride + 1];
  const float top = static_cast<float>(b - a) * fx + static_cast<float>(a);
  const float bottom = static_cast<float>(d - cc) * fx + static_cast<float>(cc);
  return static_cast<uint8_t>(static_cast<int>((bottom - top) * fy + top + 0.5f));
}

// What the AVX2 warp shares: the source, its clamping limits and the
// constants of the blend.
struct WarpSource {
  const Luminance& image;
  float max_x;
  float max_y;
};

// Eight destination pixels from their source points (xs, ys): SamplePoint's
// single-precision operations in its order (no fused multiply-add: the
// target enables AVX2 alone), so every byte equals the one-pixel code's.
// The eight bytes come back in the low half, in lane order.
__attribute__((target("avx2"))) inline __m128i BlendEight(const WarpSource& source,
                                                          __m256 xs, __m256 ys) {
  const __m256 zero = _mm256_setzero_ps();
  // max(v, 0) yields 0 for not-a-number, as the comparison does.
  const __m256 cx = _mm256_min_ps(_mm256_max_ps(xs, zero), _mm256_set1_ps(source.max_x));
  const __m256 cy = _mm256_min_ps(_mm256_max_ps(ys, zero), _mm256_set1_ps(source.max_y));
  const __m256i xi = _mm256_cvttps_epi32(cx);
  const __m256i yi = _mm256_cvttps_epi32(cy);
  const __m256 fx = _mm256_sub_ps(cx, _mm256_cvtepi32_ps(xi));
  const __m256 fy = _mm256_sub_ps(cy, _mm256_cvtepi32_ps(yi));
  // Neighbours by two gathers of four bytes: (a, b) start at the point's
  // byte and (c, d) end at the byte below its right neighbour, so both stay
  // inside the rows the clamped point may touch.
  const ptrdiff_t stride = source.image.row_stride;
  const int* top_row = reinterpret_cast<const int*>(source.image.data);
  const int* bottom_row = reinterpret_cast<const int*>(source.image.data + stride - 2);
  const __m256i low_byte = _mm256_set1_epi32(0xff);
  const __m256i offsets =
      _mm256_add_epi32(_mm256_mullo_epi32(yi, _mm256_set1_epi32(static_cast<int>(stride))), xi);
  const __m256i upper = _mm256_i32gather_epi32(top_row, offsets, 1);
  const __m256i lower = _mm256_i32gather_epi32(bottom_row, offsets, 1);
  const __m256i va = _mm256_and_si256(upper, low_byte);
  const __m256i vb = _mm256_and_si256(_mm256_srli_epi32(upper, 8), low_byte);
  const __m256i vc = _mm256_and_si256(_mm256_srli_epi32(lower, 16), low_byte);
  const __m256i vd = _mm256_srli_epi32(lower, 24);
  const __m256 top = _mm256_add_ps(
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(vb, va)), fx), _mm256_cvtepi32_ps(va));
  const __m256 bottom = _mm256_add_ps(
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(vd, vc)), fx), _mm256_cvtepi32_ps(vc));
  const __m256i value = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(bottom, top), fy), top),
                    _mm256_set1_ps(0.5f)));
  // Every value is in 0..255, so the saturating packs only narrow.
  const __m256i words = _mm256_packus_epi32(value, value);
  const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                    _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
  return _mm256_castsi256_si128(bytes);
}

// Eight rows at once, one lane a row: each lane's source point advances
// along its row as the one-row code's running sum does (the same additions
// in the same order), but the eight sums advance together, where one row's
// eight points would be one chain of additions. Eight columns of eight rows
// are transposed into the rows.
__attribute__((target("avx2"))) void WarpEightRows(const WarpSource& source,
                                                   const AffineMatrix& m, int first_row,
                                                   Luminance* destination) {
  alignas(32) float xs[8];
  alignas(32) float ys[8];
  uint8_t* rows[8];
  for (int lane = 0; lane < 8; ++lane) {
    const int r = first_row + lane;
    xs[lane] = m[1] * static_cast<float>(r) + m[2];
    ys[lane] = m[4] * static_cast<float>(r) + m[5];
    rows[lane] = MutableRow(destination, r);
  }
  __m256 x = _mm256_load_ps(xs);
  __m256 y = _mm256_load_ps(ys);
  const __m256 step_x = _mm256_set1_ps(m[0]);
  const __m256 step_y = _mm256_set1_ps(m[3]);
  int c = 0;
  for (; c + 8 <= destination->width; c += 8) {
    __m128i columns[8];
    for (int k = 0; k < 8; ++k) {
      columns[k] = BlendEight(source, x, y);
      x = _mm256_add_ps(x, step_x);
      y = _mm256_add_ps(y, step_y);
    }
    const __m128i p01 = _mm_unpacklo_epi8(columns[0], columns[1]);
    const __m128i p23 = _mm_unpacklo_epi8(columns[2], columns[3]);
    const __m128i p45 = _mm_unpacklo_epi8(columns[4], columns[5]);
    const __m128i p67 = _mm_unpacklo_epi8(columns[6], columns[7]);
    const __m128i q_low = _mm_unpacklo_epi16(p01, p23);
    const __m128i q_high = _mm_unpackhi_epi16(p01, p23);
    const __m128i s_low = _mm_unpacklo_epi16(p45, p67);
    const __m128i s_high = _mm_unpackhi_epi16(p45, p67);
    const __m128i pairs[4] = {_mm_unpacklo_epi32(q_low, s_low), _mm_unpackhi_epi32(q_low, s_low),
                              _mm_unpacklo_epi32(q_high, s_high),
                              _mm_unpackhi_epi32(q_high, s_high)};
    for (int i = 0; i < 4; ++i) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2 * i] + c), pairs[i]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2 * i + 1] + c),
                       _mm_srli_si128(pairs[i], 8));
    }
  }
  for (; c < destination->width; ++c) {
    _mm256_store_ps(xs, x);
    _mm256_store_ps(ys, y);
    for (int lane = 0; lane < 8; ++lane) {
      rows[lane][c] = SamplePoint(source.image, source.max_x, source.max_y, xs[lane], ys[lane]);
    }
    x = _mm256_add_ps(x, step_x);
    y = _mm256_add_ps(y, step_y);
  }
}

#define VRQ_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// Lane i: lane 0's value if it is the smaller of lanes 0 and 15, else lane
// 15's.
VRQ_AVX512_TARGET inline __m512i SmallerEnd(__m512i v) {
  return _mm512_min_epi32(_mm512_permutexvar_epi32(_mm512_setzero_si512(), v),
                          _mm512_permutexvar_epi32(_mm512_set1_epi32(15), v));
}

// The four neighbours of sixteen clamped points (xi, yi): a and b of each
// point's row, c and d of the row below, each lane's byte in its low 8
// bits. Where the points lie within two source rows and 63 columns (a crop
// near upright, or turned a quarter, along the lanes) three rows of 64
// bytes are loaded and the neighbours picked by byte permutes; elsewhere
// two gathers of four bytes fetch them. Both give the same bytes. The
// first lane's and the last's smaller values come in `ends` where the
// caller has them (x, then y), else from the lanes.
VRQ_AVX512_TARGET inline void Neighbours(const WarpSource& source, __m512i xi, __m512i yi,
                                         const int32_t* ends, __m512i* va, __m512i* vb,
                                         __m512i* vc, __m512i* vd) {
  const ptrdiff_t stride = source.image.row_stride;
  const __m512i low_byte = _mm512_set1_epi32(0xff);
  const __m512i first_x = ends != nullptr ? _mm512_set1_epi32(ends[0]) : SmallerEnd(xi);
  const __m512i first_y = ends != nullptr ? _mm512_set1_epi32(ends[1]) : SmallerEnd(yi);
  const __m512i dx = _mm512_sub_epi32(xi, first_x);
  const __m512i dy = _mm512_sub_epi32(yi, first_y);
  // Unsigned comparisons also refuse points before the first ones.
  const __mmask16 near = _mm512_cmple_epu32_mask(dx, _mm512_set1_epi32(62)) &
                         _mm512_cmple_epu32_mask(dy, _mm512_set1_epi32(1));
  if (near == 0xFFFF) {
    const int x0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(first_x));
    const int y0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(first_y));
    // Only bytes inside the row are loaded (x0 <= width - 2); the rows
    // below y0 + 1 are needed only where a point lies on row y0 + 1, which
    // then has one below it.
    const int inside = source.image.width - x0;
    const __mmask64 bytes = inside >= 64 ? ~__mmask64{0} : (__mmask64{1} << inside) - 1;
    const uint8_t* p = source.image.data + static_cast<ptrdiff_t>(y0) * stride + x0;
    const bool two_rows = _mm512_cmpneq_epi32_mask(dy, _mm512_setzero_si512()) != 0;
    const __m512i row0 = _mm512_maskz_loadu_epi8(bytes, p);
    const __m512i row1 = _mm512_maskz_loadu_epi8(bytes, p + stride);
    const __m512i row2 =
        two_rows ? _mm512_maskz_loadu_epi8(bytes, p + 2 * stride) : _mm512_setzero_si512();
    // Byte index into the pair of rows: 64 dy + dx (the lane's upper bytes
    // pick byte 0, which the masks drop).
    const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(dy, 6), dx);
    const __m512i next = _mm512_add_epi32(index, _mm512_set1_epi32(1));
    *va = _mm512_and_si512(_mm512_permutex2var_epi8(row0, index, row1), low_byte);
    *vb = _mm512_and_si512(_mm512_permutex2var_epi8(row0, next, row1), low_byte);
    *vc = _mm512_and_si512(_mm512_permutex2var_epi8(row1, index, row2), low_byte);
    *vd = _mm512_and_si512(_mm512_permutex2var_epi8(row1, next, row2), low_byte);
    return;
  }
  // (a, b) start at the point's byte and (c, d) end at the byte below its
  // right neighbour, so both stay inside the rows the point may touch.
  const void* top_row = source.image.data;
  const void* bottom_row = source.image.data + stride - 2;
  const __m512i offsets =
      _mm512_add_epi32(_mm512_mullo_epi32(yi, _mm512_set1_epi32(static_cast<int>(stride))), xi);
  const __m512i upper = _mm512_i32gather_epi32(offsets, top_row, 1);
  const __m512i lower = _mm512_i32gather_epi32(offsets, bottom_row, 1);
  *va = _mm512_and_si512(upper, low_byte);
  *vb = _mm512_and_si512(_mm512_srli_epi32(upper, 8), low_byte);
  *vc = _mm512_and_si512(_mm512_srli_epi32(lower, 16), low_byte);
  *vd = _mm512_srli_epi32(lower, 24);
}

// BlendEight for sixteen points, the bytes in lane order. The target allows
// fused multiply-adds, so the products and sums are the rounding-mode forms,
// which the compiler keeps as they are written.
// `ends` as Neighbours takes them.
VRQ_AVX512_TARGET inline __m128i BlendSixteen(const WarpSource& source, __m512 xs, __m512 ys,
                                              const int32_t* ends = nullptr) {
  constexpr int kRound = _MM_FROUND_CUR_DIRECTION;
  const __m512 zero = _mm512_setzero_ps();
  const __m512 cx = _mm512_min_ps(_mm512_max_ps(xs, zero), _mm512_set1_ps(source.max_x));
  const __m512 cy = _mm512_min_ps(_mm512_max_ps(ys, zero), _mm512_set1_ps(source.max_y));
  const __m512i xi = _mm512_cvttps_epi32(cx);
  const __m512i yi = _mm512_cvttps_epi32(cy);
  const __m512 fx = _mm512_sub_round_ps(cx, _mm512_cvtepi32_ps(xi), kRound);
  const __m512 fy = _mm512_sub_round_ps(cy, _mm512_cvtepi32_ps(yi), kRound);
  __m512i va, vb, vc, vd;
  Neighbours(source, xi, yi, ends, &va, &vb, &vc, &vd);
  const __m512 top = _mm512_add_round_ps(
      _mm512_mul_round_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(vb, va)), fx, kRound),
      _mm512_cvtepi32_ps(va), kRound);
  const __m512 bottom = _mm512_add_round_ps(
      _mm512_mul_round_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(vd, vc)), fx, kRound),
      _mm512_cvtepi32_ps(vc), kRound);
  const __m512i value = _mm512_cvttps_epi32(_mm512_add_round_ps(
      _mm512_add_round_ps(
          _mm512_mul_round_ps(_mm512_sub_round_ps(bottom, top, kRound), fy, kRound), top,
          kRound),
      _mm512_set1_ps(0.5f), kRound));
  // Every value is in 0..255: narrowing keeps it.
  return _mm512_cvtepi32_epi8(value);
}

// A coordinate clamped into [0, limit] and truncated, as BlendSixteen does.
VRQ_AVX512_TARGET inline __m512i Clamped(__m512 v, float limit) {
  return _mm512_cvttps_epi32(
      _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(limit)));
}

// Where unpacking two vectors of sixteen lanes into pairs, low halves of
// each 128-bit lane first, puts lane r's pair (in pairs of 32-bit values).
constexpr int RowOfPair(int r) { return (r % 4 < 2 ? 0 : 8) + r / 4 * 2 + r % 2; }

// v[r] lane c becomes v[c] lane r: pairs of lanes interleaved, then
// quarters picked, then 128-bit lanes picked twice.
VRQ_AVX512_TARGET inline void Transpose16(__m512 v[16]) {
  __m512 t[16];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_unpacklo_ps(v[2 * i], v[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_ps(v[2 * i], v[2 * i + 1]);
  }
  // u[4 i + j], 128-bit lane L: column 4 L + j of rows 4 i to 4 i + 3.
  __m512 u[16];
  for (int i = 0; i < 4; ++i) {
    u[4 * i] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
    u[4 * i + 1] = _mm512_shuffle_ps(t[4 * i], t[4 * i + 2], 0xEE);
    u[4 * i + 2] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
    u[4 * i + 3] = _mm512_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xEE);
  }
  for (int j = 0; j < 4; ++j) {
    const __m512 low01 = _mm512_shuffle_f32x4(u[j], u[4 + j], 0x44);
    const __m512 high01 = _mm512_shuffle_f32x4(u[j], u[4 + j], 0xEE);
    const __m512 low23 = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0x44);
    const __m512 high23 = _mm512_shuffle_f32x4(u[8 + j], u[12 + j], 0xEE);
    v[j] = _mm512_shuffle_f32x4(low01, low23, 0x88);
    v[4 + j] = _mm512_shuffle_f32x4(low01, low23, 0xDD);
    v[8 + j] = _mm512_shuffle_f32x4(high01, high23, 0x88);
    v[12 + j] = _mm512_shuffle_f32x4(high01, high23, 0xDD);
  }
}

// Sixteen rows, one lane a row, sixteen columns at a time, as WarpEightRows
// does eight: `xs` and `ys` hold the rows' source points at column 0 and
// come back holding those at the returned column, where the whole blocks of
// sixteen end. The columns left and the points' first values are the
// caller's, which keeps the products and sums of its own code apart from
// this target's fused forms. Where a destination row's sixteen points
// advance less than a source row (`along_rows`), the block's points are
// transposed so that each row's sixteen are blended together and stored as
// they are; otherwise a column's sixteen are, and the block of bytes is
// transposed in four rounds of interleaving. Either way Neighbours finds
// its near case where it exists.
VRQ_AVX512_TARGET int WarpSixteenRows(const WarpSource& source, const AffineMatrix& m,
                                      bool along_rows, uint8_t* const* rows, int width, float* xs,
                                      float* ys) {
  __m512 x = _mm512_loadu_ps(xs);
  __m512 y = _mm512_loadu_ps(ys);
  const __m512 step_x = _mm512_set1_ps(m[0]);
  const __m512 step_y = _mm512_set1_ps(m[3]);
  int c = 0;
  if (along_rows) {
    for (; c + 16 <= width; c += 16) {
      __m512 px[16];
      __m512 py[16];
      for (int k = 0; k < 16; ++k) {
        px[k] = x;
        py[k] = y;
        x = _mm512_add_round_ps(x, step_x, _MM_FROUND_CUR_DIRECTION);
        y = _mm512_add_round_ps(y, step_y, _MM_FROUND_CUR_DIRECTION);
      }
      // Each row's smaller clamped point of its first and last column, from
      // the columns as they are: no permutes per row to find them.
      alignas(64) int32_t ends[16][2];
      const __m512i x_ends = _mm512_min_epi32(Clamped(px[0], source.max_x),
                                              Clamped(px[15], source.max_x));
      const __m512i y_ends = _mm512_min_epi32(Clamped(py[0], source.max_y),
                                              Clamped(py[15], source.max_y));
      _mm512_store_si512(ends[0], _mm512_unpacklo_epi32(x_ends, y_ends));
      _mm512_store_si512(ends[8], _mm512_unpackhi_epi32(x_ends, y_ends));
      Transpose16(px);
      Transpose16(py);
      for (int r = 0; r < 16; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[r] + c),
                         BlendSixteen(source, px[r], py[r], ends[RowOfPair(r)]));
      }
    }
    _mm512_storeu_ps(xs, x);
    _mm512_storeu_ps(ys, y);
    return c;
  }
  for (; c + 16 <= width; c += 16) {
    __m128i a[16];
    for (int k = 0; k < 16; ++k) {
      a[k] = BlendSixteen(source, x, y);
      x = _mm512_add_round_ps(x, step_x, _MM_FROUND_CUR_DIRECTION);
      y = _mm512_add_round_ps(y, step_y, _MM_FROUND_CUR_DIRECTION);
    }
    // a[k] byte r: column k of row r. b[i] pairs columns 2i and 2i + 1 of
    // rows 0-7, b[8 + i] those of rows 8-15.
    __m128i b[16];
    for (int i = 0; i < 8; ++i) {
      b[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
      b[8 + i] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    // d[4 g + i]: columns 4i to 4i + 3 of rows 4g to 4g + 3.
    __m128i d[16];
    for (int h = 0; h < 2; ++h) {
      for (int i = 0; i < 4; ++i) {
        d[8 * h + i] = _mm_unpacklo_epi16(b[8 * h + 2 * i], b[8 * h + 2 * i + 1]);
        d[8 * h + 4 + i] = _mm_unpackhi_epi16(b[8 * h + 2 * i], b[8 * h + 2 * i + 1]);
      }
    }
    for (int g = 0; g < 4; ++g) {
      // Rows 4g and 4g + 1 (low and high half), then 4g + 2 and 4g + 3:
      // columns 0-7, then 8-15.
      const __m128i first_low = _mm_unpacklo_epi32(d[4 * g], d[4 * g + 1]);
      const __m128i second_low = _mm_unpackhi_epi32(d[4 * g], d[4 * g + 1]);
      const __m128i first_high = _mm_unpacklo_epi32(d[4 * g + 2], d[4 * g + 3]);
      const __m128i second_high = _mm_unpackhi_epi32(d[4 * g + 2], d[4 * g + 3]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[4 * g] + c),
                       _mm_unpacklo_epi64(first_low, first_high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[4 * g + 1] + c),
                       _mm_unpackhi_epi64(first_low, first_high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[4 * g + 2] + c),
                       _mm_unpacklo_epi64(second_low, second_high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[4 * g + 3] + c),
                       _mm_unpackhi_epi64(second_low, second_high));
    }
  }
  _mm512_storeu_ps(xs, x);
  _mm512_storeu_ps(ys, y);
  return c;
}

// WarpEightRows for sixteen rows, the start and the last columns on AVX2.
__attribute__((target("avx2"))) void WarpSixteenRowsFrom(const WarpSource& source,
                                                         const AffineMatrix& m, int first_row,
                                                         Luminance* destination) {
  float xs[16];
  float ys[16];
  uint8_t* rows[16];
  for (int lane = 0; lane < 16; ++lane) {
    const int r = first_row + lane;
    xs[lane] = m[1] * static_cast<float>(r) + m[2];
    ys[lane] = m[4] * static_cast<float>(r) + m[5];
    rows[lane] = MutableRow(destination, r);
  }
  // A row's sixteen points advance less than a source row when the crop is
  // near upright.
  const bool along_rows = std::fabs(m[3]) * 15 < 1;
  for (int c = WarpSixteenRows(source, m, along_rows, rows, destination->width, xs, ys);
       c < destination->width; ++c) {
    for (int lane = 0; lane < 16; ++lane) {
      rows[lane][c] = SamplePoint(source.image, source.max_x, source.max_y, xs[lane], ys[lane]);
      xs[lane] += m[0];
      ys[lane] += m[3];
    }
  }
}

#undef VRQ_AVX512_TARGET

__attribute__((target("avx2"))) void ScalarWarpAvx2(const Luminance& source,
                                                    const AffineMatrix& m,
                                                    Luminance* destination) {
  const WarpSource from{source, static_cast<float>(source.width) - 2,
                        static_cast<float>(source.height) - 2};
  static const bool avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  int r = 0;
  if (avx512) {
    for (; r + 16 <= destination->height; r += 16) WarpSixteenRowsFrom(from, m, r, destination);
  }
  for (; r + 8 <= destination->height; r += 8) WarpEightRows(from, m, r, destination);
  // The last rows one at a time, eight pixels at a time.
  for (; r < destination->height; ++r) {
    float x = m[1] * static_cast<float>(r) + m[2];
    float y = m[4] * static_cast<float>(r) + m[5];
    uint8_t* out = MutableRow(destination, r);
    int c = 0;
    for (; c + 8 <= destination->width; c += 8) {
      alignas(32) float xs[8];
      alignas(32) float ys[8];
      for (int lane = 0; lane < 8; ++lane) {
        xs[lane] = x;
        ys[lane] = y;
        x += m[0];
        y += m[3];
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c),
                       BlendEight(from, _mm256_load_ps(xs), _mm256_load_ps(ys)));
    }
    for (; c < destination->width; ++c) {
      out[c] = SamplePoint(source, from.max_x, from.max_y, x, y);
      x += m[0];
      y += m[3];
    }
  }
}

void ScalarWarp(const Luminance& source, const AffineMatrix& m, Luminance* destination) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  // The gathers address the source with 32-bit offsets.
  if (avx2 && int64_t{source.height} * source.row_stride <= INT32_MAX) {
    ScalarWarpAvx2(source, m, destination);
    return;
  }
  const float max_x = static_cast<float>(source.width) - 2;
  const float max_y = static_cast<float>(source.height) - 2;
  for (int r = 0; r < destination->height; ++r) {
    float x = m[1] * static_cast<float>(r) + m[2];
    float y = m[4] * static_cast<float>(r) + m[5];
    uint8_t* out = MutableRow(destination, r);
    for (int c = 0; c < destination->width; ++c) {
      out[c] = SamplePoint(source, max_x, max_y, x, y);
      x += m[0];
      y += m[3];
    }
  }
}

}  // namespace

AffineMatrix CalculateRotationMatrix(float angle, float cx, float cy) {
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  return {c, s, (1 - c) * cx - s * cy, -s, c, s * cx + (1 - c) * cy};
}

AffineMatrix InverseAffineTransform(const AffineMatrix& m) {
  return {m[0], -m[1], -m[0] * m[2] - m[3] * m[5],
          -m[3], m[4], m[2] * m[3] - m[0] * m[5]};
}

bool Warp(const Luminance& source, const AffineMatrix& m, bool fast,
          Luminance* destination) {
  if (fast) {
    const image_kernels::GrayPlane from = {const_cast<uint8_t*>(source.data), source.width,
                                           source.height, source.row_stride};
    const image_kernels::GrayPlane to = {const_cast<uint8_t*>(destination->data),
                                         destination->width, destination->height,
                                         destination->row_stride};
    return image_kernels::AffineTransformPlane(from, m.data(), to) == 0;
  }
  if (source.data == nullptr || source.width < 2 || source.height < 2 || !IsFinite(m)) {
    Fill(destination, 0);
    return true;
  }
  ScalarWarp(source, m, destination);
  return true;
}

bool WarpAffine(const Luminance& source, const AffineMatrix& m, bool fast,
                Luminance* destination) {
  return Warp(source, InverseAffineTransform(m), fast, destination);
}

bool WarpAffine(const Luminance& source, const AffineMatrix& m, float scale_x,
                float scale_y, bool fast, Luminance* destination) {
  const AffineMatrix inverse = InverseAffineTransform(m);
  const AffineMatrix scaled = {inverse[0] * scale_x, inverse[1] * scale_y, inverse[2],
                               inverse[3] * scale_x, inverse[4] * scale_y, inverse[5]};
  return Warp(source, scaled, fast, destination);
}

}  // namespace pelindor
