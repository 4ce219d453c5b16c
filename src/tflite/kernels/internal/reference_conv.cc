#include "tflite/kernels/internal/reference_conv.h"

#include <algorithm>
#include <limits>

#include "tflite/kernels/internal/quantization_util.h"

namespace tflite::reference {
namespace {

// The accumulator is kept in 64 bits and clamped to int32 before
// requantisation, so even huge kernels cannot overflow.
uint8_t Requantize(int64_t acc, const QuantizedConvParams& p) {
  const auto acc32 = static_cast<int32_t>(std::clamp<int64_t>(
      acc, std::numeric_limits<int32_t>::min(),
      std::numeric_limits<int32_t>::max()));
  int64_t out = MultiplyByQuantizedMultiplier(acc32, p.output_multiplier,
                                              p.output_shift);
  out += p.output_zero_point;
  out = std::clamp<int64_t>(out, p.output_activation_min,
                            p.output_activation_max);
  return static_cast<uint8_t>(out);
}

// Coordinates are 64-bit so that extreme strides and dilations cannot
// overflow before the bounds checks.
size_t InputOffset(const ConvGeometry& g, int b, int64_t y, int64_t x) {
  return ((static_cast<size_t>(b) * g.input_height + y) * g.input_width + x) *
         g.input_depth;
}

}  // namespace

void ConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
               const uint8_t* input, const uint8_t* filter, const int32_t* bias,
               uint8_t* output) {
  const size_t filter_stride =
      static_cast<size_t>(g.filter_height) * g.filter_width * g.input_depth;
  uint8_t* out = output;
  for (int b = 0; b < g.batches; ++b) {
    for (int oy = 0; oy < g.output_height; ++oy) {
      for (int ox = 0; ox < g.output_width; ++ox) {
        const int64_t y0 = int64_t{oy} * g.stride_height - g.pad_top;
        const int64_t x0 = int64_t{ox} * g.stride_width - g.pad_left;
        for (int oc = 0; oc < g.output_depth; ++oc) {
          const uint8_t* f = filter + oc * filter_stride;
          int64_t acc = 0;
          for (int ky = 0; ky < g.filter_height; ++ky) {
            const int64_t y = y0 + int64_t{ky} * g.dilation_height;
            if (y < 0 || y >= g.input_height) continue;
            for (int kx = 0; kx < g.filter_width; ++kx) {
              const int64_t x = x0 + int64_t{kx} * g.dilation_width;
              if (x < 0 || x >= g.input_width) continue;
              const uint8_t* in = input + InputOffset(g, b, y, x);
              const uint8_t* w =
                  f + (static_cast<size_t>(ky) * g.filter_width + kx) *
                          g.input_depth;
              int32_t sum = 0;
              for (int ic = 0; ic < g.input_depth; ++ic) {
                sum += (in[ic] - p.input_zero_point) *
                       (w[ic] - p.filter_zero_point);
                // Flushed often enough that the int32 partial sum can never
                // overflow (65025 x 32768 < 2^31).
                if ((ic & 32767) == 32767) {
                  acc += sum;
                  sum = 0;
                }
              }
              acc += sum;
            }
          }
          if (bias != nullptr) acc += bias[oc];
          *out++ = Requantize(acc, p);
        }
      }
    }
  }
}

void ConvFloat(const ConvGeometry& g, float activation_min,
               float activation_max, const float* input, const float* filter,
               const float* bias, float* output) {
  const size_t filter_stride =
      static_cast<size_t>(g.filter_height) * g.filter_width * g.input_depth;
  float* out = output;
  for (int b = 0; b < g.batches; ++b) {
    for (int oy = 0; oy < g.output_height; ++oy) {
      for (int ox = 0; ox < g.output_width; ++ox) {
        const int64_t y0 = int64_t{oy} * g.stride_height - g.pad_top;
        const int64_t x0 = int64_t{ox} * g.stride_width - g.pad_left;
        for (int oc = 0; oc < g.output_depth; ++oc) {
          const float* f = filter + oc * filter_stride;
          float acc = 0.0f;
          for (int ky = 0; ky < g.filter_height; ++ky) {
            const int64_t y = y0 + int64_t{ky} * g.dilation_height;
            if (y < 0 || y >= g.input_height) continue;
            for (int kx = 0; kx < g.filter_width; ++kx) {
              const int64_t x = x0 + int64_t{kx} * g.dilation_width;
              if (x < 0 || x >= g.input_width) continue;
              const float* in = input + InputOffset(g, b, y, x);
              const float* w =
                  f + (static_cast<size_t>(ky) * g.filter_width + kx) *
                          g.input_depth;
              for (int ic = 0; ic < g.input_depth; ++ic) acc += in[ic] * w[ic];
            }
          }
          if (bias != nullptr) acc += bias[oc];
          *out++ = std::clamp(acc, activation_min, activation_max);
        }
      }
    }
  }
}

void DepthwiseConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
                        const uint8_t* input, const uint8_t* filter,
                        const int32_t* bias, uint8_t* output) {
  uint8_t* out = output;
  for (int b = 0; b < g.batches; ++b) {
    for (int oy = 0; oy < g.output_height; ++oy) {
      for (int ox = 0; ox < g.output_width; ++ox) {
        const int64_t y0 = int64_t{oy} * g.stride_height - g.pad_top;
        const int64_t x0 = int64_t{ox} * g.stride_width - g.pad_left;
        for (int oc = 0; oc < g.output_depth; ++oc) {
          const int ic = oc / g.depth_multiplier;
          int64_t acc = 0;
          for (int ky = 0; ky < g.filter_height; ++ky) {
            const int64_t y = y0 + int64_t{ky} * g.dilation_height;
            if (y < 0 || y >= g.input_height) continue;
            for (int kx = 0; kx < g.filter_width; ++kx) {
              const int64_t x = x0 + int64_t{kx} * g.dilation_width;
              if (x < 0 || x >= g.input_width) continue;
              const int in = input[InputOffset(g, b, y, x) + ic];
              const int w =
                  filter[(static_cast<size_t>(ky) * g.filter_width + kx) *
                             g.output_depth +
                         oc];
              acc += (in - p.input_zero_point) * (w - p.filter_zero_point);
            }
          }
          if (bias != nullptr) acc += bias[oc];
          *out++ = Requantize(acc, p);
        }
      }
    }
  }
}

void DepthwiseConvFloat(const ConvGeometry& g, float activation_min,
                        float activation_max, const float* input,
                        const float* filter, const float* bias, float* output) {
  float* out = output;
  for (int b = 0; b < g.batches; ++b) {
    for (int oy = 0; oy < g.output_height; ++oy) {
      for (int ox = 0; ox < g.output_width; ++ox) {
        const int64_t y0 = int64_t{oy} * g.stride_height - g.pad_top;
        const int64_t x0 = int64_t{ox} * g.stride_width - g.pad_left;
        for (int oc = 0; oc < g.output_depth; ++oc) {
          const int ic = oc / g.depth_multiplier;
          float acc = 0.0f;
          for (int ky = 0; ky < g.filter_height; ++ky) {
            const int64_t y = y0 + int64_t{ky} * g.dilation_height;
            if (y < 0 || y >= g.input_height) continue;
            for (int kx = 0; kx < g.filter_width; ++kx) {
              const int64_t x = x0 + int64_t{kx} * g.dilation_width;
              if (x < 0 || x >= g.input_width) continue;
              acc += input[InputOffset(g, b, y, x) + ic] *
                     filter[(static_cast<size_t>(ky) * g.filter_width + kx) *
                                g.output_depth +
                            oc];
            }
          }
          if (bias != nullptr) acc += bias[oc];
          *out++ = std::clamp(acc, activation_min, activation_max);
        }
      }
    }
  }
}

}  // namespace tflite::reference
