#include "tflite/kernels/internal/single_channel_conv.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tflite::optimized {
namespace {

constexpr int kBlock = 8;
constexpr int kMaxPairs = SingleChannelConvUint8::kMaxTaps / 2;

int32_t Pair(int32_t first, int32_t second) {
  return static_cast<int32_t>(static_cast<uint16_t>(first) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

// Offsets of the two taps of each pair from the pixel's top-left tap when
// all taps lie inside the image; an odd last tap is paired with itself (its
// partner's weight is 0).
struct PairOffsets {
  std::ptrdiff_t first[kMaxPairs];
  std::ptrdiff_t second[kMaxPairs];
};

PairOffsets MakePairOffsets(const reference::ConvGeometry& g, int taps) {
  std::ptrdiff_t offsets[SingleChannelConvUint8::kMaxTaps];
  int t = 0;
  for (int ky = 0; ky < g.filter_height; ++ky) {
    for (int kx = 0; kx < g.filter_width; ++kx) {
      offsets[t++] = static_cast<std::ptrdiff_t>(ky) * g.dilation_height * g.input_width +
                     static_cast<std::ptrdiff_t>(kx) * g.dilation_width;
    }
  }
  PairOffsets pairs{};
  for (int p = 0; p < (taps + 1) / 2; ++p) {
    pairs.first[p] = offsets[2 * p];
    pairs.second[p] = 2 * p + 1 < taps ? offsets[2 * p + 1] : offsets[2 * p];
  }
  return pairs;
}

// The tap pairs of every pixel of output row `oy`, [pixel][pair]. A tap
// outside the image (padding) reads the input zero point, so that its
// product cancels against the folded bias.
void RowPairs(const reference::ConvGeometry& g, const uint8_t* image, int oy, int32_t zero_point,
              const PairOffsets& offsets, int taps, int32_t* row_pairs) {
  const int pairs = (taps + 1) / 2;
  const int y0 = oy * g.stride_height - g.pad_top;
  const int y_last = y0 + (g.filter_height - 1) * g.dilation_height;
  const bool rows_inside = y0 >= 0 && y_last < g.input_height;
  for (int ox = 0; ox < g.output_width; ++ox, row_pairs += pairs) {
    const int x0 = ox * g.stride_width - g.pad_left;
    const int x_last = x0 + (g.filter_width - 1) * g.dilation_width;
    if (rows_inside && x0 >= 0 && x_last < g.input_width) {
      const uint8_t* origin = image + static_cast<std::ptrdiff_t>(y0) * g.input_width + x0;
      for (int p = 0; p < pairs; ++p) {
        row_pairs[p] = Pair(origin[offsets.first[p]], origin[offsets.second[p]]);
      }
      continue;
    }
    int32_t values[SingleChannelConvUint8::kMaxTaps + 1];
    int t = 0;
    for (int ky = 0; ky < g.filter_height; ++ky) {
      const int y = y0 + ky * g.dilation_height;
      for (int kx = 0; kx < g.filter_width; ++kx, ++t) {
        const int x = x0 + kx * g.dilation_width;
        const bool inside = y >= 0 && y < g.input_height && x >= 0 && x < g.input_width;
        values[t] = inside ? image[static_cast<std::ptrdiff_t>(y) * g.input_width + x] : zero_point;
      }
    }
    values[taps] = values[taps - 1];
    for (int p = 0; p < pairs; ++p) row_pairs[p] = Pair(values[2 * p], values[2 * p + 1]);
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
                      const int32_t* pair_weights, const int32_t* bias, const int32_t* row_pairs,
                      int first, uint8_t* output_row) {
  const float low = static_cast<float>(q.output_activation_min - q.output_zero_point);
  const float high = static_cast<float>(q.output_activation_max - q.output_zero_point);
  for (int ox = 0; ox < g.output_width; ++ox) {
    const int32_t* pixel = row_pairs + static_cast<size_t>(ox) * pairs;
    uint8_t* out = output_row + static_cast<size_t>(ox) * g.output_depth;
    for (int c = first; c < g.output_depth; ++c) {
      const int32_t* w = pair_weights + static_cast<size_t>(c) * pairs;
      int32_t acc = bias[c];
      for (int p = 0; p < pairs; ++p) {
        acc += int32_t{static_cast<uint16_t>(pixel[p])} * static_cast<int16_t>(w[p]) +
               int32_t{static_cast<uint16_t>(pixel[p] >> 16)} * static_cast<int16_t>(w[p] >> 16);
      }
      out[c] = Requantize(acc, q.scale, low, high, q.output_zero_point);
    }
  }
}

// The same arithmetic eight channels at a time: one multiply-add per pair of
// taps (the taps are bytes, the weights within +-255, so the products and
// their sum fit in int32), the same single float product and clamp, and a
// conversion that rounds to nearest even as nearbyint does in the default
// mode. Each block runs along the row with its weights in registers
// (`kFixedPairs` of them; 0 when the count is known only at run time).
template <int kFixedPairs>
__attribute__((target("avx2"))) void BlocksAvx2(const reference::ConvGeometry& g,
                                                const DirectQuantization& q, int pairs,
                                                const int32_t* block_weights, const int32_t* bias,
                                                const int32_t* row_pairs, uint8_t* output_row) {
  if (kFixedPairs > 0) pairs = kFixedPairs;
  const __m256 scale = _mm256_set1_ps(q.scale);
  const __m256 low =
      _mm256_set1_ps(static_cast<float>(q.output_activation_min - q.output_zero_point));
  const __m256 high =
      _mm256_set1_ps(static_cast<float>(q.output_activation_max - q.output_zero_point));
  const __m256i zero_point = _mm256_set1_epi32(q.output_zero_point);
  const size_t depth = static_cast<size_t>(g.output_depth);
  for (int block = 0; block < g.output_depth / kBlock; ++block) {
    __m256i w[kFixedPairs > 0 ? kFixedPairs : kMaxPairs];
    for (int p = 0; p < pairs; ++p) {
      w[p] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
          block_weights + (static_cast<size_t>(block) * pairs + p) * kBlock));
    }
    const __m256i block_bias =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + block * kBlock));
    uint8_t* out = output_row + block * kBlock;
    const int32_t* pixel = row_pairs;
    for (int ox = 0; ox < g.output_width; ++ox, out += depth, pixel += pairs) {
      __m256i acc = block_bias;
      for (int p = 0; p < pairs; ++p) {
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_set1_epi32(pixel[p]), w[p]));
      }
      __m256 scaled = _mm256_mul_ps(_mm256_cvtepi32_ps(acc), scale);
      scaled = _mm256_min_ps(_mm256_max_ps(scaled, low), high);
      const __m256i rounded = _mm256_add_epi32(_mm256_cvtps_epi32(scaled), zero_point);
      const __m128i words =
          _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    }
  }
}

}  // namespace

bool SingleChannelConvUint8::Prepare(const reference::ConvGeometry& g, const DirectQuantization& q,
                                     const uint8_t* filter, const int32_t* bias) {
  valid_ = false;
  const int taps = g.filter_height * g.filter_width;
  if (g.input_depth != 1 || g.depth_multiplier != 1 || g.output_depth < 1 || taps < 1 ||
      taps > kMaxTaps || !(std::isfinite(q.scale) && q.scale > 0) || filter == nullptr) {
    return false;
  }
  const PackedWeights key{filter,          bias,          q, g.input_depth, g.output_depth,
                          g.filter_height, g.filter_width};
  if (key == packed_) {
    valid_ = true;
    return true;
  }
  packed_ = {};
  q_ = q;
  taps_ = taps;
  const int depth = g.output_depth;
  const int pairs = (taps + 1) / 2;
  bias_.assign(depth, 0);
  pair_weights_.assign(static_cast<size_t>(depth) * pairs, 0);
  for (int c = 0; c < depth; ++c) {
    const uint8_t* w = filter + static_cast<size_t>(c) * taps;
    int32_t sum = 0;
    int32_t centred[kMaxTaps + 1] = {};
    for (int t = 0; t < taps; ++t) {
      centred[t] = w[t] - q.filter_zero_point;
      sum += centred[t];
    }
    bias_[c] = (bias != nullptr ? bias[c] : 0) - q.input_zero_point * sum;
    for (int p = 0; p < pairs; ++p) {
      pair_weights_[static_cast<size_t>(c) * pairs + p] = Pair(centred[2 * p], centred[2 * p + 1]);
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
  packed_ = key;
  valid_ = true;
  return true;
}

void SingleChannelConvUint8::Run(const reference::ConvGeometry& g, const uint8_t* input,
                                 uint8_t* output) const {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const int pairs = (taps_ + 1) / 2;
  const PairOffsets offsets = MakePairOffsets(g, taps_);
  std::vector<int32_t> row_pairs(static_cast<size_t>(g.output_width) * pairs);
  const int vector_channels = avx2 ? g.output_depth / kBlock * kBlock : 0;
  const size_t image_size = static_cast<size_t>(g.input_height) * g.input_width;
  const size_t output_row_size = static_cast<size_t>(g.output_width) * g.output_depth;
  for (int b = 0; b < g.batches; ++b) {
    const uint8_t* image = input + b * image_size;
    for (int oy = 0; oy < g.output_height; ++oy) {
      RowPairs(g, image, oy, q_.input_zero_point, offsets, taps_, row_pairs.data());
      uint8_t* output_row =
          output + (static_cast<size_t>(b) * g.output_height + oy) * output_row_size;
      if (vector_channels > 0 && pairs == 5) {
        BlocksAvx2<5>(g, q_, pairs, block_weights_.data(), bias_.data(), row_pairs.data(),
                      output_row);
      } else if (vector_channels > 0) {
        BlocksAvx2<0>(g, q_, pairs, block_weights_.data(), bias_.data(), row_pairs.data(),
                      output_row);
      }
      ChannelsPortable(g, q_, pairs, pair_weights_.data(), bias_.data(), row_pairs.data(),
                       vector_channels, output_row);
    }
  }
}

}  // namespace tflite::optimized
