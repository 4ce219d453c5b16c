// Portable convolution kernels, NHWC. The uint8 ones follow the fixed-point
// scheme of quantization_util.h exactly and are the arithmetic the fast
// kernels are measured against.
#ifndef TFLITE_KERNELS_INTERNAL_REFERENCE_CONV_H_
#define TFLITE_KERNELS_INTERNAL_REFERENCE_CONV_H_

#include <cstdint>

namespace tflite::reference {

struct ConvGeometry {
  int batches;
  int input_height, input_width, input_depth;
  int filter_height, filter_width;
  int output_height, output_width, output_depth;
  int stride_height, stride_width;
  int dilation_height, dilation_width;
  int pad_top, pad_left;
  // Depthwise only: output channel c * depth_multiplier + m reads channel c.
  int depth_multiplier;
};

struct QuantizedConvParams {
  int32_t input_zero_point;
  int32_t filter_zero_point;
  int32_t output_zero_point;
  int32_t output_multiplier;
  int output_shift;
  int32_t output_activation_min;
  int32_t output_activation_max;
};

// filter: [output_depth][filter_h][filter_w][input_depth]; bias may be null.
void ConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
               const uint8_t* input, const uint8_t* filter, const int32_t* bias,
               uint8_t* output);
void ConvFloat(const ConvGeometry& g, float activation_min,
               float activation_max, const float* input, const float* filter,
               const float* bias, float* output);

// filter: [1][filter_h][filter_w][output_depth].
void DepthwiseConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
                        const uint8_t* input, const uint8_t* filter,
                        const int32_t* bias, uint8_t* output);
void DepthwiseConvFloat(const ConvGeometry& g, float activation_min,
                        float activation_max, const float* input,
                        const float* filter, const float* bias, float* output);

}  // namespace tflite::reference

#endif  // TFLITE_KERNELS_INTERNAL_REFERENCE_CONV_H_
