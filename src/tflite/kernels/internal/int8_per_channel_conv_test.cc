#include "tflite/kernels/internal/int8_per_channel_conv.h"

#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/kernels/internal/depthwise_conv.h"
#include "tflite/kernels/internal/multi_channel_conv.h"
#include "tflite/kernels/internal/reference_conv.h"
#include "tflite/kernels/internal/single_channel_conv.h"
#include "tflite/kernels/xnnpack_op.h"

namespace tflite::optimized {
namespace {

enum class Kind { kSingleChannel, kMultiChannel, kDepthwise };

struct Case {
  std::string name;
  Kind kind;
  int batches, height, width, input_depth, output_depth;
  int filter_height, filter_width;
  int stride_height, stride_width;
  int dilation_width;
  int pad_top, pad_left, pad_bottom, pad_right;
};

reference::ConvGeometry Geometry(const Case& c) {
  reference::ConvGeometry g{};
  g.batches = c.batches;
  g.input_height = c.height;
  g.input_width = c.width;
  g.input_depth = c.input_depth;
  g.output_depth = c.output_depth;
  g.filter_height = c.filter_height;
  g.filter_width = c.filter_width;
  g.stride_height = c.stride_height;
  g.stride_width = c.stride_width;
  g.dilation_height = 1;
  g.dilation_width = c.dilation_width;
  g.pad_top = c.pad_top;
  g.pad_left = c.pad_left;
  g.depth_multiplier = 1;
  g.output_height = (c.height + c.pad_top + c.pad_bottom - c.filter_height) / c.stride_height + 1;
  g.output_width =
      (c.width + c.pad_left + c.pad_right - ((c.filter_width - 1) * c.dilation_width + 1)) /
          c.stride_width +
      1;
  return g;
}

// Random int8 tensors and quantisation for a case: weight scales spread
// over a factor of 256 between channels (as after folding a normalisation),
// zero points anywhere in the int8 range and activation ranges that clamp.
struct Tensors {
  std::vector<int8_t> input, filter;
  std::vector<int32_t> bias;
  int8_t input_zero_point, output_zero_point, activation_min, activation_max;
  float input_scale, output_scale;
  std::vector<float> filter_scales;
};

Tensors RandomTensors(const Case& c, std::mt19937& random) {
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const reference::ConvGeometry g = Geometry(c);
  Tensors t;
  t.input.resize(static_cast<size_t>(g.batches) * g.input_height * g.input_width * g.input_depth);
  for (int8_t& v : t.input) v = static_cast<int8_t>(uniform(-128, 127));
  const size_t filter_size = static_cast<size_t>(c.kind == Kind::kDepthwise ? 1 : g.output_depth) *
                             g.filter_height * g.filter_width * g.input_depth;
  t.filter.resize(filter_size);
  // Symmetric weights: -127..127.
  for (int8_t& v : t.filter) v = static_cast<int8_t>(uniform(-127, 127));
  t.bias.resize(g.output_depth);
  for (int32_t& v : t.bias) v = uniform(-20000, 20000);
  t.input_zero_point = static_cast<int8_t>(uniform(-128, 127));
  t.output_zero_point = static_cast<int8_t>(uniform(-128, 127));
  t.activation_min = static_cast<int8_t>(uniform(-128, -100));
  t.activation_max = static_cast<int8_t>(uniform(100, 127));
  t.input_scale = 0.02f;
  t.output_scale = 0.05f * static_cast<float>(uniform(1, 8));
  t.filter_scales.resize(g.output_depth);
  for (float& s : t.filter_scales) {
    s = std::ldexp(0.001f * static_cast<float>(uniform(1, 9)), uniform(-4, 4));
  }
  return t;
}

// The library's per-channel operator's bytes for the case.
std::vector<int8_t> LibraryOutput(const Case& c, const Tensors& t) {
  const reference::ConvGeometry g = Geometry(c);
  const bool depthwise = c.kind == Kind::kDepthwise;
  const int groups = depthwise ? g.input_depth : 1;
  xnn_operator_t op = nullptr;
  EXPECT_EQ(xnn_create_convolution2d_nhwc_qc8(
                c.pad_top, c.pad_right, c.pad_bottom, c.pad_left, c.filter_height,
                c.filter_width, c.stride_height, c.stride_width, 1, c.dilation_width, groups,
                g.input_depth / groups, g.output_depth / groups, g.input_depth, g.output_depth,
                t.input_zero_point, t.input_scale, t.filter_scales.data(), t.filter.data(),
                t.bias.data(), t.output_zero_point, t.output_scale, t.activation_min,
                t.activation_max, depthwise ? XNN_FLAG_DEPTHWISE_CONVOLUTION : 0, &op),
            xnn_status_success);
  XnnpackOp owner(op);
  // The library's kernels may read up to XNN_EXTRA_BYTES past the input.
  std::vector<int8_t> padded_input(t.input.size() + XNN_EXTRA_BYTES);
  std::copy(t.input.begin(), t.input.end(), padded_input.begin());
  std::vector<int8_t> output(static_cast<size_t>(g.batches) * g.output_height * g.output_width *
                             g.output_depth);
  EXPECT_EQ(xnn_setup_convolution2d_nhwc_qc8(op, g.batches, g.input_height, g.input_width,
                                             padded_input.data(), output.data(), nullptr),
            xnn_status_success);
  EXPECT_EQ(xnn_run_operator(op, nullptr), xnn_status_success);
  return output;
}

// Prepares the kernel of `Kernel` for the case and expects it to write the
// library operator's bytes with each of `variants` passed on to its Run.
template <typename Kernel, typename... Variant>
void ExpectLibraryBytes(const Case& c, const Tensors& t, const std::vector<int8_t>& expected,
                        Variant... variants) {
  const reference::ConvGeometry g = Geometry(c);
  std::vector<float> scales(g.output_depth);
  for (int ch = 0; ch < g.output_depth; ++ch) {
    scales[ch] = t.input_scale * t.filter_scales[ch] / t.output_scale;
  }
  Int8PerChannelConv<Kernel> kernel;
  ASSERT_TRUE(kernel.Prepare(g,
                             {t.input_zero_point, t.output_zero_point, scales.data(),
                              t.activation_min, t.activation_max},
                             t.filter.data(), t.filter.size(), t.bias.data()));
  const auto run = [&](auto... variant) {
    std::vector<int8_t> output(expected.size());
    kernel.Run(g, t.input.data(), output.data(), variant...);
    EXPECT_EQ(output, expected);
  };
  if constexpr (sizeof...(Variant) == 0) {
    run();
  } else {
    (run(variants), ...);
  }
}

bool HasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}
bool HasVnni() { return HasAvx512() && __builtin_cpu_supports("avx512vnni"); }

// int8 convolutions with a scale per output channel on the uint8 direct
// kernels give the bytes of the library's per-channel operator: the 1-D
// feature extractor's layers (a one-channel input with a 4x4 filter at
// strides 4 and 2, 2x3 filters at stride 2 with padding on the right,
// dilated 1x5 depthwise filters over 96 and 128 channels, 1x1 layers),
// and beyond them padding on every side, batches, partial blocks of
// channels and depthwise depths of 16 and 32 (the half block and the
// two-pixel form). Every instruction set and form the processor runs.
TEST(Int8PerChannelConvTest, BytesEqualTheLibraryPerChannelOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  // clang-format off
  const Case cases[] = {
      {"first layer, 4x4 at strides 4 and 2", Kind::kSingleChannel, 1, 32, 704, 1, 16, 4, 4, 4, 2, 1, 0, 1, 0, 1},
      {"one channel, 3x3 padded all round, batches", Kind::kSingleChannel, 2, 9, 11, 1, 21, 3, 3, 1, 1, 1, 1, 1, 1, 1},
      {"2x3 stride 2, 16 to 32", Kind::kMultiChannel, 1, 8, 352, 16, 32, 2, 3, 2, 2, 1, 0, 0, 0, 1},
      {"2x3 stride 2, 64 to 96", Kind::kMultiChannel, 1, 2, 88, 64, 96, 2, 3, 2, 2, 1, 0, 0, 0, 1},
      {"1x1, 96 to 128", Kind::kMultiChannel, 1, 1, 44, 96, 128, 1, 1, 1, 1, 1, 0, 0, 0, 0},
      {"1x1, a partial block", Kind::kMultiChannel, 2, 3, 7, 128, 44, 1, 1, 1, 1, 1, 0, 0, 0, 0},
      {"3x3 padded, dilated", Kind::kMultiChannel, 1, 7, 9, 12, 40, 3, 3, 1, 1, 2, 1, 2, 1, 2},
      {"depthwise 1x5, 96 channels", Kind::kDepthwise, 1, 1, 44, 96, 96, 1, 5, 1, 1, 1, 0, 2, 0, 2},
      {"depthwise 1x5 dilation 8, 128 channels", Kind::kDepthwise, 1, 1, 44, 128, 128, 1, 5, 1, 1, 8, 0, 16, 0, 16},
      {"depthwise 3x3, 32 channels, padded", Kind::kDepthwise, 2, 6, 9, 32, 32, 3, 3, 1, 1, 1, 1, 1, 1, 1},
      {"depthwise 3x3 stride 2, 48 channels", Kind::kDepthwise, 1, 7, 8, 48, 48, 3, 3, 2, 2, 1, 1, 1, 1, 1},
  };
  // clang-format on
  std::mt19937 random(39);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tensors t = RandomTensors(c, random);
    const std::vector<int8_t> expected = LibraryOutput(c, t);
    switch (c.kind) {
      case Kind::kSingleChannel: {
        std::vector<ConvInstructionSet> sets = {ConvInstructionSet::kPortable};
        for (ConvInstructionSet set : {ConvInstructionSet::kAvx2, ConvInstructionSet::kAvx512,
                                       ConvInstructionSet::kAvx512Vnni}) {
          if (Supports(set)) sets.push_back(set);
        }
        for (ConvInstructionSet set : sets) {
          SCOPED_TRACE(static_cast<int>(set));
          ExpectLibraryBytes<SingleChannelConvUint8>(c, t, expected, set);
        }
        break;
      }
      case Kind::kMultiChannel:
        if (HasVnni()) ExpectLibraryBytes<MultiChannelConvUint8>(c, t, expected);
        break;
      case Kind::kDepthwise:
        if (!HasAvx512()) break;
        ExpectLibraryBytes<DepthwiseConvUint8>(c, t, expected, DepthwiseTaps::kPairs);
        if (HasVnni() && c.output_depth % 32 == 0) {
          ExpectLibraryBytes<DepthwiseConvUint8>(c, t, expected, DepthwiseTaps::kQuads);
        }
        break;
    }
  }
}

// A kernel refuses a channel scale it cannot requantise with, and is left
// unset.
TEST(Int8PerChannelConvTest, RefusesUnusableChannelScales) {
  const Case c{"1x1", Kind::kSingleChannel, 1, 2, 2, 1, 4, 1, 1, 1, 1, 1, 0, 0, 0, 0};
  const reference::ConvGeometry g = Geometry(c);
  const std::vector<int8_t> filter(4, 1);
  for (const float bad : {0.0f, -0.5f, NAN, INFINITY}) {
    SCOPED_TRACE(bad);
    const std::vector<float> scales = {0.1f, 0.2f, bad, 0.1f};
    Int8PerChannelConv<SingleChannelConvUint8> kernel;
    EXPECT_FALSE(kernel.Prepare(g, {0, 0, scales.data(), -128, 127}, filter.data(), filter.size(),
                                nullptr));
    EXPECT_FALSE(kernel.valid());
  }
}

}  // namespace
}  // namespace tflite::optimized
