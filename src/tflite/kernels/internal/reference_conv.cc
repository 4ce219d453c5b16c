/*
 * Computes ordinary and depthwise convolutions in uint8, per-channel int8 and float as plain
 * loops. The public functions hand ForEachOutput two callables: one adds a filter tap's products
 * to the accumulator, the other turns the finished accumulator into an output element.
 * ForEachOutput handles geometry, padding and bias, while the callables know the filter layout and
 * the arithmetic. The quantised variants sum in 64 bits and requantise with a fixed-point
 * multiplier; the float ones just clamp the sum. Nothing is kept between calls.
 */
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
  // The result is widened to 64 bits so that adding the zero point cannot wrap: 2^31 - 1 plus 128
  // no longer fits in int32.
  int64_t out = MultiplyByQuantizedMultiplier(acc32, p.output_multiplier,
                                              p.output_shift);
  out += p.output_zero_point;
  // The bounds are in output units, so this clamp has to follow the zero point. They must also lie
  // within 0 to 255, or the cast below would wrap.
  out = std::clamp<int64_t>(out, p.output_activation_min,
                            p.output_activation_max);
  return static_cast<uint8_t>(out);
}

// Follows the same steps as Requantize, but takes the multiplier and shift at index `channel`. The
// activation bounds must lie within -128 to 127 for the final cast to keep the value.
int8_t RequantizeChannel(int64_t acc, int channel,
                         const PerChannelConvParams& p) {
  const auto acc32 = static_cast<int32_t>(std::clamp<int64_t>(
      acc, std::numeric_limits<int32_t>::min(),
      std::numeric_limits<int32_t>::max()));
  int64_t out = MultiplyByQuantizedMultiplier(
      acc32, p.output_multiplier[channel], p.output_shift[channel]);
  out += p.output_zero_point;
  out = std::clamp<int64_t>(out, p.output_activation_min,
                            p.output_activation_max);
  return static_cast<int8_t>(out);
}

// Coordinates are 64-bit so that extreme strides and dilations cannot
// overflow before the bounds checks.
size_t InputOffset(const ConvGeometry& g, int b, int64_t y, int64_t x) {
  // Batch 1, row 2, column 3 of a 4x5x2 input gives ((1 * 4 + 2) * 5 + 3) * 2 = 66. Both
  // coordinates must already be bounds-checked, as a negative one would turn into a huge unsigned
  // offset.
  return ((static_cast<size_t>(b) * g.input_height + y) * g.input_width + x) *
         g.input_depth;
}

// Walks every output element in order. For each, `tap(acc, oc, input, tap)`
// runs once per filter tap that falls inside the input (`input` is the
// offset of that input pixel's first channel, `tap` the tap's index in the
// filter window), channel oc's bias is added when there is one, and
// `finish(acc, oc)` makes the element; taps in the padding add nothing.
template <typename Acc, typename Bias, typename Out, typename Tap, typename Finish>
void ForEachOutput(const ConvGeometry& g, const Bias* bias, Out* output, Tap tap,
                   Finish finish) {
  for (int b = 0; b < g.batches; ++b) {
    for (int oy = 0; oy < g.output_height; ++oy) {
      for (int ox = 0; ox < g.output_width; ++ox) {
        // The window's top-left corner may lie outside the input: with stride 2 and pad_top 1,
        // output row 0 starts at input row -1 and output row 1 at input row 1.
        const int64_t y0 = int64_t{oy} * g.stride_height - g.pad_top;
        const int64_t x0 = int64_t{ox} * g.stride_width - g.pad_left;
        // Channels must stay the innermost output loop, because the output pointer simply advances
        // and so relies on NHWC order.
        for (int oc = 0; oc < g.output_depth; ++oc) {
          Acc acc{};
          for (int ky = 0; ky < g.filter_height; ++ky) {
            const int64_t y = y0 + int64_t{ky} * g.dilation_height;
            // For the quantised kernels, skipping a tap equals reading the input zero point there,
            // since the difference would be 0.
            if (y < 0 || y >= g.input_height) continue;
            for (int kx = 0; kx < g.filter_width; ++kx) {
              const int64_t x = x0 + int64_t{kx} * g.dilation_width;
              if (x < 0 || x >= g.input_width) continue;
              tap(acc, oc, InputOffset(g, b, y, x),
                  static_cast<size_t>(ky) * g.filter_width + kx);
            }
          }
          // The bias joins the raw sum, so it must be in the accumulator's scale. In float, adding
          // it last also fixes the rounding order.
          if (bias != nullptr) acc += bias[oc];
          *output++ = finish(acc, oc);
        }
      }
    }
  }
}

// The quantised convolution over element type T; `requantize(acc, oc)` turns
// channel oc's 64-bit accumulator into an output element.
template <typename T, typename Requantizer>
void ConvQuantized(const ConvGeometry& g, int32_t input_zero_point,
                   int32_t filter_zero_point, const T* input, const T* filter,
                   const int32_t* bias, T* output, Requantizer requantize) {
  // Each output channel has its own complete filter. A 3x3 filter over 2 input channels takes 18
  // elements, so channel 2, tap 4 starts at 2 * 18 + 4 * 2 = 44.
  const size_t filter_stride =
      static_cast<size_t>(g.filter_height) * g.filter_width * g.input_depth;
  ForEachOutput<int64_t>(
      g, bias, output,
      [&](int64_t& acc, int oc, size_t in_offset, size_t tap) {
        const T* in = input + in_offset;
        const T* w = filter + oc * filter_stride + tap * g.input_depth;
        int32_t sum = 0;
        for (int ic = 0; ic < g.input_depth; ++ic) {
          // The bound below needs zero points within T's range, which keeps both differences
          // within +-255 and a product within 65025.
          sum += (in[ic] - input_zero_point) * (w[ic] - filter_zero_point);
          // Flushed often enough that the int32 partial sum can never
          // overflow (65025 x 32768 < 2^31).
          if ((ic & 32767) == 32767) {
            acc += sum;
            sum = 0;
          }
        }
        // Adds what is left since the last flush: for 40000 input channels, the final 7232
        // products.
        acc += sum;
      },
      requantize);
}

// Each output channel reads a single input channel, so a tap gives one product, which goes
// straight into the 64-bit accumulator.
template <typename T, typename Requantizer>
void DepthwiseConvQuantized(const ConvGeometry& g, int32_t input_zero_point,
                            int32_t filter_zero_point, const T* input,
                            const T* filter, const int32_t* bias, T* output,
                            Requantizer requantize) {
  ForEachOutput<int64_t>(
      g, bias, output,
      [&](int64_t& acc, int oc, size_t in_offset, size_t tap) {
        // With a depth_multiplier of 2, output channels 4 and 5 both read input channel 2. The
        // multiplier must not be 0.
        const int in = input[in_offset + oc / g.depth_multiplier];
        // Channels are innermost in this layout, unlike in ConvQuantized: tap 4, channel 5 of 6 is
        // element 29.
        const int w = filter[tap * g.output_depth + oc];
        acc += (in - input_zero_point) * (w - filter_zero_point);
      },
      requantize);
}

}  // namespace

void ConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
               const uint8_t* input, const uint8_t* filter, const int32_t* bias,
               uint8_t* output) {
  ConvQuantized(g, p.input_zero_point, p.filter_zero_point, input, filter, bias,
                output, [&p](int64_t acc, int) { return Requantize(acc, p); });
}

void ConvInt8PerChannel(const ConvGeometry& g, const PerChannelConvParams& p,
                        const int8_t* input, const int8_t* filter,
                        const int32_t* bias, int8_t* output) {
  // The 0 is the filter zero point: symmetric weights enter the products unchanged.
  ConvQuantized(g, p.input_zero_point, 0, input, filter, bias, output,
                [&p](int64_t acc, int oc) { return RequantizeChannel(acc, oc, p); });
}

// activation_min must not exceed activation_max, as std::clamp requires.
void ConvFloat(const ConvGeometry& g, float activation_min,
               float activation_max, const float* input, const float* filter,
               const float* bias, float* output) {
  const size_t filter_stride =
      static_cast<size_t>(g.filter_height) * g.filter_width * g.input_depth;
  ForEachOutput<float>(
      g, bias, output,
      [&](float& acc, int oc, size_t in_offset, size_t tap) {
        const float* in = input + in_offset;
        const float* w = filter + oc * filter_stride + tap * g.input_depth;
        for (int ic = 0; ic < g.input_depth; ++ic) acc += in[ic] * w[ic];
      },
      [&](float acc, int) { return std::clamp(acc, activation_min, activation_max); });
}

void DepthwiseConvUint8(const ConvGeometry& g, const QuantizedConvParams& p,
                        const uint8_t* input, const uint8_t* filter,
                        const int32_t* bias, uint8_t* output) {
  DepthwiseConvQuantized(g, p.input_zero_point, p.filter_zero_point, input,
                         filter, bias, output,
                         [&p](int64_t acc, int) { return Requantize(acc, p); });
}

void DepthwiseConvInt8PerChannel(const ConvGeometry& g,
                                 const PerChannelConvParams& p,
                                 const int8_t* input, const int8_t* filter,
                                 const int32_t* bias, int8_t* output) {
  DepthwiseConvQuantized(
      g, p.input_zero_point, 0, input, filter, bias, output,
      [&p](int64_t acc, int oc) { return RequantizeChannel(acc, oc, p); });
}

void DepthwiseConvFloat(const ConvGeometry& g, float activation_min,
                        float activation_max, const float* input,
                        const float* filter, const float* bias, float* output) {
  // No channel loop is needed here; float rounding follows the order in which ForEachOutput visits
  // the taps.
  ForEachOutput<float>(
      g, bias, output,
      [&](float& acc, int oc, size_t in_offset, size_t tap) {
        acc += input[in_offset + oc / g.depth_multiplier] *
               filter[tap * g.output_depth + oc];
      },
      [&](float acc, int) { return std::clamp(acc, activation_min, activation_max); });
}

}  // namespace tflite::reference
