// A fully connected node run again and again, with and without leaving it
// out while its inputs stay the same: a repeated input must give the bytes
// of a fresh run, and another input (down to one byte) or other weights
// must be computed again, on either kernel path. The fast path's uint8
// bytes are the library operator's, whichever kernel computes them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/c/builtin_op_data.h"
#include "tflite/interpreter.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/xnnpack_op.h"

namespace tflite {
namespace {

constexpr int kBatches = 3;
constexpr int kDepth = 20;
constexpr int kUnits = 12;

std::vector<uint8_t> Pattern(int n, int seed) {
  std::vector<uint8_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((seed + 37 * i + i * i) % 256);
  return v;
}

// One uint8 FULLY_CONNECTED node and a RESHAPE that flattens its output
// into the graph output (a node that writes a graph output is never left
// out). Tensors: 0 input, 1 weights, 2 bias, 3 product, 4 shape, 5 output.
// With constant_weights false the weights are a graph input.
class FullyConnected {
 public:
  explicit FullyConnected(bool constant_weights, bool skip_unchanged = false)
      : weights_(Pattern(kUnits * kDepth, 5)), bias_(kUnits), shape_{kBatches * kUnits} {
    for (int i = 0; i < kUnits; ++i) bias_[i] = 300 * i - 1500;
    Subgraph& g = interpreter_.primary_subgraph();
    g.AddTensors(6, nullptr);
    g.SetTensorParametersReadWrite(0, kTfLiteUInt8, "input", {kBatches, kDepth}, {0.05f, 120});
    if (constant_weights) {
      g.SetTensorParametersReadOnly(1, kTfLiteUInt8, "weights", {kUnits, kDepth}, {0.02f, 130},
                                    reinterpret_cast<const char*>(weights_.data()),
                                    weights_.size());
    } else {
      g.SetTensorParametersReadWrite(1, kTfLiteUInt8, "weights", {kUnits, kDepth}, {0.02f, 130});
    }
    g.SetTensorParametersReadOnly(2, kTfLiteInt32, "bias", {kUnits}, {0.001f, 0},
                                  reinterpret_cast<const char*>(bias_.data()),
                                  bias_.size() * sizeof(int32_t));
    g.SetTensorParametersReadWrite(3, kTfLiteUInt8, "product", {}, {0.03f, 100});
    g.SetTensorParametersReadOnly(4, kTfLiteInt32, "shape", {1}, {0.0f, 0},
                                  reinterpret_cast<const char*>(shape_.data()),
                                  shape_.size() * sizeof(int32_t));
    g.SetTensorParametersReadWrite(5, kTfLiteUInt8, "output", {}, {0.03f, 100});
    g.SetInputs(constant_weights ? std::vector<int>{0} : std::vector<int>{0, 1});
    g.SetOutputs({5});
    g.AddNodeWithParameters({0, 1, 2}, {3}, nullptr, 0, nullptr,
                            ops::builtin::Register_FULLY_CONNECTED());
    g.AddNodeWithParameters({3, 4}, {5}, nullptr, 0, nullptr, ops::builtin::Register_RESHAPE());
    EXPECT_EQ(interpreter_.AllocateTensors(), kTfLiteOk);
    interpreter_.SetSkipUnchangedNodes(skip_unchanged);
  }

  std::vector<uint8_t> Run(const std::vector<uint8_t>& input, bool reference,
                           const std::vector<uint8_t>* weights = nullptr) {
    interpreter_.SetUseReferenceKernels(reference);
    std::copy(input.begin(), input.end(), interpreter_.tensor(0)->data.uint8);
    if (weights != nullptr) {
      std::copy(weights->begin(), weights->end(), interpreter_.tensor(1)->data.uint8);
    }
    EXPECT_EQ(interpreter_.Invoke(), kTfLiteOk);
    const TfLiteTensor* out = interpreter_.tensor(5);
    return std::vector<uint8_t>(out->data.uint8, out->data.uint8 + out->bytes);
  }

  // Whether the last run left the product out.
  bool ProductLeftOut() const { return interpreter_.node_and_registration(0)->first.unchanged; }

 private:
  std::vector<uint8_t> weights_;
  std::vector<int32_t> bias_;
  std::vector<int32_t> shape_;
  Interpreter interpreter_;
};

std::vector<uint8_t> FreshRun(const std::vector<uint8_t>& input, bool reference) {
  FullyConnected node(/*constant_weights=*/true);
  return node.Run(input, reference);
}

class FullyConnectedTest : public ::testing::TestWithParam<bool> {};

TEST_P(FullyConnectedTest, EveryRunGivesTheBytesOfAFreshRun) {
  const std::vector<uint8_t> a = Pattern(kBatches * kDepth, 1);
  const std::vector<uint8_t> b = Pattern(kBatches * kDepth, 2);
  std::vector<uint8_t> a_changed = a;
  a_changed.back() ^= 0x40;  // only the last byte of the last batch differs
  FullyConnected node(/*constant_weights=*/true, /*skip_unchanged=*/GetParam());
  struct Step {
    const std::vector<uint8_t>* input;
    bool reference;
    bool repeated;  // the input and path of the step before
  } steps[] = {{&a, false, false},        {&a, false, true},        {&b, false, false},
               {&a, false, false},        {&a_changed, false, false}, {&a_changed, true, false},
               {&a_changed, false, false}, {&a, true, false},        {&a, true, true}};
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(node.Run(*s.input, s.reference), FreshRun(*s.input, s.reference)) << "step " << i;
    EXPECT_EQ(node.ProductLeftOut(), GetParam() && s.repeated) << "step " << i;
    ++i;
  }
  EXPECT_NE(FreshRun(a, false), FreshRun(a_changed, false));
}

TEST_P(FullyConnectedTest, WeightsFromAnInputAreReadEveryRun) {
  const std::vector<uint8_t> input = Pattern(kBatches * kDepth, 3);
  const std::vector<uint8_t> w1 = Pattern(kUnits * kDepth, 5);
  const std::vector<uint8_t> w2 = Pattern(kUnits * kDepth, 9);
  FullyConnected node(/*constant_weights=*/false, /*skip_unchanged=*/GetParam());
  const std::vector<uint8_t> first = node.Run(input, true, &w1);
  const std::vector<uint8_t> second = node.Run(input, true, &w2);
  EXPECT_NE(first, second);
  EXPECT_FALSE(node.ProductLeftOut());
  EXPECT_EQ(node.Run(input, true, &w1), first);
  EXPECT_FALSE(node.ProductLeftOut());
  EXPECT_EQ(node.Run(input, true, &w1), first);
  EXPECT_EQ(node.ProductLeftOut(), GetParam());
  // The constant weights are w1: the same bytes as a node that holds them.
  EXPECT_EQ(first, FreshRun(input, true));
}

INSTANTIATE_TEST_SUITE_P(SkippingUnchangedNodes, FullyConnectedTest, ::testing::Bool());

struct Layer {
  std::string name;
  int batches, depth, units;
  float input_scale;
  int32_t input_zero_point;
  float weight_scale;
  int32_t weight_zero_point;
  float output_scale;
  int32_t output_zero_point;
  TfLiteFusedActivation activation;
};

// The layer's bytes from the library's own fully connected operator.
std::vector<uint8_t> LibraryBytes(const Layer& l, const std::vector<uint8_t>& input,
                                  const std::vector<uint8_t>& weights,
                                  const std::vector<int32_t>& bias, uint8_t low, uint8_t high) {
  xnn_operator_t op = nullptr;
  EXPECT_EQ(xnn_create_fully_connected_nc_qu8(
                l.depth, l.units, l.depth, l.units, static_cast<uint8_t>(l.input_zero_point),
                l.input_scale, static_cast<uint8_t>(l.weight_zero_point), l.weight_scale,
                weights.data(), bias.data(), static_cast<uint8_t>(l.output_zero_point),
                l.output_scale, low, high, 0, &op),
            xnn_status_success);
  XnnpackOp owner(op);
  std::vector<uint8_t> out(static_cast<size_t>(l.batches) * l.units);
  EXPECT_EQ(xnn_setup_fully_connected_nc_qu8(op, l.batches, input.data(), out.data(), nullptr),
            xnn_status_success);
  EXPECT_EQ(xnn_run_operator(op, nullptr), xnn_status_success);
  return out;
}

// The token loop's layers of one row (depths 44 to 384, units 1 to 264)
// and a batch of rows, zero points at both ends, activations that clamp
// and scales that round many sums to a half.
TEST(FullyConnectedUint8Test, FastBytesEqualTheLibraryOperator) {
  ASSERT_TRUE(XnnpackAvailable());
  // clang-format off
  const Layer layers[] = {
      {"144 -> 128, RELU6", 1, 144, 128, 0.05f, 120, 0.01f, 130, 0.03f, 0, kTfLiteActRelu6},
      {"384 -> 256", 1, 384, 256, 0.02f, 3, 0.004f, 200, 0.05f, 128, kTfLiteActNone},
      {"44 -> 264", 1, 44, 264, 0.004f, 0, 0.02f, 255, 0.01f, 140, kTfLiteActNone},
      {"256 -> 2", 1, 256, 2, 0.03f, 255, 0.002f, 0, 0.2f, 77, kTfLiteActNone},
      {"44 rows of 64 -> 1", 44, 64, 1, 0.1f, 128, 0.05f, 128, 0.5f, 100, kTfLiteActNone},
      {"a batch of 9, 36 -> 70, RELU", 9, 36, 70, 0.05f, 17, 0.01f, 99, 0.005f, 30, kTfLiteActRelu},
      {"depth not a multiple of four", 2, 30, 40, 0.05f, 17, 0.01f, 99, 0.02f, 30, kTfLiteActNone},
  };
  // clang-format on
  std::mt19937 random(23);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int32_t> bias_value(-20000, 20000);
  for (const Layer& l : layers) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> input(static_cast<size_t>(l.batches) * l.depth);
    std::vector<uint8_t> weights(static_cast<size_t>(l.units) * l.depth);
    std::vector<int32_t> bias(l.units);
    for (uint8_t& v : input) v = static_cast<uint8_t>(byte(random));
    for (uint8_t& v : weights) v = static_cast<uint8_t>(byte(random));
    for (int32_t& v : bias) v = bias_value(random);
    const std::vector<int32_t> out_shape{l.batches, l.units};
    Interpreter interpreter;
    Subgraph& g = interpreter.primary_subgraph();
    g.AddTensors(4, nullptr);
    g.SetTensorParametersReadWrite(0, kTfLiteUInt8, "input", {l.batches, l.depth},
                                   {l.input_scale, l.input_zero_point});
    g.SetTensorParametersReadOnly(1, kTfLiteUInt8, "weights", {l.units, l.depth},
                                  {l.weight_scale, l.weight_zero_point},
                                  reinterpret_cast<const char*>(weights.data()), weights.size());
    g.SetTensorParametersReadOnly(2, kTfLiteInt32, "bias", {l.units},
                                  {l.input_scale * l.weight_scale, 0},
                                  reinterpret_cast<const char*>(bias.data()),
                                  bias.size() * sizeof(int32_t));
    g.SetTensorParametersReadWrite(3, kTfLiteUInt8, "output", {},
                                   {l.output_scale, l.output_zero_point});
    g.SetInputs({0});
    g.SetOutputs({3});
    auto* params = static_cast<TfLiteFullyConnectedParams*>(
        std::calloc(1, sizeof(TfLiteFullyConnectedParams)));
    params->activation = l.activation;
    g.AddNodeWithParameters({0, 1, 2}, {3}, nullptr, 0, params,
                            ops::builtin::Register_FULLY_CONNECTED());
    ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
    std::copy(input.begin(), input.end(), interpreter.tensor(0)->data.uint8);
    ASSERT_EQ(interpreter.Invoke(), kTfLiteOk);
    const TfLiteTensor* out = interpreter.tensor(3);
    // The activation's range in output bytes, as the kernel clamps to it.
    const auto byte_of = [&](float value) {
      return std::clamp(static_cast<int>(std::round(value / l.output_scale)) + l.output_zero_point,
                        0, 255);
    };
    const uint8_t low = static_cast<uint8_t>(
        l.activation == kTfLiteActNone ? 0 : byte_of(0.0f));
    const uint8_t high = static_cast<uint8_t>(
        l.activation == kTfLiteActRelu6 ? byte_of(6.0f) : 255);
    EXPECT_EQ(std::vector<uint8_t>(out->data.uint8, out->data.uint8 + out->bytes),
              LibraryBytes(l, input, weights, bias, low, high));
  }
}

}  // namespace
}  // namespace tflite
