// What the directly computed uint8 convolutions (single_channel_conv.h,
// depthwise_conv.h, pointwise_conv.h) share: the quantisation they
// requantise with, and the record of what their packed weights were made
// from, so that a new input size (which prepares every node again) does
// not pack the same weights again.
#ifndef TFLITE_KERNELS_INTERNAL_DIRECT_CONV_H_
#define TFLITE_KERNELS_INTERNAL_DIRECT_CONV_H_

#include <cstdint>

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
  bool operator==(const DirectQuantization&) const = default;
};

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

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_DIRECT_CONV_H_
