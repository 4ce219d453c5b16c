/*
 * Checks the direct 1x1 uint8 convolution byte for byte against XNNPACK's operator. A Case
 * describes one layer and supplies both the kernel's geometry and quantisation and the operator's
 * arguments; both get the same input, filter and bias, and their outputs must be equal. Fixed
 * cases, random shapes and repeated preparation of one kernel go through this comparison, while
 * the last test covers configurations that Prepare must refuse. The generators have fixed seeds,
 * so a failure repeats.
 */
#include "tflite/kernels/internal/pointwise_conv.h"

#include <xnnpack.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/kernels/internal/reference_conv.h"
#include "tflite/kernels/xnnpack_op.h"

namespace tflite::optimized {
namespace {

// The cases below fill this by position, so the order of the members matters. The three scales
// stay apart because the library takes each of them, while the kernel takes only their ratio.
struct Case {
  std::string name;
  int batches, height, width, input_depth, output_depth;
  uint8_t input_zero_point, filter_zero_point, output_zero_point;
  float input_scale, filter_scale, output_scale;
  uint8_t activation_min, activation_max;
};

reference::ConvGeometry Geometry(const Case& c) {
  // Value initialisation leaves the top and left padding at 0, which Prepare insists on along with
  // equal input and output sizes, unit strides and a depth multiplier of 1.
  reference::ConvGeometry g{};
  g.batches = c.batches;
  g.input_height = g.output_height = c.height;
  g.input_width = g.output_width = c.width;
  g.input_depth = c.input_depth;
  g.output_depth = c.output_depth;
  g.filter_height = g.filter_width = 1;
  g.stride_height = g.stride_width = 1;
  g.dilation_height = g.dilation_width = 1;
  g.depth_multiplier = 1;
  return g;
}

// The library operator's bytes for the same convolution.
std::vector<uint8_t> LibraryOutput(const Case& c, const std::vector<uint8_t>& input,
                                   const std::vector<uint8_t>& filter,
                                   const std::vector<int32_t>& bias) {
  xnn_operator_t op = nullptr;
  // Padding is 0, kernel, stride and dilation are 1, and there is one group. The channel strides
  // equal the depths, so pixels lie back to back as the kernel reads and writes them.
  EXPECT_EQ(xnn_create_convolution2d_nhwc_qu8(
                0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, c.input_depth, c.output_depth, c.input_depth,
                c.output_depth, c.input_zero_point, c.input_scale, c.filter_zero_point,
                c.filter_scale, filter.data(), bias.data(), c.output_zero_point, c.output_scale,
                c.activation_min, c.activation_max, 0, &op),
            xnn_status_success);
  XnnpackOp owner(op);
  std::vector<uint8_t> output(static_cast<size_t>(c.batches) * c.height * c.width * c.output_depth);
  EXPECT_EQ(xnn_setup_convolution2d_nhwc_qu8(op, c.batches, c.height, c.width, input.data(),
                                             output.data(), nullptr),
            xnn_status_success);
  EXPECT_EQ(xnn_run_operator(op, nullptr), xnn_status_success);
  return output;
}

// Runs the kernel and the library operator on random bytes for `c` and
// expects the same output.
void ExpectLibraryBytes(const Case& c, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int32_t> bias_value(-20000, 20000);
  const reference::ConvGeometry g = Geometry(c);
  std::vector<uint8_t> input(static_cast<size_t>(c.batches) * c.height * c.width * c.input_depth);
  for (uint8_t& v : input) v = static_cast<uint8_t>(byte(random));
  std::vector<uint8_t> filter(static_cast<size_t>(c.output_depth) * c.input_depth);
  for (uint8_t& v : filter) v = static_cast<uint8_t>(byte(random));
  std::vector<int32_t> bias(c.output_depth);
  for (int32_t& v : bias) v = bias_value(random);

  PointwiseConvUint8 conv;
  // The kernel gets one multiplier, input scale x filter scale / output scale; the four-input case
  // gives 0.02 x 0.003 / 0.004 = 0.015.
  const DirectQuantization q{c.input_zero_point,  c.filter_zero_point,
                             c.output_zero_point, c.input_scale * c.filter_scale / c.output_scale,
                             c.activation_min,    c.activation_max};
  // A failed ASSERT returns from this helper only; the calling test goes on with its next case.
  ASSERT_TRUE(conv.Prepare(g, q, filter.data(), bias.data()));
  // Dividing by the input depth gives the pixels of all batches: 2 x 3 x 5 = 30 pixels at 96
  // channels make 2880 bytes.
  std::vector<uint8_t> output(input.size() / c.input_depth * c.output_depth);
  conv.Run(g, input.data(), output.data());
  EXPECT_EQ(output, LibraryOutput(c, input, filter, bias));
}

// The direct 1x1 convolution gives the library operator's bytes: pixel
// counts that leave a partial tile, several blocks of channels and partial
// ones, depths from 4 to 192, batches, zero points at both ends (the
// weights' far from 128) and activation ranges that clamp.
TEST(PointwiseConvTest, BytesEqualTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  // Prepare returns false without VNNI, so the test has to skip before the helper's ASSERT_TRUE
  // turns that into a failure.
  if (!__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512 VNNI";
  }
  // clang-format off
  const Case cases[] = {
      {"detector layer", 1, 20, 20, 128, 128, 0, 123, 0, 0.0235f, 0.01f, 0.0235f, 0, 255},
      {"partial tile, narrow input", 1, 7, 5, 16, 32, 0, 69, 0, 0.0235f, 0.02f, 0.0235f, 0, 255},
      {"deep, three blocks", 2, 3, 5, 192, 96, 128, 192, 3, 0.0078125f, 0.004f, 0.02f, 3, 200},
      {"four inputs", 1, 9, 9, 4, 64, 255, 0, 128, 0.02f, 0.003f, 0.004f, 100, 180},
      {"output layer, a partial block", 1, 10, 10, 128, 60, 0, 125, 128, 0.0235f, 0.004f, 0.1f, 0, 255},
      {"fewer channels than a block", 1, 3, 7, 192, 21, 0, 172, 140, 0.0235f, 0.004f, 0.1f, 0, 255},
      {"filter zero point 255", 1, 4, 11, 36, 32, 17, 255, 200, 0.5f, 0.25f, 0.1f, 0, 255},
  };
  // clang-format on
  std::mt19937 random(41);
  // A tile holds 8 pixels, so 7 x 5 = 35 pixels run as four full tiles and one of 3. With 60
  // output channels the second block holds 28, stored as 16 low and 12 high lanes. The cases share
  // one generator, so inserting a case changes the data of those after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

// Random pixel counts (partial tiles of every size), input depths (sums
// with and without a tail of quads) and output depths (partial blocks).
TEST(PointwiseConvTest, RandomShapesMatchTheLibraryOperator) {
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
    // The factor 4 keeps the depth acceptable to Prepare, from 4 to 200. A depth of 20, for
    // example, is summed as 16 bytes at once and then 4 singly.
    c.input_depth = 4 * uniform(1, 50);
    // With 100 channels the fourth block holds 4, so its upper 16 lanes are empty and their store
    // is skipped.
    c.output_depth = uniform(1, 100);
    c.input_zero_point = static_cast<uint8_t>(uniform(0, 255));
    c.filter_zero_point = static_cast<uint8_t>(uniform(0, 255));
    c.output_zero_point = static_cast<uint8_t>(uniform(0, 255));
    c.input_scale = 0.02f;
    c.filter_scale = 0.001f * static_cast<float>(uniform(1, 8));
    c.output_scale = 0.05f * static_cast<float>(uniform(1, 8));
    c.activation_min = static_cast<uint8_t>(uniform(0, 20));
    c.activation_max = static_cast<uint8_t>(uniform(235, 255));
    SCOPED_TRACE(c.name);
    ExpectLibraryBytes(c, random);
  }
}

// A node is prepared again for every new input size: the packed weights
// are reused for the same weights and quantisation, and packed again when
// the quantisation differs (the input zero point is folded into the bias).
TEST(PointwiseConvTest, PreparedAgainForNewSizesAndQuantisation) {
  if (!__builtin_cpu_supports("avx512vnni")) {
    GTEST_SKIP() << "the direct kernel needs AVX-512 VNNI";
  }
  const Case first{"", 1, 5, 6, 64, 32, 10, 120, 0, 0.02f, 0.01f, 0.03f, 0, 255};
  Case second = first;
  second.height = 9;
  second.width = 3;
  Case third = second;
  // The packed bias holds the input zero point times each channel's weight sum, so values packed
  // for 10 do not fit 200.
  third.input_zero_point = 200;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> filter(static_cast<size_t>(first.output_depth) * first.input_depth);
  for (uint8_t& v : filter) v = static_cast<uint8_t>(byte(random));
  const std::vector<int32_t> bias(first.output_depth, 1000);
  // One kernel serves all three rounds, so its packed state carries over from one Prepare to the
  // next.
  PointwiseConvUint8 conv;
  for (const Case& c : {first, second, third}) {
    const reference::ConvGeometry g = Geometry(c);
    std::vector<uint8_t> input(static_cast<size_t>(c.height) * c.width * c.input_depth);
    for (uint8_t& v : input) v = static_cast<uint8_t>(byte(random));
    const DirectQuantization q{c.input_zero_point,  c.filter_zero_point,
                               c.output_zero_point, c.input_scale * c.filter_scale / c.output_scale,
                               c.activation_min,    c.activation_max};
    ASSERT_TRUE(conv.Prepare(g, q, filter.data(), bias.data()));
    std::vector<uint8_t> output(static_cast<size_t>(c.height) * c.width * c.output_depth);
    conv.Run(g, input.data(), output.data());
    EXPECT_EQ(output, LibraryOutput(c, input, filter, bias));
  }
}

TEST(PointwiseConvTest, RefusesWhatItDoesNotCompute) {
  const Case base{"", 1, 6, 6, 32, 64, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0, 255};
  const std::vector<uint8_t> filter(3 * 3 * 64 * 64, 1);
  const DirectQuantization q{0, 0, 0, 0.5f, 0, 255};
  struct Refused {
    const char* name;
    void (*change)(reference::ConvGeometry*);
  } refused[] = {
      {"input channels not a multiple of 4",
       [](reference::ConvGeometry* g) { g->input_depth = 30; }},
      {"3x3 filter", [](reference::ConvGeometry* g) { g->filter_height = g->filter_width = 3; }},
      {"stride 2",
       [](reference::ConvGeometry* g) {
         g->stride_height = g->stride_width = 2;
         g->output_height = g->output_width = 3;
       }},
  };
  // Where the processor allows it, the kernel is first prepared successfully, so that valid()
  // being false afterwards shows that a refusal also drops the earlier state.
  PointwiseConvUint8 conv;
  if (__builtin_cpu_supports("avx512vnni")) {
    ASSERT_TRUE(conv.Prepare(Geometry(base), q, filter.data(), nullptr));
  }
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    // Each change starts from a fresh base, so a refusal cannot come from the change before it.
    reference::ConvGeometry changed = Geometry(base);
    r.change(&changed);
    EXPECT_FALSE(conv.Prepare(changed, q, filter.data(), nullptr));
    EXPECT_FALSE(conv.valid());
  }
}

}  // namespace
}  // namespace tflite::optimized
