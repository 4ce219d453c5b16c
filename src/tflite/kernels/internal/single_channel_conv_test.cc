#include "tflite/kernels/internal/single_channel_conv.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/kernels/internal/direct_conv_testing.h"
#include "tflite/kernels/internal/reference_conv.h"
#include "tflite/kernels/xnnpack_op.h"

namespace tflite::optimized {
namespace {

struct Case {
  std::string name;
  int input_height, input_width;
  testing::ConvWindow window;
  int output_depth;
  testing::LibraryQuantization quantization;
};

// Every instruction set this processor runs: each has code of its own
// (AVX2 sixteen channels as two vectors of eight, AVX-512 also gathering
// sixteen pixels' taps at once), and each must give the library's bytes.
std::vector<ConvInstructionSet> SupportedSets() {
  std::vector<ConvInstructionSet> sets;
  for (const ConvInstructionSet set : {ConvInstructionSet::kPortable, ConvInstructionSet::kAvx2,
                                       ConvInstructionSet::kAvx512,
                                       ConvInstructionSet::kAvx512Vnni}) {
    if (Supports(set)) sets.push_back(set);
  }
  return sets;
}

testing::LibraryConv Conv(const Case& c) {
  return {{1, c.input_height, c.input_width, 1, c.output_depth, c.window}, c.quantization};
}

// Each instruction set's code on the same prepared kernel.
void ExpectLibraryBytes(const Case& c, std::mt19937& random) {
  testing::ExpectLibraryBytes<SingleChannelConvUint8>(Conv(c), random, SupportedSets());
}

// A gray image's first layer computed directly gives the library operator's
// bytes: vector blocks of sixteen channels and the one-at-a-time tail, pixels
// whose taps reach into the padding, odd tap counts, every count of tap pairs
// that has code of its own (one to eight), strides, dilations, zero points at
// both ends and activation ranges that clamp.
TEST(SingleChannelConvTest, BytesEqualTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  // clang-format off
  const Case cases[] = {
      {"detector stem", 66, 50, {3, 3, 2, 1, 0, 0, 0, 0}, 16, {0, 93, 0, 1.0f, 0.0005f, 0.0235f, 0, 255}},
      {"same padding, stride 2", 41, 37, {3, 3, 2, 1, 1, 1, 1, 1}, 16, {128, 120, 3, 0.0078125f, 0.004f, 0.02f, 3, 255}},
      {"tail channels only", 20, 23, {3, 3, 1, 1, 1, 1, 1, 1}, 5, {17, 255, 200, 0.01f, 0.01f, 0.05f, 0, 255}},
      {"blocks and a tail", 19, 30, {3, 3, 1, 1, 1, 1, 1, 1}, 12, {255, 0, 128, 0.02f, 0.003f, 0.004f, 100, 180}},
      {"5x5 dilated", 33, 29, {5, 5, 1, 2, 4, 4, 4, 4}, 24, {60, 140, 10, 0.01f, 0.002f, 0.01f, 0, 250}},
      {"1x1", 9, 14, {1, 1, 1, 1, 0, 0, 0, 0}, 8, {5, 7, 9, 0.5f, 0.25f, 0.1f, 0, 255}},
      {"2x3 uneven padding", 17, 21, {2, 3, 2, 1, 0, 1, 1, 1}, 16, {33, 44, 55, 0.03f, 0.02f, 0.0625f, 55, 255}},
      {"detector stem, padding folded", 40, 96, {3, 3, 2, 1, 1, 1, 1, 1}, 16, {0, 93, 0, 1.0f, 0.0005f, 0.0235f, 0, 255}},
      {"stride 1, padding on the right", 12, 53, {3, 3, 1, 1, 0, 2, 1, 2}, 16, {9, 200, 4, 0.01f, 0.003f, 0.02f, 0, 255}},
      {"1-D extractor's first layer, 4x4 (eight pairs)", 32, 90, {4, 4, 1, 1, 1, 1, 2, 2}, 16, {128, 131, 128, 0.0078125f, 0.002f, 0.01f, 0, 255}},
      {"2x7 (seven pairs), stride 2", 14, 61, {2, 7, 2, 1, 0, 3, 1, 3}, 32, {70, 110, 20, 0.01f, 0.003f, 0.02f, 0, 255}},
  };
  // clang-format on
  std::mt19937 random(41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

// Random shapes, strides, dilations and padding: the runs of sixteen
// pixels gathered together start and end at every column position.
TEST(SingleChannelConvTest, RandomGeometriesMatchTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  std::mt19937 random(7);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int trial = 0; trial < 150; ++trial) {
    Case c{"random " + std::to_string(trial)};
    c.window = testing::RandomWindow(random);
    c.input_height = uniform(c.window.span_height(), 40);
    c.input_width = uniform(c.window.span_width(), 90);
    c.output_depth = uniform(1, 40);
    c.quantization = testing::RandomQuantization(random, 0.004f, 0.01f);
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

TEST(SingleChannelConvTest, WidestSupportedSetIsSupported) {
  EXPECT_TRUE(Supports(ConvInstructionSet::kPortable));
  EXPECT_TRUE(Supports(WidestSupported()));
  EXPECT_EQ(WidestSupported(), SupportedSets().back());
}

TEST(SingleChannelConvTest, RefusesWhatItDoesNotCompute) {
  reference::ConvGeometry g{};
  g.batches = 1;
  g.input_height = g.input_width = 8;
  g.input_depth = 1;
  g.filter_height = g.filter_width = 3;
  g.output_depth = 8;
  g.stride_height = g.stride_width = 1;
  g.dilation_height = g.dilation_width = 1;
  g.depth_multiplier = 1;
  const std::vector<uint8_t> filter(9 * 16 * 9, 1);
  const DirectQuantization q{0, 0, 0, 0.5f, 0, 255};
  SingleChannelConvUint8 conv;
  ASSERT_TRUE(conv.Prepare(g, q, filter.data(), nullptr));

  reference::ConvGeometry two_channels = g;
  two_channels.input_depth = 2;
  EXPECT_FALSE(conv.Prepare(two_channels, q, filter.data(), nullptr));
  EXPECT_FALSE(conv.valid());
  reference::ConvGeometry large_filter = g;
  large_filter.filter_height = large_filter.filter_width = 9;
  EXPECT_FALSE(conv.Prepare(large_filter, q, filter.data(), nullptr));
  DirectQuantization no_scale = q;
  no_scale.scale = 0.0f;
  EXPECT_FALSE(conv.Prepare(g, no_scale, filter.data(), nullptr));
  // A bias that the input zero point's share pushes out of int32 (only a
  // hostile model has one) is left to the library operator.
  DirectQuantization far_zero_point = q;
  far_zero_point.input_zero_point = 255;
  std::vector<int32_t> bias(8, 0);
  bias[5] = INT32_MIN + 1000;
  EXPECT_FALSE(conv.Prepare(g, far_zero_point, filter.data(), bias.data()));
  EXPECT_FALSE(conv.valid());
  bias[5] = 0;
  EXPECT_TRUE(conv.Prepare(g, far_zero_point, filter.data(), bias.data()));
}

}  // namespace
}  // namespace tflite::optimized
