#include "tflite/kernels/internal/single_channel_conv.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "tflite/kernels/internal/filter_taps.h"

namespace tflite::optimized {
namespace {

constexpr int kBlock = 16;
constexpr int kMaxPairs = SingleChannelConvUint8::kMaxTaps / 2;

// Offsets of the two taps of each pair from the pixel's top-left tap when
// all taps lie inside the image; an odd last tap is paired with itself (its
// partner's weight is 0).
struct PairOffsets {
  std::ptrdiff_t first[kMaxPairs];
  std::ptrdiff_t second[kMaxPairs];
};

PairOffsets MakePairOffsets(const reference::ConvGeometry& g, int taps) {
  std::ptrdiff_t offsets[SingleChannelConvUint8::kMaxTaps];
  TapOffsets(g, 1, offsets);
  PairOffsets pairs{};
  for (int p = 0; p < (taps + 1) / 2; ++p) {
    pairs.first[p] = offsets[2 * p];
    pairs.second[p] = 2 * p + 1 < taps ? offsets[2 * p + 1] : offsets[2 * p];
  }
  return pairs;
}

// Sixteen pixels' values of one tap as int32 lanes: they sit `stride`
// bytes apart (1 or 2) from `at`; with stride 2 the even bytes of 32 are
// taken by narrowing 16-bit words.
__attribute__((target("avx512f,avx512bw,avx512vl"))) __m512i SixteenTaps(const uint8_t* at,
                                                                         int stride) {
  const __m128i bytes =
      stride == 1 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))
                  : _mm256_cvtepi16_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
  return _mm512_cvtepu8_epi32(bytes);
}

// As SixteenTaps, reading no byte from `available` on (the end of the
// image row): with stride 2 the byte after the last pixel's.
__attribute__((target("avx512f,avx512bw,avx512vl"))) __m512i SixteenTapsWithin(
    const uint8_t* at, int stride, std::ptrdiff_t available) {
  const int bytes = 16 * stride;
  const uint32_t mask = available >= bytes ? (bytes == 32 ? ~0u : 0xFFFFu)
                                           : (1u << std::max<std::ptrdiff_t>(available, 0)) - 1;
  const __m128i taps =
      stride == 1 ? _mm_maskz_loadu_epi8(static_cast<__mmask16>(mask), at)
                  : _mm256_cvtepi16_epi8(_mm256_maskz_loadu_epi8(static_cast<__mmask32>(mask), at));
  return _mm512_cvtepu8_epi32(taps);
}

// Sixteen pixels' pairs, [pair][pixel] with `width` pixels a pair; reads 16
// x stride bytes from each tap's start, or, with `row_end` set, nothing at
// or beyond the column `row_end` of each tap's row (`origin` being column
// `origin_x`).
__attribute__((target("avx512f,avx512bw,avx512vl"))) void GatherSixteen(
    const uint8_t* origin, int stride, const PairOffsets& offsets, int pairs, int width,
    int32_t* row_pairs, int origin_x = 0, int row_end = -1, int dilation_width = 1,
    int filter_width = 1, int taps = 1) {
  for (int p = 0; p < pairs; ++p) {
    __m512i first;
    __m512i second;
    if (row_end < 0) {
      first = SixteenTaps(origin + offsets.first[p], stride);
      second = SixteenTaps(origin + offsets.second[p], stride);
    } else {
      // The taps' columns: tap t is (t / filter_width, t % filter_width).
      const int first_x = origin_x + (2 * p % filter_width) * dilation_width;
      const int second_tap = 2 * p + 1 < taps ? 2 * p + 1 : 2 * p;
      const int second_x = origin_x + (second_tap % filter_width) * dilation_width;
      first = SixteenTapsWithin(origin + offsets.first[p], stride, row_end - first_x);
      second = SixteenTapsWithin(origin + offsets.second[p], stride, row_end - second_x);
    }
    _mm512_storeu_si512(row_pairs + static_cast<size_t>(p) * width,
                        _mm512_or_si512(first, _mm512_slli_epi32(second, 16)));
  }
}

// Eight pixels' values of one tap as int32 lanes, `stride` bytes apart (1
// or 2) from `at`. Reads the 8 x stride bytes from `at` on; with stride 2
// and `from_before`, the 16 bytes from the one before `at` instead (the odd
// bytes of those), so that nothing past the last pixel's byte is read.
__attribute__((target("avx2"))) inline __m256i EightTaps(const uint8_t* at, int stride,
                                                         bool from_before) {
  if (stride == 1) return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
  const __m128i words =
      from_before ? _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1)), 8)
                  : _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                  _mm_set1_epi16(0xff));
  return _mm256_cvtepu16_epi32(words);
}

// GatherSixteen for eight pixels with AVX2.
__attribute__((target("avx2"))) void GatherEight(const uint8_t* origin, int stride,
                                                 const PairOffsets& offsets, int pairs,
                                                 int width, int32_t* row_pairs,
                                                 bool from_before = false) {
  for (int p = 0; p < pairs; ++p) {
    const __m256i first = EightTaps(origin + offsets.first[p], stride, from_before);
    const __m256i second = EightTaps(origin + offsets.second[p], stride, from_before);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row_pairs + static_cast<size_t>(p) * width),
                        _mm256_or_si256(first, _mm256_slli_epi32(second, 16)));
  }
}

// The tap pairs of every pixel of output row `oy`, [pair][pixel]. A tap
// outside the image (padding) reads the input zero point, so that its
// product cancels against the folded bias. With a stride of 1 or 2, runs of
// pixels whose taps and reads stay inside the image are gathered together:
// sixteen at a time with AVX-512 (`set`), else eight with AVX2.
void RowPairs(const reference::ConvGeometry& g, const uint8_t* image, int oy, int32_t zero_point,
              const PairOffsets& offsets, int taps, ConvInstructionSet set, int32_t* row_pairs) {
  const int pairs = (taps + 1) / 2;
  const int width = g.output_width;
  const int y0 = oy * g.stride_height - g.pad_top;
  const bool rows_inside = TapRowsInside(g, y0);
  const int span = (g.filter_width - 1) * g.dilation_width;
  const bool gathered_stride = g.stride_width == 1 || g.stride_width == 2;
  const bool vector = set == ConvInstructionSet::kAvx512 || set == ConvInstructionSet::kAvx512Vnni;
  const bool vector_stride = vector && gathered_stride;
  const bool eight_stride = set == ConvInstructionSet::kAvx2 && gathered_stride;
  int ox = 0;
  while (ox < width) {
    const int x0 = ox * g.stride_width - g.pad_left;
    if (rows_inside && x0 >= 0) {
      const uint8_t* origin = image + static_cast<std::ptrdiff_t>(y0) * g.input_width + x0;
      if (vector_stride && ox + 16 <= width && x0 + span + 16 * g.stride_width <= g.input_width) {
        GatherSixteen(origin, g.stride_width, offsets, pairs, width, row_pairs + ox);
        ox += 16;
        continue;
      }
      if (eight_stride && ox + 8 <= width && x0 + span + 8 * g.stride_width <= g.input_width) {
        GatherEight(origin, g.stride_width, offsets, pairs, width, row_pairs + ox);
        ox += 8;
        continue;
      }
      // As below for sixteen: the row's last eight pixels together, those
      // computed already computed again. With stride 2 the reads start a
      // byte early (the row's first byte is never a tap's start there).
      const int last_eight = width - 8;
      const int last_eight_x0 = last_eight * g.stride_width - g.pad_left;
      if (eight_stride && last_eight >= 0 && ox >= last_eight &&
          last_eight_x0 >= g.stride_width - 1 &&
          (width - 1) * g.stride_width - g.pad_left + span < g.input_width) {
        GatherEight(image + static_cast<std::ptrdiff_t>(y0) * g.input_width + last_eight_x0,
                    g.stride_width, offsets, pairs, width, row_pairs + last_eight,
                    /*from_before=*/true);
        ox = width;
        continue;
      }
      // The row's last sixteen pixels together when all their taps lie in
      // the image (padding on the left and right, as a folded PAD node
      // leaves it, makes the run end short of the row end): those computed
      // already are computed again, to the same values.
      const int last_start = width - 16;
      const int last_x0 = last_start * g.stride_width - g.pad_left;
      if (vector_stride && last_start >= 0 && ox >= last_start && last_x0 >= 0 &&
          (width - 1) * g.stride_width - g.pad_left + span < g.input_width) {
        GatherSixteen(image + static_cast<std::ptrdiff_t>(y0) * g.input_width + last_x0,
                      g.stride_width, offsets, pairs, width, row_pairs + last_start, last_x0,
                      g.input_width, g.dilation_width, g.filter_width, taps);
        ox = width;
        continue;
      }
      if (x0 + span < g.input_width) {
        for (int p = 0; p < pairs; ++p) {
          row_pairs[static_cast<size_t>(p) * width + ox] =
              PairOfTaps(origin[offsets.first[p]], origin[offsets.second[p]]);
        }
        ++ox;
        continue;
      }
    }
    int32_t values[SingleChannelConvUint8::kMaxTaps + 1];
    ForEachTap(g, y0, x0, [&](int tap, std::ptrdiff_t pixel) {
      values[tap] = pixel != kTapInPadding ? image[pixel] : zero_point;
    });
    values[taps] = values[taps - 1];
    for (int p = 0; p < pairs; ++p) {
      row_pairs[static_cast<size_t>(p) * width + ox] = PairOfTaps(values[2 * p], values[2 * p + 1]);
    }
    ++ox;
  }
}

// One output byte: the accumulator scaled in float, clamped to [low, high]
// (the activation range less the output zero point), rounded to nearest
// even.
uint8_t Requantize(int32_t acc, float scale, float low, float high, int32_t zero_point) {
  const float scaled = std::min(std::max(static_cast<float>(acc) * scale, low), high);
  return static_cast<uint8_t>(static_cast<int32_t>(std::nearbyint(scaled)) + zero_point);
}

// Channels [first, depth) of one output row, one at a time.
void ChannelsPortable(const reference::ConvGeometry& g, const DirectQuantization& q, int pairs,
                      const int32_t* pair_weights, const int32_t* bias, const float* scales,
                      const int32_t* row_pairs, int first, uint8_t* output_row) {
  const float low = q.clamp_low();
  const float high = q.clamp_high();
  const size_t width = static_cast<size_t>(g.output_width);
  for (size_t ox = 0; ox < width; ++ox) {
    uint8_t* out = output_row + ox * g.output_depth;
    for (int c = first; c < g.output_depth; ++c) {
      const int32_t* w = pair_weights + static_cast<size_t>(c) * pairs;
      int32_t acc = bias[c];
      for (int p = 0; p < pairs; ++p) {
        const int32_t pair = row_pairs[p * width + ox];
        acc += int32_t{static_cast<uint16_t>(pair)} * static_cast<int16_t>(w[p]) +
               int32_t{static_cast<uint16_t>(pair >> 16)} * static_cast<int16_t>(w[p] >> 16);
      }
      out[c] = Requantize(acc, scales[c], low, high, q.output_zero_point);
    }
  }
}

// Eight accumulators scaled, clamped and rounded to nearest even (as
// nearbyint does in the default mode), the zero point added.
__attribute__((target("avx2"))) inline __m256i RequantizeEight(__m256i acc, __m256 scale,
                                                               __m256 low, __m256 high,
                                                               __m256i zero_point) {
  __m256 scaled = _mm256_mul_ps(_mm256_cvtepi32_ps(acc), scale);
  scaled = _mm256_min_ps(_mm256_max_ps(scaled, low), high);
  return _mm256_add_epi32(_mm256_cvtps_epi32(scaled), zero_point);
}

// The same arithmetic sixteen channels at a time, as two vectors of eight:
// one multiply-add per pair of taps (the taps are bytes, the weights within
// +-255, so the products and their sum fit in int32), the same single float
// product and clamp, and a conversion that rounds to nearest even as
// nearbyint does in the default mode. Each block runs along the row with
// its weights in registers (`kFixedPairs` of them; 0 when the count is
// known only at run time); both halves of a pixel share its pairs'
// broadcasts and one store.
template <int kFixedPairs>
__attribute__((target("avx2"))) void BlocksAvx2(const reference::ConvGeometry& g,
                                                const DirectQuantization& q, int pairs,
                                                const int32_t* block_weights, const int32_t* bias,
                                                const float* scales, const int32_t* row_pairs,
                                                uint8_t* output_row) {
  if (kFixedPairs > 0) pairs = kFixedPairs;
  const __m256 low = _mm256_set1_ps(q.clamp_low());
  const __m256 high = _mm256_set1_ps(q.clamp_high());
  const __m256i zero_point = _mm256_set1_epi32(q.output_zero_point);
  const size_t depth = static_cast<size_t>(g.output_depth);
  const size_t width = static_cast<size_t>(g.output_width);
  for (int block = 0; block < g.output_depth / kBlock; ++block) {
    __m256i w[2][kFixedPairs > 0 ? kFixedPairs : kMaxPairs];
    for (int half = 0; half < 2; ++half) {
      for (int p = 0; p < pairs; ++p) {
        w[half][p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
            block_weights + (static_cast<size_t>(block) * pairs + p) * kBlock + 8 * half));
      }
    }
    const __m256i bias_low =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + block * kBlock));
    const __m256i bias_high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + block * kBlock + 8));
    const __m256 scale_low = _mm256_loadu_ps(scales + block * kBlock);
    const __m256 scale_high = _mm256_loadu_ps(scales + block * kBlock + 8);
    uint8_t* out = output_row + block * kBlock;
    for (size_t ox = 0; ox < width; ++ox, out += depth) {
      __m256i acc_low = bias_low;
      __m256i acc_high = bias_high;
      for (int p = 0; p < pairs; ++p) {
        const __m256i pair = _mm256_set1_epi32(row_pairs[p * width + ox]);
        acc_low = _mm256_add_epi32(acc_low, _mm256_madd_epi16(pair, w[0][p]));
        acc_high = _mm256_add_epi32(acc_high, _mm256_madd_epi16(pair, w[1][p]));
      }
      // Both saturating packs only narrow (the values are clamped bytes);
      // they interleave the halves by 128-bit lanes, which the permute
      // undoes: channels 0-7, then 8-15.
      const __m256i words = _mm256_permute4x64_epi64(
          _mm256_packs_epi32(RequantizeEight(acc_low, scale_low, low, high, zero_point),
                             RequantizeEight(acc_high, scale_high, low, high, zero_point)),
          0xD8);
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    }
  }
}

// The same sixteen channels in one vector.
template <int kFixedPairs>
__attribute__((target("avx512f,avx512bw"))) void BlocksAvx512(
    const reference::ConvGeometry& g, const DirectQuantization& q, int pairs,
    const int32_t* block_weights, const int32_t* bias, const float* scales,
    const int32_t* row_pairs, uint8_t* output_row) {
  if (kFixedPairs > 0) pairs = kFixedPairs;
  const __m512 low = _mm512_set1_ps(q.clamp_low());
  const __m512 high = _mm512_set1_ps(q.clamp_high());
  const __m512i zero_point = _mm512_set1_epi32(q.output_zero_point);
  const size_t depth = static_cast<size_t>(g.output_depth);
  const size_t width = static_cast<size_t>(g.output_width);
  for (int block = 0; block < g.output_depth / kBlock; ++block) {
    __m512i w[kFixedPairs > 0 ? kFixedPairs : kMaxPairs];
    for (int p = 0; p < pairs; ++p) {
      w[p] = _mm512_loadu_si512(block_weights + (static_cast<size_t>(block) * pairs + p) * kBlock);
    }
    const __m512i block_bias = _mm512_loadu_si512(bias + block * kBlock);
    const __m512 scale = _mm512_loadu_ps(scales + block * kBlock);
    uint8_t* out = output_row + block * kBlock;
    for (size_t ox = 0; ox < width; ++ox, out += depth) {
      __m512i acc = block_bias;
      for (int p = 0; p < pairs; ++p) {
        acc = _mm512_add_epi32(
            acc, _mm512_madd_epi16(_mm512_set1_epi32(row_pairs[p * width + ox]), w[p]));
      }
      __m512 scaled = _mm512_mul_ps(_mm512_cvtepi32_ps(acc), scale);
      scaled = _mm512_min_ps(_mm512_max_ps(scaled, low), high);
      const __m512i rounded = _mm512_add_epi32(_mm512_cvtps_epi32(scaled), zero_point);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi32_epi8(rounded));
    }
  }
}

// The same with AVX-512 VNNI: a pair's multiply and the add into the
// accumulator in one instruction (the same sums: a pair's two products of
// bytes and weights within +-255 cannot overflow).
template <int kFixedPairs>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void BlocksAvx512Vnni(
    const reference::ConvGeometry& g, const DirectQuantization& q, int pairs,
    const int32_t* block_weights, const int32_t* bias, const float* scales,
    const int32_t* row_pairs, uint8_t* output_row) {
  if (kFixedPairs > 0) pairs = kFixedPairs;
  const __m512 low = _mm512_set1_ps(q.clamp_low());
  const __m512 high = _mm512_set1_ps(q.clamp_high());
  const __m512i zero_point = _mm512_set1_epi32(q.output_zero_point);
  const size_t depth = static_cast<size_t>(g.output_depth);
  const size_t width = static_cast<size_t>(g.output_width);
  for (int block = 0; block < g.output_depth / kBlock; ++block) {
    __m512i w[kFixedPairs > 0 ? kFixedPairs : kMaxPairs];
    for (int p = 0; p < pairs; ++p) {
      w[p] = _mm512_loadu_si512(block_weights + (static_cast<size_t>(block) * pairs + p) * kBlock);
    }
    const __m512i block_bias = _mm512_loadu_si512(bias + block * kBlock);
    const __m512 scale = _mm512_loadu_ps(scales + block * kBlock);
    uint8_t* out = output_row + block * kBlock;
    for (size_t ox = 0; ox < width; ++ox, out += depth) {
      __m512i acc = block_bias;
      for (int p = 0; p < pairs; ++p) {
        acc = _mm512_dpwssd_epi32(acc, _mm512_set1_epi32(row_pairs[p * width + ox]), w[p]);
      }
      __m512 scaled = _mm512_mul_ps(_mm512_cvtepi32_ps(acc), scale);
      scaled = _mm512_min_ps(_mm512_max_ps(scaled, low), high);
      const __m512i rounded = _mm512_add_epi32(_mm512_cvtps_epi32(scaled), zero_point);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtepi32_epi8(rounded));
    }
  }
}

using BlocksFunction = void (*)(const reference::ConvGeometry&, const DirectQuantization&, int,
                                const int32_t*, const int32_t*, const float*, const int32_t*,
                                uint8_t*);

// The blocks' code for `set` and `pairs` of taps: up to eight pairs (the
// detector's 3x3 filter, the 1-D decoder extractor's 4x4) each with their
// own copy, whose weights the compiler keeps in registers and whose pair
// loop it unrolls.
template <int... kPairs>
BlocksFunction PickFixedBlocks(ConvInstructionSet set, int pairs,
                               std::integer_sequence<int, kPairs...>) {
  static constexpr BlocksFunction kAvx2[] = {BlocksAvx2<kPairs>...};
  static constexpr BlocksFunction kAvx512[] = {BlocksAvx512<kPairs>...};
  static constexpr BlocksFunction kVnni[] = {BlocksAvx512Vnni<kPairs>...};
  const int fixed = pairs >= 1 && pairs < static_cast<int>(sizeof...(kPairs)) ? pairs : 0;
  switch (set) {
    case ConvInstructionSet::kAvx512Vnni:
      return kVnni[fixed];
    case ConvInstructionSet::kAvx512:
      return kAvx512[fixed];
    default:
      return kAvx2[fixed];
  }
}

BlocksFunction PickBlocks(ConvInstructionSet set, int pairs) {
  return PickFixedBlocks(set, pairs, std::make_integer_sequence<int, 9>());
}

}  // namespace

bool Supports(ConvInstructionSet set) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
  static const bool vnni = __builtin_cpu_supports("avx512vnni");
  switch (set) {
    case ConvInstructionSet::kPortable:
      return true;
    case ConvInstructionSet::kAvx2:
      return avx2;
    case ConvInstructionSet::kAvx512:
      return avx512;
    case ConvInstructionSet::kAvx512Vnni:
      return avx512 && vnni;
  }
  return false;
}

ConvInstructionSet WidestSupported() {
  static const ConvInstructionSet widest =
      Supports(ConvInstructionSet::kAvx512Vnni) ? ConvInstructionSet::kAvx512Vnni
      : Supports(ConvInstructionSet::kAvx512)   ? ConvInstructionSet::kAvx512
      : Supports(ConvInstructionSet::kAvx2) ? ConvInstructionSet::kAvx2
                                            : ConvInstructionSet::kPortable;
  return widest;
}

bool SingleChannelConvUint8::Prepare(const reference::ConvGeometry& g, const DirectQuantization& q,
                                     const uint8_t* filter, const int32_t* bias) {
  Reset();
  const int taps = g.filter_height * g.filter_width;
  if (g.input_depth != 1 || g.depth_multiplier != 1 || g.output_depth < 1 || taps < 1 ||
      taps > kMaxTaps || !Packable(q, g.output_depth, filter)) {
    return false;
  }
  const PackedWeights key = Key(g, q, filter, bias);
  if (AlreadyPacked(key)) return true;
  taps_ = taps;
  const int depth = g.output_depth;
  const int pairs = (taps + 1) / 2;
  bias_.assign(depth, 0);
  scales_.assign(depth, 0.0f);
  pair_weights_.assign(static_cast<size_t>(depth) * pairs, 0);
  for (int c = 0; c < depth; ++c) {
    const uint8_t* w = filter + static_cast<size_t>(c) * taps;
    int32_t sum = 0;
    int32_t centred[kMaxTaps + 1] = {};
    for (int t = 0; t < taps; ++t) {
      centred[t] = w[t] - q.filter_zero_point;
      sum += centred[t];
    }
    if (!FoldBias(bias, c, q.input_zero_point, sum, &bias_[c])) return false;
    scales_[c] = q.ChannelScale(c);
    for (int p = 0; p < pairs; ++p) {
      pair_weights_[static_cast<size_t>(c) * pairs + p] =
          PairOfTaps(centred[2 * p], centred[2 * p + 1]);
    }
  }
  const int blocks = depth / kBlock;
  block_weights_.assign(static_cast<size_t>(blocks) * pairs * kBlock, 0);
  for (int b = 0; b < blocks; ++b) {
    for (int p = 0; p < pairs; ++p) {
      for (int lane = 0; lane < kBlock; ++lane) {
        block_weights_[(static_cast<size_t>(b) * pairs + p) * kBlock + lane] =
            pair_weights_[static_cast<size_t>(b * kBlock + lane) * pairs + p];
      }
    }
  }
  Packed(key);
  return true;
}

void SingleChannelConvUint8::Run(const reference::ConvGeometry& g, const uint8_t* input,
                                 uint8_t* output, ConvInstructionSet set) const {
  // AVX-512 implies AVX2 on every processor that has it.
  const bool vnni = set == ConvInstructionSet::kAvx512Vnni;
  const bool avx512 = vnni || set == ConvInstructionSet::kAvx512;
  const bool avx2 = avx512 || set == ConvInstructionSet::kAvx2;
  const DirectQuantization& q = quantization();
  const int pairs = (taps_ + 1) / 2;
  const PairOffsets offsets = MakePairOffsets(g, taps_);
  std::vector<int32_t> row_pairs(static_cast<size_t>(g.output_width) * pairs);
  const int vector_channels = avx2 ? g.output_depth / kBlock * kBlock : 0;
  const BlocksFunction blocks = avx2 ? PickBlocks(set, pairs) : nullptr;
  const size_t image_size = static_cast<size_t>(g.input_height) * g.input_width;
  const size_t output_row_size = static_cast<size_t>(g.output_width) * g.output_depth;
  for (int b = 0; b < g.batches; ++b) {
    const uint8_t* image = input + b * image_size;
    for (int oy = 0; oy < g.output_height; ++oy) {
      RowPairs(g, image, oy, q.input_zero_point, offsets, taps_, set, row_pairs.data());
      uint8_t* output_row =
          output + (static_cast<size_t>(b) * g.output_height + oy) * output_row_size;
      if (vector_channels > 0) {
        blocks(g, q, pairs, block_weights_.data(), bias_.data(), scales_.data(), row_pairs.data(),
               output_row);
      }
      ChannelsPortable(g, q, pairs, pair_weights_.data(), bias_.data(), scales_.data(),
                       row_pairs.data(), vector_channels, output_row);
    }
  }
}

}  // namespace tflite::optimized
