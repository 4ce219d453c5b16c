// What the directly computed uint8 convolutions (single_channel_conv.h,
// depthwise_conv.h, multi_channel_conv.h) share: the quantisation they
// requantise with (one scale for the node, or one per output channel), and
// the state kept between preparations: whether the
// kernel is set, and what its packed weights were made from, so that a new
// input size (which prepares every node again) does not pack the same
// weights again.
#ifndef TFLITE_KERNELS_INTERNAL_DIRECT_CONV_H_
#define TFLITE_KERNELS_INTERNAL_DIRECT_CONV_H_

#include <cmath>
#include <cstdint>

#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized {

// The requantisation is the library's single-precision one: the exact int32
// accumulator times `scale` in float, clamped to the activation range less
// the output zero point, rounded to nearest even, plus the output zero
// point. So the kernels' bytes equal the library operator's, which the
// detector's results depend on.
struct DirectQuantization {
  int32_t input_zero_point;
  int32_t filter_zero_point;
  int32_t output_zero_point;
  // input scale x filter scale / output scale, in single precision, as the
  // library computes it.
  float scale;
  int32_t output_activation_min;
  int32_t output_activation_max;
  // When set, output channel c requantises with channel_scales[c] in place
  // of `scale` (weights with a scale per output channel); the array must
  // outlive the kernel's preparation.
  const float* channel_scales = nullptr;
  bool operator==(const DirectQuantization&) const = default;

  float ChannelScale(int channel) const {
    return channel_scales != nullptr ? channel_scales[channel] : scale;
  }

  // The range the scaled accumulator is clamped to: the activation range
  // less the output zero point, which is added after rounding.
  float clamp_low() const { return static_cast<float>(output_activation_min - output_zero_point); }
  float clamp_high() const { return static_cast<float>(output_activation_max - output_zero_point); }
};

// Two taps' values (weights within +-255, or input bytes) as the 16-bit
// halves of one int32, the first in the low half: an operand of a 16-bit
// multiply-add.
inline int32_t PairOfTaps(int32_t first, int32_t second) {
  return static_cast<int32_t>(static_cast<uint16_t>(first) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

// bias - input zero point x the sum of a channel's centred weights: the
// value the kernels' accumulators start from. False when it leaves int32,
// which only hostile model data makes it do; the kernel then declines the
// node.
inline bool FoldBias(const int32_t* bias, int channel, int32_t input_zero_point,
                     int64_t weight_sum, int32_t* folded) {
  const int64_t value =
      (bias != nullptr ? int64_t{bias[channel]} : 0) - int64_t{input_zero_point} * weight_sum;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *folded = static_cast<int32_t>(value);
  return true;
}

struct PackedWeights {
  const uint8_t* filter = nullptr;
  const int32_t* bias = nullptr;
  DirectQuantization quantization{};
  int input_depth = 0;
  int output_depth = 0;
  int filter_height = 0;
  int filter_width = 0;
  bool operator==(const PackedWeights&) const = default;
};

// The base of each direct kernel: Prepare starts with Reset, refuses what
// the kernel does not compute, and then either finds the weights packed
// already (AlreadyPacked) or packs them and says so (Packed).
class DirectConvKernel {
 public:
  bool valid() const { return valid_; }
  void Reset() { valid_ = false; }

 protected:
  // Scales the requantisation can use, for each of `output_depth`
  // channels, and weights to pack.
  static bool Packable(const DirectQuantization& q, int output_depth, const uint8_t* filter) {
    if (filter == nullptr) return false;
    for (int c = 0; c < output_depth; ++c) {
      const float scale = q.ChannelScale(c);
      if (!std::isfinite(scale) || scale <= 0) return false;
    }
    return true;
  }

  static PackedWeights Key(const reference::ConvGeometry& g, const DirectQuantization& q,
                           const uint8_t* filter, const int32_t* bias) {
    return {filter, bias, q, g.input_depth, g.output_depth, g.filter_height, g.filter_width};
  }

  // True, and the kernel set again, when the weights packed last were made
  // from `key`; otherwise the old record is dropped, so that a packing left
  // half done is never taken for a finished one.
  bool AlreadyPacked(const PackedWeights& key) {
    if (key == packed_) {
      valid_ = true;
      return true;
    }
    packed_ = {};
    return false;
  }

  void Packed(const PackedWeights& key) {
    packed_ = key;
    valid_ = true;
  }

  // The quantisation the weights were packed for, which Run requantises
  // with.
  const DirectQuantization& quantization() const { return packed_.quantization; }

 private:
  bool valid_ = false;
  PackedWeights packed_;
};

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_DIRECT_CONV_H_
