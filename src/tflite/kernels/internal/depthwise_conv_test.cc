#include "tflite/kernels/internal/depthwise_conv.h"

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
  int batches, input_height, input_width, depth;
  testing::ConvWindow window;
  testing::LibraryQuantization quantization;
};

testing::LibraryConv Conv(const Case& c) {
  return {{c.batches, c.input_height, c.input_width, c.depth, c.depth, c.window, true},
          c.quantization};
}

void ExpectLibraryBytes(const Case& c, std::mt19937& random) {
  testing::ExpectLibraryBytes<DepthwiseConvUint8>(Conv(c), random);
}

// The direct depthwise convolution gives the library operator's bytes:
// pixels whose taps reach into the padding on every side, strides,
// dilations, an even tap count, several blocks of channels and batches,
// zero points at both ends and activation ranges that clamp.
TEST(DepthwiseConvTest, BytesEqualTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  if (!__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512vl")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512";
  }
  // clang-format off
  const Case cases[] = {
      {"detector, same padding", 1, 23, 19, 32, {3, 3, 1, 1, 1, 1, 1, 1}, {0, 120, 0, 0.0235f, 0.01f, 0.0235f, 0, 255}},
      {"detector, padded input, stride 2", 1, 22, 18, 16, {3, 3, 2, 1, 0, 0, 0, 0}, {0, 110, 0, 0.0235f, 0.02f, 0.0235f, 0, 255}},
      {"odd stride-2 padding, a half block", 2, 15, 16, 48, {3, 3, 2, 1, 1, 1, 1, 0}, {128, 255, 3, 0.0078125f, 0.004f, 0.02f, 3, 200}},
      {"5x5 dilated", 1, 17, 21, 96, {5, 5, 1, 2, 4, 4, 4, 4}, {255, 0, 128, 0.02f, 0.003f, 0.004f, 100, 180}},
      {"2x2, no padding", 1, 9, 12, 64, {2, 2, 1, 1, 0, 0, 0, 0}, {17, 33, 200, 0.5f, 0.25f, 0.1f, 0, 255}},
  };
  // clang-format on
  std::mt19937 random(41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

// Random shapes, strides, dilations and padding: the runs of pixels without
// padding start and end at every column position, and depths mix whole and
// half blocks.
TEST(DepthwiseConvTest, RandomGeometriesMatchTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  if (!__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512vl")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512";
  }
  std::mt19937 random(7);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int trial = 0; trial < 150; ++trial) {
    Case c{"random " + std::to_string(trial)};
    c.batches = uniform(1, 2);
    c.depth = 16 * uniform(1, 5);
    c.window = testing::RandomWindow(random);
    c.input_height = uniform(c.window.span_height(), 20);
    c.input_width = uniform(c.window.span_width(), 30);
    c.quantization = testing::RandomQuantization(random, 0.004f, 0.01f);
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

TEST(DepthwiseConvTest, RefusesWhatItDoesNotCompute) {
  reference::ConvGeometry g{};
  g.batches = 1;
  g.input_height = g.input_width = 8;
  g.input_depth = g.output_depth = 32;
  g.filter_height = g.filter_width = 3;
  g.stride_height = g.stride_width = 1;
  g.dilation_height = g.dilation_width = 1;
  g.depth_multiplier = 1;
  const std::vector<uint8_t> filter(9 * 9 * 64, 1);
  const DirectQuantization q{0, 0, 0, 0.5f, 0, 255};
  struct Refused {
    const char* name;
    void (*change)(reference::ConvGeometry*);
  } refused[] = {
      {"channels not a multiple of 16",
       [](reference::ConvGeometry* g) { g->input_depth = g->output_depth = 24; }},
      {"depth multiplier 2",
       [](reference::ConvGeometry* g) {
         g->depth_multiplier = 2;
         g->output_depth = 64;
       }},
      {"more than 64 taps",
       [](reference::ConvGeometry* g) { g->filter_height = g->filter_width = 9; }},
  };
  DepthwiseConvUint8 conv;
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")) {
    ASSERT_TRUE(conv.Prepare(g, q, filter.data(), nullptr));
  }
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    reference::ConvGeometry changed = g;
    r.change(&changed);
    EXPECT_FALSE(conv.Prepare(changed, q, filter.data(), nullptr));
    EXPECT_FALSE(conv.valid());
  }
  // A bias that the input zero point's share pushes out of int32 (only a
  // hostile model has one) is left to the library operator.
  DirectQuantization far_zero_point = q;
  far_zero_point.input_zero_point = 255;
  std::vector<int32_t> bias(32, 0);
  bias[17] = INT32_MIN + 1000;
  EXPECT_FALSE(conv.Prepare(g, far_zero_point, filter.data(), bias.data()));
  EXPECT_FALSE(conv.valid());
}

}  // namespace
}  // namespace tflite::optimized
