#include "tflite/kernels/internal/multi_channel_conv.h"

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

constexpr int kBlock = MultiChannelConvUint8::kChannelBlock;
// Pixels per tile: their accumulators for one block stay in registers.
constexpr int kTile = 8;

// The channels' scales come with their bias, a block at a time.
struct Requantization {
  __m512 low, high;
  __m512i zero_point;
};

// acc = bias + sum of x (w - 128) + (128 - filter zero point) x sum of x,
// then the library's single-precision scale (each lane its channel's),
// clamp and rounding to nearest even; the bytes of the lanes in `lanes`
// narrow and are stored in lane order.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline void Store(__m512i acc,
                                                                         __m512 scale,
                                                                         const Requantization& r,
                                                                         __mmask16 lanes,
                                                                         uint8_t* out) {
  __m512 scaled = _mm512_mul_ps(_mm512_cvtepi32_ps(acc), scale);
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

// Where the pixels of a tile read: pixel i's input is `segments` runs of
// `segment_bytes` bytes (a multiple of 4), run k at
// origin + i x step + offsets[k], or for a lone pixel at runs[k].
struct TileInput {
  const uint8_t* origin;
  std::ptrdiff_t step;
  const std::ptrdiff_t* offsets;
  const uint8_t* const* runs;
  int segments;
  int segment_bytes;
};

// `kRows` pixels (consecutive in the output) over every block of output
// channels. kPointwise: one run per pixel at origin + i x step (a 1x1
// filter), which the compiler then lays out as tightly as the plain loop.
template <int kRows, bool kPointwise>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void Tile(
    const TileInput& input, const int8_t* weights, const int32_t* bias, const float* scales,
    int output_depth, int32_t input_sum_weight, const Requantization& r, uint8_t* output) {
  // Fields read one by one: a copy of the whole argument, just written by
  // the caller, would wait for the stores to drain.
  static constexpr std::ptrdiff_t kNoOffset = 0;
  struct {
    const uint8_t* origin;
    std::ptrdiff_t step;
    const std::ptrdiff_t* offsets;
    const uint8_t* const* runs;
    int segments;
    int segment_bytes;
    const uint8_t* Run(int i, int k) const {
      return runs != nullptr ? runs[k] : origin + i * step + offsets[k];
    }
  } const in = {input.origin,
                input.step,
                kPointwise ? &kNoOffset : input.offsets,
                kPointwise ? nullptr : input.runs,
                kPointwise ? 1 : input.segments,
                input.segment_bytes};
  int32_t sums[kRows];
  for (int i = 0; i < kRows; ++i) {
    int32_t sum = 0;
    for (int k = 0; k < in.segments; ++k) {
      sum += InputSum(in.Run(i, k), in.segment_bytes);
    }
    sums[i] = sum * input_sum_weight;
  }
  const int quads = in.segment_bytes / 4;
  const size_t pixel_bytes = static_cast<size_t>(in.segments) * in.segment_bytes;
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
    const int8_t* w = weights + static_cast<size_t>(block) * pixel_bytes;
    for (int k = 0; k < in.segments; ++k) {
      const uint8_t* x[kRows];
      for (int i = 0; i < kRows; ++i) x[i] = in.Run(i, k);
      for (int quad = 0; quad < quads; ++quad, w += 4 * kBlock) {
        const __m512i w_low = _mm512_loadu_si512(w);
        const __m512i w_high = _mm512_loadu_si512(w + 64);
        for (int i = 0; i < kRows; ++i) {
          int32_t bytes;
          __builtin_memcpy(&bytes, x[i] + 4 * quad, 4);
          const __m512i broadcast = _mm512_set1_epi32(bytes);
          low[i] = DotAdd(low[i], broadcast, w_low);
          high[i] = DotAdd(high[i], broadcast, w_high);
        }
      }
    }
    // The last block may hold fewer channels (its padding weights are 0).
    const __mmask16 low_lanes = FirstLanes(output_depth - block);
    const __mmask16 high_lanes = FirstLanes(output_depth - block - 16);
    const __m512 scale_low = _mm512_loadu_ps(scales + block);
    const __m512 scale_high = _mm512_loadu_ps(scales + block + 16);
    for (int i = 0; i < kRows; ++i) {
      uint8_t* out = output + static_cast<size_t>(i) * output_depth + block;
      Store(low[i], scale_low, r, low_lanes, out);
      if (high_lanes != 0) Store(high[i], scale_high, r, high_lanes, out + 16);
    }
  }
}

using TileFunction = void (*)(const TileInput&, const int8_t*, const int32_t*, const float*, int,
                              int32_t, const Requantization&, uint8_t*);
template <bool kPointwise>
constexpr TileFunction kTiles[kTile + 1] = {
    nullptr,
    Tile<1, kPointwise>,
    Tile<2, kPointwise>,
    Tile<3, kPointwise>,
    Tile<4, kPointwise>,
    Tile<5, kPointwise>,
    Tile<6, kPointwise>,
    Tile<7, kPointwise>,
    Tile<8, kPointwise>};

// What every tile of one Run shares.
struct Kernel {
  const int8_t* weights;
  const int32_t* bias;
  const float* scales;
  int output_depth;
  int32_t input_sum_weight;
  Requantization r;
};

// `count` output pixels from `out` on, pixel i reading the runs
// origin + i x step + offsets[k] of `segment_bytes` each.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void Span(
    const Kernel& kernel, const uint8_t* origin, std::ptrdiff_t step, int64_t count,
    const std::ptrdiff_t* offsets, int segments, int segment_bytes, uint8_t* out) {
  const TileFunction* tiles = segments == 1 && offsets[0] == 0 ? kTiles<true> : kTiles<false>;
  TileInput in{origin, step, offsets, nullptr, segments, segment_bytes};
  for (int64_t p = 0; p < count; p += kTile, in.origin += kTile * step) {
    const int rows = static_cast<int>(std::min<int64_t>(kTile, count - p));
    tiles[rows](in, kernel.weights, kernel.bias, kernel.scales, kernel.output_depth,
                kernel.input_sum_weight, kernel.r, out + p * kernel.output_depth);
  }
}

}  // namespace

bool MultiChannelConvUint8::Prepare(const reference::ConvGeometry& g, const DirectQuantization& q,
                                    const uint8_t* filter, const int32_t* bias) {
  Reset();
  static const bool vnni = __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vnni");
  const int in = g.input_depth;
  const int out = g.output_depth;
  const int taps = g.filter_height * g.filter_width;
  if (!vnni || g.depth_multiplier != 1 || in < 4 || in % 4 != 0 || out < 1 || taps < 1 ||
      taps > kMaxTaps || !Packable(q, out, filter)) {
    return false;
  }
  const PackedWeights key = Key(g, q, filter, bias);
  if (AlreadyPacked(key)) return true;
  input_depth_ = in;
  output_depth_ = out;
  taps_ = taps;
  // A pixel's input bytes: every tap's input pixel in turn.
  const int pixel_bytes = taps * in;
  const int padded = (out + kChannelBlock - 1) / kChannelBlock * kChannelBlock;
  bias_.assign(padded, 0);
  scales_.assign(padded, 1.0f);
  weights_.assign(static_cast<size_t>(padded) * pixel_bytes, 0);
  for (int n = 0; n < out; ++n) {
    const uint8_t* w = filter + static_cast<size_t>(n) * pixel_bytes;
    int64_t sum = 0;
    for (int k = 0; k < pixel_bytes; ++k) sum += w[k] - q.filter_zero_point;
    if (!FoldBias(bias, n, q.input_zero_point, sum, &bias_[n])) return false;
    scales_[n] = q.ChannelScale(n);
    const int block = n / kChannelBlock;
    const int lane = n % kChannelBlock;
    for (int k = 0; k < pixel_bytes; ++k) {
      weights_[((static_cast<size_t>(block) * (pixel_bytes / 4) + k / 4) * kChannelBlock + lane) *
                   4 +
               k % 4] = static_cast<int8_t>(w[k] - 128);
    }
  }
  padding_.assign(static_cast<size_t>(in), static_cast<uint8_t>(q.input_zero_point));
  Packed(key);
  return true;
}

// Prepare has made sure that the processor runs it.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void MultiChannelConvUint8::Run(
    const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output) const {
  const int in = input_depth_;
  const DirectQuantization& q = quantization();
  const Kernel kernel{weights_.data(),
                      bias_.data(),
                      scales_.data(),
                      output_depth_,
                      128 - q.filter_zero_point,
                      {_mm512_set1_ps(q.clamp_low()),
                       _mm512_set1_ps(q.clamp_high()), _mm512_set1_epi32(q.output_zero_point)}};
  const std::ptrdiff_t whole_tap = 0;
  if (taps_ == 1 && g.stride_height == 1 && g.stride_width == 1 && g.pad_top == 0 &&
      g.pad_left == 0 && g.output_height == g.input_height && g.output_width == g.input_width) {
    // A 1x1 convolution without stride or padding: every pixel of every
    // image in one span.
    const int64_t pixels = int64_t{g.batches} * g.input_height * g.input_width;
    Span(kernel, input, in, pixels, &whole_tap, 1, in, output);
    return;
  }
  // Interior pixels read each filter row's taps as one run when they are
  // neighbours (dilation 1 along the row), else tap by tap.
  std::ptrdiff_t offsets[kMaxTaps];
  int segments = taps_;
  int segment_bytes = in;
  if (g.dilation_width == 1) {
    segments = g.filter_height;
    segment_bytes = g.filter_width * in;
    for (int ky = 0; ky < g.filter_height; ++ky) {
      offsets[ky] = static_cast<std::ptrdiff_t>(ky) * g.dilation_height * g.input_width * in;
    }
  } else {
    TapOffsets(g, in, offsets);
  }
  const size_t image_size = static_cast<size_t>(g.input_height) * g.input_width * in;
  const size_t output_row = static_cast<size_t>(g.output_width) * output_depth_;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(g.stride_width) * in;
  const InsideColumns inside = ColumnsWithTapsInside(g);
  const int first_inside = inside.first;
  const int end_inside = inside.end;
  const uint8_t* taps[kMaxTaps];
  for (int b = 0; b < g.batches; ++b) {
    const uint8_t* image = input + b * image_size;
    for (int oy = 0; oy < g.output_height; ++oy) {
      const int y0 = oy * g.stride_height - g.pad_top;
      const bool rows_inside = TapRowsInside(g, y0);
      uint8_t* out_row = output + (static_cast<size_t>(b) * g.output_height + oy) * output_row;
      int ox = 0;
      while (ox < g.output_width) {
        const int x0 = ox * g.stride_width - g.pad_left;
        uint8_t* out = out_row + static_cast<size_t>(ox) * output_depth_;
        if (rows_inside && ox >= first_inside && ox < end_inside) {
          const uint8_t* origin = image + (static_cast<std::ptrdiff_t>(y0) * g.input_width + x0) * in;
          Span(kernel, origin, step, end_inside - ox, offsets, segments, segment_bytes, out);
          ox = end_inside;
          continue;
        }
        // A pixel with taps in the padding, tap by tap.
        ForEachTap(g, y0, x0, [&](int tap, std::ptrdiff_t pixel) {
          taps[tap] = pixel != kTapInPadding ? image + pixel * in : padding_.data();
        });
        Tile<1, false>({nullptr, 0, nullptr, taps, taps_, in}, kernel.weights, kernel.bias,
                       kernel.scales, kernel.output_depth, kernel.input_sum_weight, kernel.r, out);
        ++ox;
      }
    }
  }
}

}  // namespace tflite::optimized
