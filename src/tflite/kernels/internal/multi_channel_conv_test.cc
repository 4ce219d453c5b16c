#include "tflite/kernels/internal/multi_channel_conv.h"

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/kernels/internal/direct_conv_testing.h"
#include "tflite/kernels/internal/reference_conv.h"
#include "tflite/kernels/xnnpack_op.h"

namespace tflite::optimized {
namespace {

struct Case {
  std::string name;
  int batches, height, width, input_depth, output_depth;
  testing::LibraryQuantization quantization;
  // 1x1 unless given.
  testing::ConvWindow window = {};
};

testing::LibraryConv Conv(const Case& c) {
  return {{c.batches, c.height, c.width, c.input_depth, c.output_depth, c.window},
          c.quantization};
}

// The vectors and, where the processor has them, the matrix tiles.
std::vector<MultiChannelUnits> AvailableUnits() {
  if (!MultiChannelConvUint8::TilesAvailable()) return {MultiChannelUnits::kVectors};
  return {MultiChannelUnits::kVectors, MultiChannelUnits::kTiles};
}

void ExpectLibraryBytes(const Case& c, std::mt19937& random) {
  testing::ExpectLibraryBytes<MultiChannelConvUint8>(Conv(c), random, AvailableUnits());
}

// The direct convolution gives the library operator's bytes: pixel counts
// that leave a partial tile (with 16, 32 and 64 inputs a pixel, summed over
// the tile's bytes at once), several blocks of channels and partial ones,
// depths from 4 to 192, batches, zero points at both ends (the weights' far
// from 128), activation ranges that clamp, and the strided, padded and
// dilated filters of the 1-D feature extractor and beyond, and filters
// over a column one pixel wide (run as a row).
TEST(MultiChannelConvTest, BytesEqualTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  if (!__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512 VNNI";
  }
  // clang-format off
  const Case cases[] = {
      {"detector layer", 1, 20, 20, 128, 128, {0, 123, 0, 0.0235f, 0.01f, 0.0235f, 0, 255}},
      {"partial tile, narrow input", 1, 7, 5, 16, 32, {0, 69, 0, 0.0235f, 0.02f, 0.0235f, 0, 255}},
      {"32 inputs a pixel, a tile of three", 1, 3, 9, 32, 32, {0, 133, 0, 0.0235f, 0.02f, 0.0235f, 0, 255}},
      {"64 inputs a pixel, a tile of five", 1, 1, 13, 64, 40, {9, 121, 4, 0.0235f, 0.02f, 0.0235f, 0, 255}},
      {"a tile of one pixel of 16 inputs", 1, 1, 9, 16, 32, {0, 68, 0, 0.0235f, 0.02f, 0.0235f, 0, 255}},
      {"1x1 stride 2, pixels apart", 1, 9, 9, 16, 32, {0, 68, 0, 0.0235f, 0.02f, 0.0235f, 0, 255}, {1, 1, 2, 1, 0, 0, 0, 0}},
      {"deep, three blocks", 2, 3, 5, 192, 96, {128, 192, 3, 0.0078125f, 0.004f, 0.02f, 3, 200}},
      {"four inputs", 1, 9, 9, 4, 64, {255, 0, 128, 0.02f, 0.003f, 0.004f, 100, 180}},
      {"output layer, a partial block", 1, 10, 10, 128, 60, {0, 125, 128, 0.0235f, 0.004f, 0.1f, 0, 255}},
      {"fewer channels than a block", 1, 3, 7, 192, 21, {0, 172, 140, 0.0235f, 0.004f, 0.1f, 0, 255}},
      {"filter zero point 255", 1, 4, 11, 36, 32, {17, 255, 200, 0.5f, 0.25f, 0.1f, 0, 255}},
      {"2x2 stride 2, as in the 1-D feature extractor", 1, 8, 352, 16, 32, {0, 186, 0, 0.02f, 0.01f, 0.03f, 0, 255}, {2, 2, 2, 1, 0, 0, 0, 0}},
      {"1x3 stride 2, padding on the right", 1, 1, 44, 96, 128, {0, 128, 0, 0.02f, 0.01f, 0.03f, 0, 255}, {1, 3, 2, 1, 0, 0, 0, 1}},
      {"3x3 same padding, input zero point 255", 2, 6, 7, 8, 40, {255, 3, 17, 0.02f, 0.004f, 0.03f, 5, 250}, {3, 3, 1, 1, 1, 1, 1, 1}},
      {"dilated 3x2, padding all round", 1, 9, 10, 12, 33, {100, 250, 128, 0.02f, 0.002f, 0.05f, 0, 255}, {3, 2, 1, 2, 2, 1, 2, 2}},
      {"1x3 dilation 8, sixteen of 44 pixels with taps in the padding", 1, 1, 44, 128, 128, {3, 128, 0, 0.02f, 0.01f, 0.03f, 0, 255}, {1, 3, 1, 8, 0, 8, 0, 8}},
      {"1x3 dilation 4, more padding than interior", 1, 1, 11, 96, 40, {0, 131, 9, 0.02f, 0.01f, 0.03f, 0, 255}, {1, 3, 1, 4, 0, 4, 0, 4}},
      {"5x1 over a column, as the 1-D token model's rows", 1, 48, 1, 64, 64, {0, 131, 9, 0.02f, 0.01f, 0.03f, 0, 255}, {5, 1, 1, 1, 0, 0, 0, 0}},
      {"3x1 over columns of two images, stride 2, dilated, padded", 2, 21, 1, 32, 40, {7, 99, 130, 0.02f, 0.01f, 0.03f, 0, 255}, {3, 1, 2, 2, 2, 0, 1, 0}},
  };
  // clang-format on
  std::mt19937 random(41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

// Random pixel counts (partial tiles of every size), input depths (sums
// with and without a tail of quads) and output depths (partial blocks).
TEST(MultiChannelConvTest, RandomShapesMatchTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  if (!__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512 VNNI";
  }
  std::mt19937 random(7);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int trial = 0; trial < 100; ++trial) {
    Case c{"random " + std::to_string(trial)};
    c.batches = uniform(1, 2);
    c.height = uniform(1, 9);
    c.width = uniform(1, 9);
    c.input_depth = 4 * uniform(1, 50);
    c.output_depth = uniform(1, 100);
    c.quantization = testing::RandomQuantization(random, 0.001f, 0.05f);
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

// Random filters, strides, dilations and padding: interior runs of every
// length, pixels with taps in the padding on each side, filter rows read as
// one run and (dilated) tap by tap.
TEST(MultiChannelConvTest, RandomWindowsMatchTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  if (!__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512 VNNI";
  }
  std::mt19937 random(11);
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int trial = 0; trial < 120; ++trial) {
    Case c{"random " + std::to_string(trial)};
    c.batches = uniform(1, 2);
    c.input_depth = 4 * uniform(1, 12);
    c.output_depth = uniform(1, 70);
    c.window = testing::RandomWindow(random);
    c.height = uniform(c.window.span_height(), 12);
    c.width = uniform(c.window.span_width(), 25);
    c.quantization = testing::RandomQuantization(random, 0.001f, 0.05f);
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

// A node is prepared again for every new input size: the packed weights
// are reused for the same weights and quantisation, and packed again when
// the quantisation differs (the input zero point is folded into the bias).
TEST(MultiChannelConvTest, PreparedAgainForNewSizesAndQuantisation) {
  if (!__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512 VNNI";
  }
  const Case first{"", 1, 5, 6, 64, 32, {10, 120, 0, 0.02f, 0.01f, 0.03f, 0, 255}};
  Case second = first;
  second.height = 9;
  second.width = 3;
  Case third = second;
  third.quantization.input_zero_point = 200;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> filter(static_cast<size_t>(first.output_depth) * first.input_depth);
  for (uint8_t& v : filter) v = static_cast<uint8_t>(byte(random));
  const std::vector<int32_t> bias(first.output_depth, 1000);
  MultiChannelConvUint8 conv;
  for (const Case& c : {first, second, third}) {
    const testing::LibraryConv library = Conv(c);
    const reference::ConvGeometry g = library.Geometry();
    std::vector<uint8_t> input(library.InputSize());
    for (uint8_t& v : input) v = static_cast<uint8_t>(byte(random));
    ASSERT_TRUE(conv.Prepare(g, library.Direct(), filter.data(), bias.data()));
    std::vector<uint8_t> output(library.OutputSize());
    conv.Run(g, input.data(), output.data());
    EXPECT_EQ(output, testing::LibraryOutput(library, input, filter, bias));
  }
}

// Scaled sums beyond int32 (a scale far above 1, only a hostile or broken
// model has one) clamp to the activation range's end on their side, as the
// library's float requantisation does, for every channel of full and
// partial blocks.
TEST(MultiChannelConvTest, ScaledSumsBeyondInt32ClampToTheRange) {
  if (!__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512 VNNI";
  }
  struct Extreme {
    const char* name;
    uint8_t weight;
    int32_t filter_zero_point;
    uint8_t expected;
  } extremes[] = {
      {"largest positive sums", 255, 0, 220},
      {"largest negative sums", 0, 255, 7},
  };
  const Case shape{"", 1, 3, 11, 64, 45, {}};
  for (const Extreme& e : extremes) {
    SCOPED_TRACE(e.name);
    const DirectQuantization q{0, e.filter_zero_point, 100, 1.0e6f, 7, 220};
    const reference::ConvGeometry g = Conv(shape).Geometry();
    const std::vector<uint8_t> filter(static_cast<size_t>(shape.output_depth) * shape.input_depth,
                                      e.weight);
    const std::vector<uint8_t> input(
        static_cast<size_t>(shape.height) * shape.width * shape.input_depth, 255);
    MultiChannelConvUint8 conv;
    ASSERT_TRUE(conv.Prepare(g, q, filter.data(), nullptr));
    for (const MultiChannelUnits units : AvailableUnits()) {
      std::vector<uint8_t> output(static_cast<size_t>(shape.height) * shape.width *
                                  shape.output_depth);
      conv.Run(g, input.data(), output.data(), units);
      EXPECT_EQ(output, std::vector<uint8_t>(output.size(), e.expected));
    }
  }
}

TEST(MultiChannelConvTest, RefusesWhatItDoesNotCompute) {
  const Case base{"", 1, 6, 6, 32, 64, {0, 0, 0, 1.0f, 1.0f, 1.0f, 0, 255}};
  const std::vector<uint8_t> filter(9 * 9 * 32 * 64, 1);
  const DirectQuantization q{0, 0, 0, 0.5f, 0, 255};
  struct Refused {
    const char* name;
    void (*change)(reference::ConvGeometry*);
  } refused[] = {
      {"input channels not a multiple of 4",
       [](reference::ConvGeometry* g) { g->input_depth = 30; }},
      {"more than 64 taps",
       [](reference::ConvGeometry* g) {
         g->filter_height = g->filter_width = 9;
         g->pad_top = g->pad_left = 4;
       }},
  };
  MultiChannelConvUint8 conv;
  if (__builtin_cpu_supports("avx512vnni")) {
    ASSERT_TRUE(conv.Prepare(Conv(base).Geometry(), q, filter.data(), nullptr));
  }
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    reference::ConvGeometry changed = Conv(base).Geometry();
    r.change(&changed);
    EXPECT_FALSE(conv.Prepare(changed, q, filter.data(), nullptr));
    EXPECT_FALSE(conv.valid());
  }
  // A bias that the input zero point's share pushes out of int32 (only a
  // hostile model has one) is left to the library operator.
  DirectQuantization far_zero_point = q;
  far_zero_point.input_zero_point = 255;
  std::vector<int32_t> bias(64, 0);
  bias[40] = INT32_MIN + 1000;
  EXPECT_FALSE(conv.Prepare(Conv(base).Geometry(), far_zero_point, filter.data(), bias.data()));
  EXPECT_FALSE(conv.valid());
  // Output bytes outside 0 to 255, which no uint8 operator makes.
  for (const auto& [zero_point, low, high] : {std::tuple{0, -1, 255}, {0, 0, 256}, {300, 0, 255}}) {
    DirectQuantization wide = q;
    wide.output_zero_point = zero_point;
    wide.output_activation_min = low;
    wide.output_activation_max = high;
    EXPECT_FALSE(conv.Prepare(Conv(base).Geometry(), wide, filter.data(), nullptr));
    EXPECT_FALSE(conv.valid());
  }
}

}  // namespace
}  // namespace tflite::optimized
