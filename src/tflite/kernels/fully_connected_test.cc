// A fully connected node run again and again, with and without leaving it
// out while its inputs stay the same: a repeated input must give the bytes
// of a fresh run, and another input (down to one byte) or other weights
// must be computed again, on either kernel path.
#include <cstdint>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/interpreter.h"
#include "tflite/kernels/builtin_kernels.h"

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

}  // namespace
}  // namespace tflite
