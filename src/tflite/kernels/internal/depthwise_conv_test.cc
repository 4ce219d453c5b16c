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

bool HasVnni() { return __builtin_cpu_supports("avx512vnni"); }

// Prepares the kernel for `c` with random tensors and expects both forms
// (four taps per lane where the processor and the weights allow it) to
// write the library operator's bytes. Returns whether the four-tap form ran.
bool ExpectLibraryBytes(const Case& c, std::mt19937& random) {
  const testing::LibraryConv conv = Conv(c);
  const testing::LibraryCase library = testing::RandomLibraryCase(conv, random);
  const reference::ConvGeometry g = conv.Geometry();
  DepthwiseConvUint8 kernel;
  EXPECT_TRUE(kernel.Prepare(g, conv.Direct(), library.filter.data(), library.bias.data()));
  if (!kernel.valid()) return false;
  // Moderate biases and scales: only the processor, the depth and a filter
  // zero point of 0 decide.
  EXPECT_EQ(kernel.has_quads(),
            HasVnni() && c.depth % 32 == 0 && c.quantization.filter_zero_point != 0);
  EXPECT_EQ(kernel.has_columns(), kernel.has_quads() && c.depth != 32 &&
                                      c.window.filter_width == 3 && c.window.filter_height <= 4);
  for (const DepthwiseTaps form :
       {DepthwiseTaps::kPairs, DepthwiseTaps::kQuads, DepthwiseTaps::kColumns}) {
    if (form == DepthwiseTaps::kQuads && !kernel.has_quads()) continue;
    if (form == DepthwiseTaps::kColumns && !kernel.has_columns()) continue;
    SCOPED_TRACE(form == DepthwiseTaps::kColumns ? "a column of taps per lane"
                 : form == DepthwiseTaps::kQuads ? "four taps per lane"
                                                 : "two taps per lane");
    std::vector<uint8_t> output(library.expected.size());
    kernel.Run(g, library.input.data(), output.data(), form);
    EXPECT_EQ(output, library.expected);
  }
  return kernel.has_quads();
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
      {"wide detector layer, zero points at the top", 1, 7, 9, 192, {3, 3, 1, 1, 1, 1, 1, 1}, {255, 255, 255, 0.02f, 0.03f, 0.05f, 0, 255}},
      {"a 64 and a 32 block, stride 2, filter zero point 1", 2, 11, 10, 96, {3, 3, 2, 1, 1, 1, 0, 0}, {255, 1, 0, 0.02f, 0.01f, 0.01f, 12, 243}},
      {"1x5 row filter, one input row", 1, 1, 22, 128, {1, 5, 1, 1, 0, 2, 0, 2}, {0, 152, 7, 0.03f, 0.006f, 0.02f, 0, 255}},
      {"5x5 dilated, seven quads of taps", 1, 13, 14, 32, {5, 5, 1, 2, 4, 3, 4, 5}, {9, 200, 128, 0.02f, 0.003f, 0.004f, 100, 180}},
      {"columns: a 64 and a 32 block, runs of 11", 2, 9, 13, 96, {3, 3, 1, 1, 1, 1, 1, 1}, {3, 35, 9, 0.02f, 0.004f, 0.01f, 0, 255}},
      {"columns: 4x3, uneven padding", 1, 10, 12, 64, {4, 3, 1, 1, 2, 1, 1, 1}, {40, 191, 0, 0.02f, 0.003f, 0.01f, 0, 255}},
      {"columns: 2x3 unpadded, runs of two", 1, 5, 4, 128, {2, 3, 1, 1, 0, 0, 0, 0}, {0, 128, 0, 0.02f, 0.005f, 0.02f, 0, 255}},
      {"columns: 1x3, zero points at the top", 1, 3, 17, 64, {1, 3, 1, 1, 0, 1, 0, 1}, {255, 255, 255, 0.02f, 0.03f, 0.05f, 20, 230}},
      {"3x3 dilated 2: four taps in row order", 1, 12, 15, 64, {3, 3, 1, 2, 2, 2, 2, 2}, {7, 90, 4, 0.02f, 0.004f, 0.01f, 0, 255}},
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
    c.depth = 16 * uniform(1, 8);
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

// The four-tap form rounds before it clamps, so it is only packed where no
// accumulator can leave int32 when scaled; a filter zero point of 0 leaves
// 128 - it outside a signed byte. The pair form still computes those nodes,
// with the library operator's bytes.
TEST(DepthwiseConvTest, FourTapFormDeclinesWhatItCannotRoundExactly) {
  if (!HasVnni()) GTEST_SKIP() << "the four-tap form needs AVX-512 VNNI";
  struct Declined {
    const char* name;
    testing::LibraryQuantization quantization;
    int32_t bias;
    // A black input keeps the accumulators at the bias (the library's
    // own arithmetic would wrap past int32).
    bool black;
    bool quads;
  } cases[] = {
      {"moderate", {3, 100, 5, 0.02f, 0.01f, 0.02f, 0, 255}, 1000, false, true},
      {"filter zero point 0", {3, 0, 5, 0.02f, 0.01f, 0.02f, 0, 255}, 1000, false, false},
      {"a bias the taps could take past int32", {0, 100, 5, 0.02f, 0.01f, 0.02f, 0, 255}, INT32_MAX - 1000, true, false},
      {"a scale that takes the accumulator past 2^30", {3, 100, 5, 0.5f, 0.5f, 0.002f, 0, 255}, 10000000, false, false},
  };
  std::mt19937 random(3);
  for (const Declined& d : cases) {
    SCOPED_TRACE(d.name);
    const testing::LibraryConv conv{{1, 6, 7, 64, 64, {3, 3, 1, 1, 1, 1, 1, 1}, true},
                                    d.quantization};
    testing::LibraryCase library = testing::RandomLibraryCase(conv, random);
    library.bias.assign(64, d.bias);
    if (d.black) library.input.assign(library.input.size(), 0);
    library.expected = testing::LibraryOutput(conv, library.input, library.filter, library.bias);
    DepthwiseConvUint8 kernel;
    ASSERT_TRUE(kernel.Prepare(conv.Geometry(), conv.Direct(), library.filter.data(),
                               library.bias.data()));
    EXPECT_EQ(kernel.has_quads(), d.quads);
    std::vector<uint8_t> output(library.expected.size());
    kernel.Run(conv.Geometry(), library.input.data(), output.data());
    EXPECT_EQ(output, library.expected);
  }
}

}  // namespace
}  // namespace tflite::optimized
