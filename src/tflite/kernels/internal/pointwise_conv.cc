#include "tflite/kernels/internal/pointwise_conv.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstddef>

namespace tflite::optimized {
namespace {

constexpr int kBlock = PointwiseConvUint8::kChannelBlock;
// Pixels per tile: their accumulators for one block stay in registers.
constexpr int kTile = 8;

struct Requantization {
  __m512 scale, low, high;
  __m512i zero_point;
};

// acc = bias + sum of x (w - 128) + (128 - filter zero point) x sum of x,
// then the library's single-precision scale, clamp and rounding to nearest
// even; the bytes of the lanes in `lanes` narrow and are stored in lane
// order.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline void Store(__m512i acc,
                                                                         const Requantization& r,
                                                                         __mmask16 lanes,
                                                                         uint8_t* out) {
  __m512 scaled = _mm512_mul_ps(_mm512_cvtepi32_ps(acc), r.scale);
  scaled = _mm512_min_ps(_mm512_max_ps(scaled, r.low), r.high);
  const __m512i rounded = _mm512_add_epi32(_mm512_cvtps_epi32(scaled), r.zero_point);
  _mm512_mask_cvtepi32_storeu_epi8(out, lanes, rounded);
}

// acc + the four bytes of each lane of x (unsigned) times those of w
// (signed). GCC 12 copies the accumulator to another register and back
// around every use of the intrinsic when it runs in a loop, as many moves as
// multiply-adds; the instruction written out keeps it in place.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline __m512i DotAdd(__m512i acc,
                                                                              __m512i x,
                                                                              __m512i w) {
#if defined(__GNUC__) && !defined(__clang__)
  __asm__("vpdpbusd %[w], %[x], %[acc]" : [acc] "+v"(acc) : [x] "v"(x), [w] "v"(w));
  return acc;
#else
  return _mm512_dpbusd_epi32(acc, x, w);
#endif
}

// The first `count` (0 to 16) of 16 lanes.
__mmask16 FirstLanes(int count) {
  return static_cast<__mmask16>(count >= 16 ? 0xFFFF : (1u << std::max(count, 0)) - 1);
}

// The sum of a pixel's `depth` input bytes (a multiple of 4), sixteen at a
// time by sums of absolute differences from zero.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline int32_t InputSum(const uint8_t* x,
                                                                               int depth) {
  __m128i sums = _mm_setzero_si128();
  int k = 0;
  for (; k + 16 <= depth; k += 16) {
    sums =
        _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)),
                                         _mm_setzero_si128()));
  }
  int32_t sum = _mm_cvtsi128_si32(sums) + _mm_extract_epi32(sums, 2);
  for (; k < depth; ++k) sum += x[k];
  return sum;
}

// `kRows` pixels (consecutive rows of the input and output) over every
// block of output channels.
template <int kRows>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void Tile(
    const uint8_t* input, int input_depth, const int8_t* weights, const int32_t* bias,
    int output_depth, int32_t input_sum_weight, const Requantization& r, uint8_t* output) {
  int32_t sums[kRows];
  for (int i = 0; i < kRows; ++i)
    sums[i] =
        InputSum(input + static_cast<size_t>(i) * input_depth, input_depth) * input_sum_weight;
  const int quads = input_depth / 4;
  for (int block = 0; block < output_depth; block += kBlock) {
    __m512i low[kRows];
    __m512i high[kRows];
    const __m512i bias_low = _mm512_loadu_si512(bias + block);
    const __m512i bias_high = _mm512_loadu_si512(bias + block + 16);
    for (int i = 0; i < kRows; ++i) {
      const __m512i sum = _mm512_set1_epi32(sums[i]);
      low[i] = _mm512_add_epi32(bias_low, sum);
      high[i] = _mm512_add_epi32(bias_high, sum);
    }
    const int8_t* w = weights + static_cast<size_t>(block) * input_depth;
    for (int quad = 0; quad < quads; ++quad, w += 4 * kBlock) {
      const __m512i w_low = _mm512_loadu_si512(w);
      const __m512i w_high = _mm512_loadu_si512(w + 64);
      for (int i = 0; i < kRows; ++i) {
        int32_t bytes;
        __builtin_memcpy(&bytes, input + static_cast<size_t>(i) * input_depth + 4 * quad, 4);
        const __m512i x = _mm512_set1_epi32(bytes);
        low[i] = DotAdd(low[i], x, w_low);
        high[i] = DotAdd(high[i], x, w_high);
      }
    }
    // The last block may hold fewer channels (its padding weights are 0).
    const __mmask16 low_lanes = FirstLanes(output_depth - block);
    const __mmask16 high_lanes = FirstLanes(output_depth - block - 16);
    for (int i = 0; i < kRows; ++i) {
      uint8_t* out = output + static_cast<size_t>(i) * output_depth + block;
      Store(low[i], r, low_lanes, out);
      if (high_lanes != 0) Store(high[i], r, high_lanes, out + 16);
    }
  }
}

using TileFunction = void (*)(const uint8_t*, int, const int8_t*, const int32_t*, int, int32_t,
                              const Requantization&, uint8_t*);
constexpr TileFunction kTiles[kTile + 1] = {nullptr, Tile<1>, Tile<2>, Tile<3>, Tile<4>,
                                            Tile<5>, Tile<6>, Tile<7>, Tile<8>};

__attribute__((target("avx512f,avx512bw,avx512vnni"))) void RunAvx512(
    const uint8_t* input, int64_t pixels, int input_depth, const int8_t* weights,
    const int32_t* bias, int output_depth, const DirectQuantization& q, uint8_t* output) {
  const Requantization r{_mm512_set1_ps(q.scale), _mm512_set1_ps(q.clamp_low()),
                         _mm512_set1_ps(q.clamp_high()), _mm512_set1_epi32(q.output_zero_point)};
  const int32_t input_sum_weight = 128 - q.filter_zero_point;
  for (int64_t p = 0; p < pixels; p += kTile) {
    const int rows = static_cast<int>(std::min<int64_t>(kTile, pixels - p));
    kTiles[rows](input + p * input_depth, input_depth, weights, bias, output_depth,
                 input_sum_weight, r, output + p * output_depth);
  }
}

}  // namespace

bool PointwiseConvUint8::Prepare(const reference::ConvGeometry& g, const DirectQuantization& q,
                                 const uint8_t* filter, const int32_t* bias) {
  Reset();
  static const bool vnni = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vnni");
  const int in = g.input_depth;
  const int out = g.output_depth;
  if (!vnni || g.depth_multiplier != 1 || g.filter_height != 1 || g.filter_width != 1 ||
      g.stride_height != 1 || g.stride_width != 1 || g.pad_top != 0 || g.pad_left != 0 ||
      g.output_height != g.input_height || g.output_width != g.input_width || in < 4 ||
      in % 4 != 0 || out < 1 || !Packable(q, filter)) {
    return false;
  }
  const PackedWeights key = Key(g, q, filter, bias);
  if (AlreadyPacked(key)) return true;
  input_depth_ = in;
  output_depth_ = out;
  const int padded = (out + kChannelBlock - 1) / kChannelBlock * kChannelBlock;
  bias_.assign(padded, 0);
  weights_.assign(static_cast<size_t>(padded) * in, 0);
  for (int n = 0; n < out; ++n) {
    const uint8_t* w = filter + static_cast<size_t>(n) * in;
    int64_t sum = 0;
    for (int k = 0; k < in; ++k) sum += w[k] - q.filter_zero_point;
    if (!FoldBias(bias, n, q.input_zero_point, sum, &bias_[n])) return false;
    const int block = n / kChannelBlock;
    const int lane = n % kChannelBlock;
    for (int k = 0; k < in; ++k) {
      weights_[((static_cast<size_t>(block) * (in / 4) + k / 4) * kChannelBlock + lane) * 4 +
               k % 4] = static_cast<int8_t>(w[k] - 128);
    }
  }
  Packed(key);
  return true;
}

void PointwiseConvUint8::Run(const reference::ConvGeometry& g, const uint8_t* input,
                             uint8_t* output) const {
  const int64_t pixels = int64_t{g.batches} * g.input_height * g.input_width;
  RunAvx512(input, pixels, input_depth_, weights_.data(), bias_.data(), output_depth_,
            quantization(), output);
}

}  // namespace tflite::optimized
