// Portable convolution kernels, NHWC. The uint8 and int8 ones follow the fixed-point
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

// int8 tensors with symmetric int8 weights (zero point 0) and one
// requantisation multiplier per output channel.
struct PerChannelConvParams {
  int32_t input_zero_point;
  int32_t output_zero_point;
  const int32_t* output_multiplier;  // [output_depth]
  const int* output_shift;           // [output_depth]
  int32_t output_activation_min;
  int32_t output_activation_max;
};

// filter: [output_depth][filter_h][filter_w][input_depth]; bias may be null.
void ConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
               const uint8_t* input, const uint8_t* filter, const int32_t* bias,
               uint8_t* output);
void ConvInt8PerChannel(const ConvGeometry& g, const PerChannelConvParams& p,
                        const int8_t* input, const int8_t* filter,
                        const int32_t* bias, int8_t* output);
void ConvFloat(const ConvGeometry& g, float activation_min,
               float activation_max, const float* input, const float* filter,
               const float* bias, float* output);

// filter: [1][filter_h][filter_w][output_depth].
void DepthwiseConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
                        const uint8_t* input, const uint8_t* filter,
                        const int32_t* bias, uint8_t* output);
void DepthwiseConvInt8PerChannel(const ConvGeometry& g,
                                 const PerChannelConvParams& p,
                                 const int8_t* input, const int8_t* filter,
                                 const int32_t* bias, int8_t* output);
void DepthwiseConvFloat(const ConvGeometry& g, float activation_min,
                        float activation_max, const float* input,
                        const float* filter, const float* bias, float* output);

}  // namespace tflite::reference

#endif  // TFLITE_KERNELS_INTERNAL_REFERENCE_CONV_H_
