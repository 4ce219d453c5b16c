#include "tflite/kernels/internal/depthwise_conv.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be (or is) used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tflite/kernels/internal/filter_taps.h"

namespace tflite::optimized {
namespace {

// The channel of lane `lane` of accumulator `group` (0 or 1) within a block:
// the 16-bit interleave works within each 128-bit part of a vector, so the
// first accumulator takes channels 0-3, 8-11, 16-19, 24-27 and the second
// 4-7, 12-15, 20-23, 28-31.
constexpr int kBlock = DepthwiseConvUint8::kChannelBlock;

int LaneChannel(int group, int lane) { return 8 * (lane / 4) + 4 * group + lane % 4; }

// `count` output pixels in a row, every block of 32 channels and a last one
// of 16 when the depth leaves it: taps[t]
// points at tap t's input pixel for the first of them (or at the
// zero-point pixel) and moves on by `step` bytes per pixel, with
// taps[count] = taps[count - 1] when the tap count is odd (its weight there
// is 0). Pairs of taps multiply and add in one step (bytes times weights
// within +-255: the products and their sum fit in int32); the float
// product, clamp and rounding to nearest even are the library's. Packing
// the two accumulators within 128-bit parts puts the words in channel
// order, and they narrow to bytes in that order. Each block's weights are
// loaded once for the run of pixels (into registers when the pair count is
// fixed, as for 3x3 filters).
template <int kFixedPairs>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void PixelsAvx512(
    const uint8_t* const* taps, std::ptrdiff_t step, int count, int pairs, int depth,
    const int32_t* weights, const int32_t* bias, const float* scales, const DirectQuantization& q,
    uint8_t* out) {
  if (kFixedPairs > 0) pairs = kFixedPairs;
  constexpr int kMaxPairs = kFixedPairs > 0 ? kFixedPairs : (DepthwiseConvUint8::kMaxTaps + 1) / 2;
  const __m512 low = _mm512_set1_ps(q.clamp_low());
  const __m512 high = _mm512_set1_ps(q.clamp_high());
  const __m512i zero_point = _mm512_set1_epi32(q.output_zero_point);
  int c = 0;
  for (; c + kBlock <= depth; c += kBlock) {
    const int32_t* block_weights = weights + static_cast<std::ptrdiff_t>(c) * pairs;
    __m512i w[2 * kMaxPairs];
    if (kFixedPairs > 0) {
      for (int i = 0; i < 2 * pairs; ++i) w[i] = _mm512_loadu_si512(block_weights + 16 * i);
    }
    const __m512i first_bias = _mm512_loadu_si512(bias + c);
    const __m512i second_bias = _mm512_loadu_si512(bias + c + 16);
    const __m512 first_scale = _mm512_loadu_ps(scales + c);
    const __m512 second_scale = _mm512_loadu_ps(scales + c + 16);
    for (int pixel = 0; pixel < count; ++pixel) {
      const std::ptrdiff_t at = pixel * step + c;
      __m512i first = first_bias;
      __m512i second = second_bias;
      for (int p = 0; p < pairs; ++p) {
        const __m512i a = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[2 * p] + at)));
        const __m512i b = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[2 * p + 1] + at)));
        const __m512i w_first =
            kFixedPairs > 0 ? w[2 * p] : _mm512_loadu_si512(block_weights + 32 * p);
        const __m512i w_second =
            kFixedPairs > 0 ? w[2 * p + 1] : _mm512_loadu_si512(block_weights + 32 * p + 16);
        first = _mm512_add_epi32(first, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), w_first));
        second =
            _mm512_add_epi32(second, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), w_second));
      }
      __m512 scaled_first = _mm512_mul_ps(_mm512_cvtepi32_ps(first), first_scale);
      __m512 scaled_second = _mm512_mul_ps(_mm512_cvtepi32_ps(second), second_scale);
      scaled_first = _mm512_min_ps(_mm512_max_ps(scaled_first, low), high);
      scaled_second = _mm512_min_ps(_mm512_max_ps(scaled_second, low), high);
      const __m512i words =
          _mm512_packs_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(scaled_first), zero_point),
                             _mm512_add_epi32(_mm512_cvtps_epi32(scaled_second), zero_point));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + static_cast<std::ptrdiff_t>(pixel) * depth + c),
                          _mm512_cvtepi16_epi8(words));
    }
  }
  if (c == depth) return;
  const int32_t* block_weights = weights + static_cast<std::ptrdiff_t>(c) * pairs;
  const __m256i first_bias = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + c));
  const __m256i second_bias = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + c + 8));
  const __m256 first_scale = _mm256_loadu_ps(scales + c);
  const __m256 second_scale = _mm256_loadu_ps(scales + c + 8);
  const __m256i small_zero_point = _mm512_castsi512_si256(zero_point);
  for (int pixel = 0; pixel < count; ++pixel) {
    const std::ptrdiff_t at = pixel * step + c;
    __m256i first = first_bias;
    __m256i second = second_bias;
    const int32_t* w = block_weights;
    for (int p = 0; p < pairs; ++p, w += 16) {
      const __m256i a = _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[2 * p] + at)));
      const __m256i b = _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[2 * p + 1] + at)));
      first = _mm256_add_epi32(
          first, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
      second = _mm256_add_epi32(
          second, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 8))));
    }
    __m256 scaled_first = _mm256_mul_ps(_mm256_cvtepi32_ps(first), first_scale);
    __m256 scaled_second = _mm256_mul_ps(_mm256_cvtepi32_ps(second), second_scale);
    scaled_first = _mm256_min_ps(_mm256_max_ps(scaled_first, _mm512_castps512_ps256(low)),
                                 _mm512_castps512_ps256(high));
    scaled_second = _mm256_min_ps(_mm256_max_ps(scaled_second, _mm512_castps512_ps256(low)),
                                  _mm512_castps512_ps256(high));
    const __m256i words =
        _mm256_packs_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(scaled_first), small_zero_point),
                           _mm256_add_epi32(_mm256_cvtps_epi32(scaled_second), small_zero_point));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(pixel) * depth + c),
                     _mm256_cvtepi16_epi8(words));
  }
}

void Pixels(const uint8_t* const* taps, std::ptrdiff_t step, int count, int pairs, int depth,
            const int32_t* weights, const int32_t* bias, const float* scales,
            const DirectQuantization& q, uint8_t* out) {
  const auto run = pairs == 5 ? PixelsAvx512<5> : PixelsAvx512<0>;
  run(taps, step, count, pairs, depth, weights, bias, scales, q, out);
}

// Four taps per 32-bit lane (VNNI). A block of channels is one vector of
// taps' bytes; interleaving four taps' vectors bytewise and then by 16-bit
// words gives four vectors whose lanes hold the four taps of one channel,
// the accumulators' lanes taking, within each 128-bit part, channels 0-3,
// 4-7, 8-11 and 12-15 of it (QuadLaneChannel). Each lane adds
// x (w - 128) of its four taps into one accumulator and (128 - filter zero
// point) x their sum into another; together they are x (w - filter zero
// point). The scaled accumulators round to int32 (the Prepare bound keeps
// them in range) and the clamp follows on bytes: rounding and clamping to
// whole bounds commute, so the bytes are the library's. Packing the four
// accumulators (by 32-bit, then 16-bit halves within 128-bit parts) puts
// the bytes back in channel order.
#define VRQ_QUAD_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

// Blocks of 64 channels.
struct Zmm {
  using Int = __m512i;
  using Float = __m512;
  static constexpr int kChannels = 64;
  VRQ_QUAD_TARGET static Int Load(const void* p) { return _mm512_loadu_si512(p); }
  VRQ_QUAD_TARGET static void Store(void* p, Int v) { _mm512_storeu_si512(p, v); }
  VRQ_QUAD_TARGET static Int Zero() { return _mm512_setzero_si512(); }
  VRQ_QUAD_TARGET static Int Bytes(int v) { return _mm512_set1_epi8(static_cast<char>(v)); }
  VRQ_QUAD_TARGET static Int Words(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
  VRQ_QUAD_TARGET static Float LoadFloats(const float* p) { return _mm512_loadu_ps(p); }
  VRQ_QUAD_TARGET static Int Lo8(Int a, Int b) { return _mm512_unpacklo_epi8(a, b); }
  VRQ_QUAD_TARGET static Int Hi8(Int a, Int b) { return _mm512_unpackhi_epi8(a, b); }
  VRQ_QUAD_TARGET static Int Lo16(Int a, Int b) { return _mm512_unpacklo_epi16(a, b); }
  VRQ_QUAD_TARGET static Int Hi16(Int a, Int b) { return _mm512_unpackhi_epi16(a, b); }
  VRQ_QUAD_TARGET static Int Dot(Int acc, Int bytes, Int weights) {
    return _mm512_dpbusd_epi32(acc, bytes, weights);
  }
  VRQ_QUAD_TARGET static Int Add(Int a, Int b) { return _mm512_add_epi32(a, b); }
  VRQ_QUAD_TARGET static Int Scaled(Int acc, Int correction, Float scale) {
    return _mm512_cvtps_epi32(
        _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(acc, correction)), scale));
  }
  VRQ_QUAD_TARGET static Int Narrow(const Int* r, Int zero_point, Int low, Int high) {
    const Int first = _mm512_adds_epi16(_mm512_packs_epi32(r[0], r[1]), zero_point);
    const Int second = _mm512_adds_epi16(_mm512_packs_epi32(r[2], r[3]), zero_point);
    return _mm512_min_epu8(_mm512_max_epu8(_mm512_packus_epi16(first, second), low), high);
  }
};

// A last block of 32 channels.
struct Ymm {
  using Int = __m256i;
  using Float = __m256;
  static constexpr int kChannels = 32;
  VRQ_QUAD_TARGET static Int Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  VRQ_QUAD_TARGET static void Store(void* p, Int v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
  }
  VRQ_QUAD_TARGET static Int Zero() { return _mm256_setzero_si256(); }
  VRQ_QUAD_TARGET static Int Bytes(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  VRQ_QUAD_TARGET static Int Words(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  VRQ_QUAD_TARGET static Float LoadFloats(const float* p) { return _mm256_loadu_ps(p); }
  VRQ_QUAD_TARGET static Int Lo8(Int a, Int b) { return _mm256_unpacklo_epi8(a, b); }
  VRQ_QUAD_TARGET static Int Hi8(Int a, Int b) { return _mm256_unpackhi_epi8(a, b); }
  VRQ_QUAD_TARGET static Int Lo16(Int a, Int b) { return _mm256_unpacklo_epi16(a, b); }
  VRQ_QUAD_TARGET static Int Hi16(Int a, Int b) { return _mm256_unpackhi_epi16(a, b); }
  VRQ_QUAD_TARGET static Int Dot(Int acc, Int bytes, Int weights) {
    return _mm256_dpbusd_epi32(acc, bytes, weights);
  }
  VRQ_QUAD_TARGET static Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
  VRQ_QUAD_TARGET static Int Scaled(Int acc, Int correction, Float scale) {
    return _mm256_cvtps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(acc, correction)), scale));
  }
  VRQ_QUAD_TARGET static Int Narrow(const Int* r, Int zero_point, Int low, Int high) {
    const Int first = _mm256_adds_epi16(_mm256_packs_epi32(r[0], r[1]), zero_point);
    const Int second = _mm256_adds_epi16(_mm256_packs_epi32(r[2], r[3]), zero_point);
    return _mm256_min_epu8(_mm256_max_epu8(_mm256_packus_epi16(first, second), low), high);
  }
};

// `count` output pixels of the block of V::kChannels channels at channel
// `c`: taps as for PixelsAvx512, padded to a multiple of four with the last
// tap (whose weights there cancel).
template <typename V, int kFixedQuads>
VRQ_QUAD_TARGET inline void QuadBlock(const uint8_t* const* taps, std::ptrdiff_t step, int count,
                                      int quads, int c, int depth, const int8_t* weights,
                                      const int32_t* bias, const float* scales,
                                      const DirectQuantization& q, uint8_t* out) {
  using Int = typename V::Int;
  if (kFixedQuads > 0) quads = kFixedQuads;
  constexpr int kLanes = V::kChannels / 4;
  const int8_t* block_weights = weights + static_cast<std::ptrdiff_t>(c) * quads * 4;
  const Int correction_weight = V::Bytes(128 - q.filter_zero_point);
  const Int zero_point = V::Words(q.output_zero_point);
  const Int low = V::Bytes(q.output_activation_min);
  const Int high = V::Bytes(q.output_activation_max);
  Int start[4];
  typename V::Float scale[4];
  for (int i = 0; i < 4; ++i) {
    start[i] = V::Load(bias + c + i * kLanes);
    scale[i] = V::LoadFloats(scales + c + i * kLanes);
  }
  for (int pixel = 0; pixel < count; ++pixel) {
    const std::ptrdiff_t at = pixel * step + c;
    Int acc[4] = {start[0], start[1], start[2], start[3]};
    Int correction[4] = {V::Zero(), V::Zero(), V::Zero(), V::Zero()};
    const int8_t* w = block_weights;
    for (int quad = 0; quad < quads; ++quad, w += 4 * V::kChannels) {
      const uint8_t* const* t = taps + 4 * quad;
      const Int a = V::Load(t[0] + at);
      const Int b = V::Load(t[1] + at);
      const Int d = V::Load(t[2] + at);
      const Int e = V::Load(t[3] + at);
      const Int ab_low = V::Lo8(a, b);
      const Int ab_high = V::Hi8(a, b);
      const Int de_low = V::Lo8(d, e);
      const Int de_high = V::Hi8(d, e);
      const Int lanes[4] = {V::Lo16(ab_low, de_low), V::Hi16(ab_low, de_low),
                            V::Lo16(ab_high, de_high), V::Hi16(ab_high, de_high)};
      for (int i = 0; i < 4; ++i) {
        acc[i] = V::Dot(acc[i], lanes[i], V::Load(w + i * V::kChannels));
        correction[i] = V::Dot(correction[i], lanes[i], correction_weight);
      }
    }
    Int rounded[4];
    for (int i = 0; i < 4; ++i) rounded[i] = V::Scaled(acc[i], correction[i], scale[i]);
    V::Store(out + static_cast<std::ptrdiff_t>(pixel) * depth + c,
             V::Narrow(rounded, zero_point, low, high));
  }
}

// Every block of 64 channels, then a last one of 32.
template <int kFixedQuads>
VRQ_QUAD_TARGET void QuadPixels(const uint8_t* const* taps, std::ptrdiff_t step, int count,
                                int quads, int depth, const int8_t* weights, const int32_t* bias,
                                const float* scales, const DirectQuantization& q, uint8_t* out) {
  int c = 0;
  for (; c + Zmm::kChannels <= depth; c += Zmm::kChannels) {
    QuadBlock<Zmm, kFixedQuads>(taps, step, count, quads, c, depth, weights, bias, scales, q, out);
  }
  if (c < depth) {
    QuadBlock<Ymm, kFixedQuads>(taps, step, count, quads, c, depth, weights, bias, scales, q, out);
  }
}

// The lanes of one input column of a block for the column form: up to four
// vertically stacked taps of each channel share a 32-bit lane (rows[3] may
// repeat another row: its weight there cancels against the correction), and
// the correction (128 - filter zero point) x their sum.
template <typename V>
VRQ_QUAD_TARGET inline void ColumnLanes(const uint8_t* const* rows, std::ptrdiff_t at,
                                        typename V::Int correction_weight, typename V::Int* lanes,
                                        typename V::Int* correction) {
  using Int = typename V::Int;
  const Int a = V::Load(rows[0] + at);
  const Int b = V::Load(rows[1] + at);
  const Int d = V::Load(rows[2] + at);
  const Int e = V::Load(rows[3] + at);
  const Int ab_low = V::Lo8(a, b);
  const Int ab_high = V::Hi8(a, b);
  const Int de_low = V::Lo8(d, e);
  const Int de_high = V::Hi8(d, e);
  lanes[0] = V::Lo16(ab_low, de_low);
  lanes[1] = V::Hi16(ab_low, de_low);
  lanes[2] = V::Lo16(ab_high, de_high);
  lanes[3] = V::Hi16(ab_high, de_high);
  for (int i = 0; i < 4; ++i) correction[i] = V::Dot(V::Zero(), lanes[i], correction_weight);
}

// The column form of QuadBlock for filters three taps wide and at most four
// high, stride and dilation 1 across: a quad holds one column of taps, so
// neighbouring output pixels share the interleaved lanes of an input column
// and its share of the zero-point correction. Each column is interleaved and
// corrected once and serves three pixels; per pixel only the products with
// the weights remain. rows[ky] points at the first pixel's top-left tap of
// filter row ky; `count` pixels follow one input pixel apart.
template <typename V>
VRQ_QUAD_TARGET inline void ColumnBlock(const uint8_t* const* rows, int count, int c, int depth,
                                        const int8_t* weights, const int32_t* bias,
                                        const float* scales, const DirectQuantization& q,
                                        uint8_t* out) {
  using Int = typename V::Int;
  constexpr int kWidth = DepthwiseConvUint8::kColumnFilterWidth;
  constexpr int kLanes = V::kChannels / 4;
  const int8_t* block_weights = weights + static_cast<std::ptrdiff_t>(c) * kWidth * 4;
  const Int correction_weight = V::Bytes(128 - q.filter_zero_point);
  const Int zero_point = V::Words(q.output_zero_point);
  const Int low = V::Bytes(q.output_activation_min);
  const Int high = V::Bytes(q.output_activation_max);
  Int start[4];
  typename V::Float scale[4];
  for (int i = 0; i < 4; ++i) {
    start[i] = V::Load(bias + c + i * kLanes);
    scale[i] = V::LoadFloats(scales + c + i * kLanes);
  }
  Int lanes[kWidth][4];
  Int column_correction[kWidth][4];
  for (int kx = 0; kx + 1 < kWidth; ++kx) {
    ColumnLanes<V>(rows, static_cast<std::ptrdiff_t>(kx) * depth + c, correction_weight, lanes[kx],
                   column_correction[kx]);
  }
  for (int pixel = 0; pixel < count; ++pixel) {
    ColumnLanes<V>(rows, static_cast<std::ptrdiff_t>(pixel + kWidth - 1) * depth + c,
                   correction_weight, lanes[kWidth - 1], column_correction[kWidth - 1]);
    Int acc[4] = {start[0], start[1], start[2], start[3]};
    Int correction[4];
    const int8_t* w = block_weights;
    for (int kx = 0; kx < kWidth; ++kx, w += 4 * V::kChannels) {
      for (int i = 0; i < 4; ++i) {
        acc[i] = V::Dot(acc[i], lanes[kx][i], V::Load(w + i * V::kChannels));
        correction[i] = kx == 0 ? column_correction[0][i]
                                : V::Add(correction[i], column_correction[kx][i]);
      }
    }
    Int rounded[4];
    for (int i = 0; i < 4; ++i) rounded[i] = V::Scaled(acc[i], correction[i], scale[i]);
    V::Store(out + static_cast<std::ptrdiff_t>(pixel) * depth + c,
             V::Narrow(rounded, zero_point, low, high));
    for (int kx = 0; kx + 1 < kWidth; ++kx) {
      for (int i = 0; i < 4; ++i) {
        lanes[kx][i] = lanes[kx + 1][i];
        column_correction[kx][i] = column_correction[kx + 1][i];
      }
    }
  }
}

// Every block of 64 channels, then a last one of 32, in the column form.
VRQ_QUAD_TARGET void ColumnPixels(const uint8_t* const* rows, int count, int depth,
                                  const int8_t* weights, const int32_t* bias, const float* scales,
                                  const DirectQuantization& q, uint8_t* out) {
  int c = 0;
  for (; c + Zmm::kChannels <= depth; c += Zmm::kChannels) {
    ColumnBlock<Zmm>(rows, count, c, depth, weights, bias, scales, q, out);
  }
  if (c < depth) ColumnBlock<Ymm>(rows, count, c, depth, weights, bias, scales, q, out);
}

#undef VRQ_QUAD_TARGET

void Quads(const uint8_t* const* taps, std::ptrdiff_t step, int count, int quads, int depth,
           const int8_t* weights, const int32_t* bias, const float* scales,
           const DirectQuantization& q, uint8_t* out) {
  const auto run = quads == 3 ? QuadPixels<3> : quads == 2 ? QuadPixels<2> : QuadPixels<0>;
  run(taps, step, count, quads, depth, weights, bias, scales, q, out);
}

// The channel of lane `lane` of accumulator `group` (0 to 3) within a block
// of the four-tap form.
int QuadLaneChannel(int group, int lane) { return 16 * (lane / 4) + 4 * group + lane % 4; }

}  // namespace

bool DepthwiseConvUint8::Prepare(const reference::ConvGeometry& g, const DirectQuantization& q,
                                 const uint8_t* filter, const int32_t* bias) {
  Reset();
  static const bool avx512 = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
  const int taps = g.filter_height * g.filter_width;
  const int depth = g.output_depth;
  if (!avx512 || g.depth_multiplier != 1 || g.input_depth != depth || depth < kSmallBlock ||
      depth % kSmallBlock != 0 || taps < 1 || taps > kMaxTaps ||
      !Packable(q, depth, filter)) {
    return false;
  }
  const PackedWeights key = Key(g, q, filter, bias);
  if (AlreadyPacked(key)) return true;
  quad_weights_.clear();
  quad_bias_.clear();
  quad_scales_.clear();
  twin_weights_.clear();
  twin_bias_.clear();
  twin_scales_.clear();
  column_weights_.clear();
  taps_ = taps;
  const int pairs = (taps + 1) / 2;
  bias_.assign(static_cast<size_t>(depth), 0);
  scales_.assign(static_cast<size_t>(depth), 0.0f);
  weights_.assign(static_cast<size_t>(depth) * pairs, 0);
  const auto centred = [&](int tap, int channel) {
    return tap < taps ? filter[static_cast<size_t>(tap) * depth + channel] - q.filter_zero_point
                      : 0;
  };
  // Blocks of 32 channels and a last one of 16, each [pair][accumulator][lane].
  for (int start = 0; start < depth;) {
    const int width = depth - start >= kChannelBlock ? kChannelBlock : kSmallBlock;
    const int half = width / 2;
    for (int group = 0; group < 2; ++group) {
      for (int lane = 0; lane < half; ++lane) {
        const int channel = start + LaneChannel(group, lane);
        int64_t sum = 0;
        for (int t = 0; t < taps; ++t) sum += centred(t, channel);
        if (!FoldBias(bias, channel, q.input_zero_point, sum,
                      &bias_[static_cast<size_t>(start) + group * half + lane])) {
          return false;
        }
        scales_[static_cast<size_t>(start) + group * half + lane] = q.ChannelScale(channel);
        for (int p = 0; p < pairs; ++p) {
          weights_[static_cast<size_t>(start) * pairs + (p * 2 + group) * half + lane] =
              PairOfTaps(centred(2 * p, channel), centred(2 * p + 1, channel));
        }
      }
    }
    start += width;
  }
  static const bool vnni = avx512 && __builtin_cpu_supports("avx512vnni");
  if (vnni && depth % Ymm::kChannels == 0 && q.filter_zero_point != 0) {
    PackQuads(q, filter, bias, g.filter_width);
  }
  padding_.assign(static_cast<size_t>(depth), static_cast<uint8_t>(q.input_zero_point));
  Packed(key);
  return true;
}

void DepthwiseConvUint8::PackQuads(const DirectQuantization& q, const uint8_t* filter,
                                   const int32_t* bias, int filter_width) {
  const int depth = static_cast<int>(bias_.size());
  const int quads = (taps_ + 3) / 4;
  // The four-tap form rounds the scaled accumulator to int32 before it
  // clamps: every accumulator it can reach must stay well inside int32,
  // scaled and unscaled (only hostile model data comes near).
  for (int channel = 0; channel < depth; ++channel) {
    int64_t sum = 0;
    int64_t magnitude = 0;
    for (int t = 0; t < taps_; ++t) {
      const int centred = filter[static_cast<size_t>(t) * depth + channel] - q.filter_zero_point;
      sum += centred;
      magnitude += centred < 0 ? -centred : centred;
    }
    const int64_t folded =
        (bias != nullptr ? int64_t{bias[channel]} : 0) - int64_t{q.input_zero_point} * sum;
    const double reach =
        static_cast<double>(folded < 0 ? -folded : folded) + 255.0 * static_cast<double>(magnitude);
    if (reach >= 0x1p31 || reach * q.ChannelScale(channel) >= 0x1p30) return;
  }
  // Lays the weights out for `lanes_depth` channels, channel c taking the
  // filter's channel c % depth.
  // tap_at(quad, slot): the tap in that slot of the quad, or -1 for a slot
  // past the filter (weight: the filter zero point).
  const auto pack = [&](int lanes_depth, int quads, const auto& tap_at,
                        std::vector<int8_t>* weights, std::vector<int32_t>* folded,
                        std::vector<float>* scales) {
    weights->assign(static_cast<size_t>(lanes_depth) * quads * 4, 0);
    folded->assign(static_cast<size_t>(lanes_depth), 0);
    scales->assign(static_cast<size_t>(lanes_depth), 0.0f);
    for (int start = 0; start < lanes_depth;) {
      const int width = lanes_depth - start >= Zmm::kChannels ? Zmm::kChannels : Ymm::kChannels;
      const int lanes = width / 4;
      for (int group = 0; group < 4; ++group) {
        for (int lane = 0; lane < lanes; ++lane) {
          const int channel = (start + QuadLaneChannel(group, lane)) % depth;
          int64_t sum = 0;
          for (int t = 0; t < taps_; ++t) {
            sum += filter[static_cast<size_t>(t) * depth + channel] - q.filter_zero_point;
          }
          // In range: Prepare has folded the same value already.
          FoldBias(bias, channel, q.input_zero_point, sum,
                   &(*folded)[static_cast<size_t>(start) + group * lanes + lane]);
          (*scales)[static_cast<size_t>(start) + group * lanes + lane] = q.ChannelScale(channel);
          for (int slot = 0; slot < 4 * quads; ++slot) {
            const int tap = tap_at(slot / 4, slot % 4);
            const int w =
                tap >= 0 ? filter[static_cast<size_t>(tap) * depth + channel] : q.filter_zero_point;
            (*weights)[static_cast<size_t>(start) * quads * 4 +
                       static_cast<size_t>(slot / 4 * 4 + group) * width + lane * 4 + slot % 4] =
                static_cast<int8_t>(w - 128);
          }
        }
      }
      start += width;
    }
  };
  const auto in_row_order = [&](int quad, int slot) {
    return 4 * quad + slot < taps_ ? 4 * quad + slot : -1;
  };
  pack(depth, quads, in_row_order, &quad_weights_, &quad_bias_, &quad_scales_);
  // 32 channels: two neighbouring pixels fill one full vector.
  if (depth == Ymm::kChannels) {
    pack(2 * depth, quads, in_row_order, &twin_weights_, &twin_bias_, &twin_scales_);
  } else if (filter_width == kColumnFilterWidth && taps_ <= 4 * kColumnFilterWidth) {
    // The bias and scales are quad_bias_ and quad_scales_ again.
    std::vector<int32_t> folded;
    std::vector<float> scales;
    pack(depth, kColumnFilterWidth,
         [&](int column, int row) { return row * kColumnFilterWidth + column < taps_
                                               ? row * kColumnFilterWidth + column
                                               : -1; },
         &column_weights_, &folded, &scales);
  }
}

void DepthwiseConvUint8::Run(const reference::ConvGeometry& g, const uint8_t* input,
                             uint8_t* output, DepthwiseTaps form) const {
  const int depth = g.output_depth;
  const int pairs = (taps_ + 1) / 2;
  const int quads = (taps_ + 3) / 4;
  std::ptrdiff_t offsets[kMaxTaps];
  TapOffsets(g, depth, offsets);
  const uint8_t* taps[kMaxTaps + 3];
  const size_t image_size = static_cast<size_t>(g.input_height) * g.input_width * depth;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(g.stride_width) * depth;
  const InsideColumns inside = ColumnsWithTapsInside(g);
  const int first_inside = inside.first;
  const int end_inside = inside.end;
  const bool columns = g.stride_width == 1 && g.dilation_width == 1 && !column_weights_.empty();
  for (int b = 0; b < g.batches; ++b) {
    const uint8_t* image = input + b * image_size;
    for (int oy = 0; oy < g.output_height; ++oy) {
      const int y0 = oy * g.stride_height - g.pad_top;
      const bool rows_inside = TapRowsInside(g, y0);
      uint8_t* out_row =
          output + (static_cast<size_t>(b) * g.output_height + oy) * g.output_width * depth;
      // Pixels with taps in the padding one at a time, the run between them
      // in one call.
      int ox = 0;
      while (ox < g.output_width) {
        const int x0 = ox * g.stride_width - g.pad_left;
        int count = 1;
        if (rows_inside && ox >= first_inside && ox < end_inside) {
          const uint8_t* origin =
              image + (static_cast<std::ptrdiff_t>(y0) * g.input_width + x0) * depth;
          for (int i = 0; i < taps_; ++i) taps[i] = origin + offsets[i];
          count = end_inside - ox;
        } else {
          ForEachTap(g, y0, x0, [&](int tap, std::ptrdiff_t pixel) {
            taps[tap] = pixel != kTapInPadding ? image + pixel * depth : padding_.data();
          });
        }
        // The taps past the last (weight 0) read its pixel again.
        for (int i = taps_; i < 4 * quads; ++i) taps[i] = taps[taps_ - 1];
        uint8_t* out = out_row + static_cast<size_t>(ox) * depth;
        if (form == DepthwiseTaps::kColumns && columns && count > 1) {
          // Each filter row's first tap; a fourth row past the filter reads
          // the first again (its weight there is 0).
          const uint8_t* rows[4];
          for (int ky = 0; ky < 4; ++ky) {
            rows[ky] = taps[ky < g.filter_height ? ky * kColumnFilterWidth : 0];
          }
          ColumnPixels(rows, count, depth, column_weights_.data(), quad_bias_.data(),
                       quad_scales_.data(), quantization(), out);
        } else if (form != DepthwiseTaps::kPairs && g.stride_width == 1 && count >= 2 &&
            !twin_weights_.empty()) {
          // Pixels in twos, each pair's 32 channels side by side in every
          // tap's row; an odd last one alone.
          Quads(taps, 2 * step, count / 2, quads, 2 * depth, twin_weights_.data(),
                twin_bias_.data(), twin_scales_.data(), quantization(), out);
          if (count % 2 != 0) {
            const std::ptrdiff_t last = (count - 1) * step;
            const uint8_t* last_taps[kMaxTaps + 3];
            for (int i = 0; i < 4 * quads; ++i) last_taps[i] = taps[i] + last;
            Quads(last_taps, step, 1, quads, depth, quad_weights_.data(), quad_bias_.data(),
                  quad_scales_.data(), quantization(), out + last);
          }
        } else if (form != DepthwiseTaps::kPairs) {
          Quads(taps, step, count, quads, depth, quad_weights_.data(), quad_bias_.data(),
                quad_scales_.data(), quantization(), out);
        } else {
          Pixels(taps, step, count, pairs, depth, weights_.data(), bias_.data(), scales_.data(),
                 quantization(), out);
        }
        ox += count;
      }
    }
  }
}

}  // namespace tflite::optimized
