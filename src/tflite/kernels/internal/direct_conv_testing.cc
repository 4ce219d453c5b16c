/*
 * Turns one description of a convolution into the two forms a test compares: the geometry and
 * quantisation a direct kernel prepares with, and the XNNPACK operator whose bytes are expected.
 * The random functions choose quantisation and windows, and RandomLibraryCase fills tensors sized
 * by LibraryConv and runs the operator on them. The random functions advance the caller's
 * generator, so the order of calls decides which cases a seed yields.
 */
#include "tflite/kernels/internal/direct_conv_testing.h"

#include <xnnpack.h>

#include <algorithm>

#include "tflite/kernels/xnnpack_op.h"

namespace tflite::optimized::testing {

LibraryQuantization RandomQuantization(std::mt19937& random, float filter_scale_step,
                                       float output_scale_step) {
  // Both ends are inclusive, and the generator is captured by reference so that each draw advances
  // the caller's.
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // Drawn one by one in this order, so that a seed gives the same cases.
  LibraryQuantization q{};
  q.input_zero_point = static_cast<uint8_t>(uniform(0, 255));
  q.filter_zero_point = static_cast<uint8_t>(uniform(0, 255));
  q.output_zero_point = static_cast<uint8_t>(uniform(0, 255));
  q.input_scale = 0.02f;
  // The multiplier starts at 1, so with positive steps neither scale is zero and Direct can divide
  // by the output scale.
  q.filter_scale = filter_scale_step * static_cast<float>(uniform(1, 8));
  q.output_scale = output_scale_step * static_cast<float>(uniform(1, 8));
  // The minimum is at most 20 and the maximum at least 235, so the range is never empty. The
  // output zero point may still lie outside it: zero point 5 with minimum 20 makes clamp_low() 15,
  // above zero.
  q.activation_min = static_cast<uint8_t>(uniform(0, 20));
  q.activation_max = static_cast<uint8_t>(uniform(235, 255));
  return q;
}

ConvWindow RandomWindow(std::mt19937& random) {
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  // Drawn one by one in this order, so that a seed gives the same cases.
  ConvWindow w;
  w.filter_height = uniform(1, 5);
  w.filter_width = uniform(1, 5);
  w.stride = uniform(1, 3);
  // Five taps at dilation 2 span (5 - 1) * 2 + 1 = 9 pixels, so an input of 9 or more a side fits
  // every window drawn here, even unpadded.
  w.dilation = uniform(1, 2);
  w.pad_top = uniform(0, 2);
  w.pad_left = uniform(0, 2);
  w.pad_bottom = uniform(0, 2);
  w.pad_right = uniform(0, 2);
  return w;
}

reference::ConvGeometry LibraryConv::Geometry() const {
  const ConvShape& s = shape;
  const ConvWindow& w = s.window;
  reference::ConvGeometry g{};
  g.batches = s.batches;
  g.input_height = s.input_height;
  g.input_width = s.input_width;
  g.input_depth = s.input_depth;
  g.output_depth = s.output_depth;
  g.filter_height = w.filter_height;
  g.filter_width = w.filter_width;
  g.stride_height = g.stride_width = w.stride;
  g.dilation_height = g.dilation_width = w.dilation;
  g.pad_top = w.pad_top;
  g.pad_left = w.pad_left;
  g.depth_multiplier = 1;
  // Bottom and right padding have no field set here and count only through the output size. The
  // division drops a last partial step: 8 rows, no padding, span 3 and stride 2 give 5 / 2 + 1 =
  // 3. The padded input must be at least as large as the span.
  g.output_height = (s.input_height + w.pad_top + w.pad_bottom - w.span_height()) / w.stride + 1;
  g.output_width = (s.input_width + w.pad_left + w.pad_right - w.span_width()) / w.stride + 1;
  return g;
}

// Multiplies before dividing, in float, since another order could round differently and change
// output bytes. channel_scales stays null, so every channel uses the one scale.
DirectQuantization LibraryConv::Direct() const {
  const LibraryQuantization& q = quantization;
  return {q.input_zero_point,  q.filter_zero_point,
          q.output_zero_point, q.input_scale * q.filter_scale / q.output_scale,
          q.activation_min,    q.activation_max};
}

// The cast comes first so that the whole product is formed in size_t, not int.
size_t LibraryConv::InputSize() const {
  return static_cast<size_t>(shape.batches) * shape.input_height * shape.input_width *
         shape.input_depth;
}

size_t LibraryConv::FilterSize() const {
  // A depthwise filter is [1][h][w][depth]; the others [out][h][w][in].
  return static_cast<size_t>(shape.depthwise ? 1 : shape.output_depth) *
         shape.window.filter_height * shape.window.filter_width * shape.input_depth;
}

size_t LibraryConv::OutputSize() const {
  const reference::ConvGeometry g = Geometry();
  return static_cast<size_t>(g.batches) * g.output_height * g.output_width * g.output_depth;
}

std::vector<uint8_t> LibraryOutput(const LibraryConv& conv, const std::vector<uint8_t>& input,
                                   const std::vector<uint8_t>& filter,
                                   const std::vector<int32_t>& bias) {
  const ConvShape& s = conv.shape;
  const ConvWindow& w = s.window;
  const LibraryQuantization& q = conv.quantization;
  // A depthwise convolution is one group of one channel per input channel.
  const int groups = s.depthwise ? s.input_depth : 1;
  xnn_operator_t op = nullptr;
  // Padding goes in as top, right, bottom, left, unlike ConvWindow's order. With 8 depthwise
  // channels there are 8 groups of 1 input and 1 output channel, which needs equal depths. EXPECT
  // is used because ASSERT cannot return from a non-void function.
  EXPECT_EQ(xnn_create_convolution2d_nhwc_qu8(
                w.pad_top, w.pad_right, w.pad_bottom, w.pad_left, w.filter_height, w.filter_width,
                w.stride, w.stride, w.dilation, w.dilation, groups, s.input_depth / groups,
                s.output_depth / groups, s.input_depth, s.output_depth, q.input_zero_point,
                q.input_scale, q.filter_zero_point, q.filter_scale, filter.data(), bias.data(),
                q.output_zero_point, q.output_scale, q.activation_min, q.activation_max,
                s.depthwise ? XNN_FLAG_DEPTHWISE_CONVOLUTION : 0, &op),
            xnn_status_success);
  XnnpackOp owner(op);
  // The library's kernels may read up to XNN_EXTRA_BYTES past the input.
  std::vector<uint8_t> padded_input(input.size() + XNN_EXTRA_BYTES);
  std::copy(input.begin(), input.end(), padded_input.begin());
  std::vector<uint8_t> output(conv.OutputSize());
  // Setup records the buffer pointers and the run uses them, so neither vector may be resized or
  // freed in between. The null thread pool keeps the work on the calling thread.
  EXPECT_EQ(xnn_setup_convolution2d_nhwc_qu8(op, s.batches, s.input_height, s.input_width,
                                             padded_input.data(), output.data(), nullptr),
            xnn_status_success);
  EXPECT_EQ(xnn_run_operator(op, nullptr), xnn_status_success);
  return output;
}

LibraryCase RandomLibraryCase(const LibraryConv& conv, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int32_t> bias_value(-20000, 20000);
  LibraryCase c;
  c.input.resize(conv.InputSize());
  for (uint8_t& v : c.input) v = static_cast<uint8_t>(byte(random));
  c.filter.resize(conv.FilterSize());
  // Weights cover the whole byte range, so with any zero point the centred ones reach both
  // extremes: byte 0 less zero point 255 is -255.
  for (uint8_t& v : c.filter) v = static_cast<uint8_t>(byte(random));
  c.bias.resize(conv.shape.output_depth);
  for (int32_t& v : c.bias) v = bias_value(random);
  // Must follow the three fills, as it computes from them; it draws nothing from the generator.
  c.expected = LibraryOutput(conv, c.input, c.filter, c.bias);
  return c;
}

}  // namespace tflite::optimized::testing
