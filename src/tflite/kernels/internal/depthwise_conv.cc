#include "tflite/kernels/internal/depthwise_conv.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cstddef>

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
    const int32_t* weights, const int32_t* bias, const DirectQuantization& q, uint8_t* out) {
  if (kFixedPairs > 0) pairs = kFixedPairs;
  constexpr int kMaxPairs = kFixedPairs > 0 ? kFixedPairs : (DepthwiseConvUint8::kMaxTaps + 1) / 2;
  const __m512 scale = _mm512_set1_ps(q.scale);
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
      __m512 scaled_first = _mm512_mul_ps(_mm512_cvtepi32_ps(first), scale);
      __m512 scaled_second = _mm512_mul_ps(_mm512_cvtepi32_ps(second), scale);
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
    __m256 scaled_first = _mm256_mul_ps(_mm256_cvtepi32_ps(first), _mm512_castps512_ps256(scale));
    __m256 scaled_second = _mm256_mul_ps(_mm256_cvtepi32_ps(second), _mm512_castps512_ps256(scale));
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
            const int32_t* weights, const int32_t* bias, const DirectQuantization& q,
            uint8_t* out) {
  const auto run = pairs == 5 ? PixelsAvx512<5> : PixelsAvx512<0>;
  run(taps, step, count, pairs, depth, weights, bias, q, out);
}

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
      depth % kSmallBlock != 0 || taps < 1 || taps > kMaxTaps || !Packable(q, filter)) {
    return false;
  }
  const PackedWeights key = Key(g, q, filter, bias);
  if (AlreadyPacked(key)) return true;
  taps_ = taps;
  const int pairs = (taps + 1) / 2;
  bias_.assign(static_cast<size_t>(depth), 0);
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
        for (int p = 0; p < pairs; ++p) {
          weights_[static_cast<size_t>(start) * pairs + (p * 2 + group) * half + lane] =
              PairOfTaps(centred(2 * p, channel), centred(2 * p + 1, channel));
        }
      }
    }
    start += width;
  }
  padding_.assign(static_cast<size_t>(depth), static_cast<uint8_t>(q.input_zero_point));
  Packed(key);
  return true;
}

void DepthwiseConvUint8::Run(const reference::ConvGeometry& g, const uint8_t* input,
                             uint8_t* output) const {
  const int depth = g.output_depth;
  const int pairs = (taps_ + 1) / 2;
  std::ptrdiff_t offsets[kMaxTaps];
  TapOffsets(g, depth, offsets);
  const uint8_t* taps[kMaxTaps + 1];
  const size_t image_size = static_cast<size_t>(g.input_height) * g.input_width * depth;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(g.stride_width) * depth;
  // Output columns [first_inside, end_inside) have all their taps inside
  // the image's columns.
  const int span = (g.filter_width - 1) * g.dilation_width;
  const int first_inside =
      std::min(g.output_width, (g.pad_left + g.stride_width - 1) / g.stride_width);
  const int end_inside = std::max(
      first_inside,
      std::min(g.output_width, g.input_width - span + g.pad_left > 0
                                   ? (g.input_width - span + g.pad_left - 1) / g.stride_width + 1
                                   : 0));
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
        taps[taps_] = taps[taps_ - 1];
        Pixels(taps, step, count, pairs, depth, weights_.data(), bias_.data(), quantization(),
               out_row + static_cast<size_t>(ox) * depth);
        ox += count;
      }
    }
  }
}

}  // namespace tflite::optimized
