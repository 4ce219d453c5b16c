// A fully connected node keeps its last input and output: a repeated input
// must give the bytes of a fresh run, and another input (down to one byte)
// or other weights must be computed again, on either kernel path.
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

// One uint8 FULLY_CONNECTED node. Tensors: 0 input, 1 weights, 2 bias,
// 3 output. With constant_weights false the weights are a graph input.
class FullyConnected {
 public:
  explicit FullyConnected(bool constant_weights)
      : weights_(Pattern(kUnits * kDepth, 5)), bias_(kUnits) {
    for (int i = 0; i < kUnits; ++i) bias_[i] = 300 * i - 1500;
    Subgraph& g = interpreter_.primary_subgraph();
    g.AddTensors(4, nullptr);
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
    g.SetTensorParametersReadWrite(3, kTfLiteUInt8, "output", {}, {0.03f, 100});
    g.SetInputs(constant_weights ? std::vector<int>{0} : std::vector<int>{0, 1});
    g.SetOutputs({3});
    g.AddNodeWithParameters({0, 1, 2}, {3}, nullptr, 0, nullptr,
                            ops::builtin::Register_FULLY_CONNECTED());
    EXPECT_EQ(interpreter_.AllocateTensors(), kTfLiteOk);
  }

  std::vector<uint8_t> Run(const std::vector<uint8_t>& input, bool reference,
                           const std::vector<uint8_t>* weights = nullptr) {
    interpreter_.SetUseReferenceKernels(reference);
    std::copy(input.begin(), input.end(), interpreter_.tensor(0)->data.uint8);
    if (weights != nullptr) {
      std::copy(weights->begin(), weights->end(), interpreter_.tensor(1)->data.uint8);
    }
    EXPECT_EQ(interpreter_.Invoke(), kTfLiteOk);
    const TfLiteTensor* out = interpreter_.tensor(3);
    return std::vector<uint8_t>(out->data.uint8, out->data.uint8 + out->bytes);
  }

 private:
  std::vector<uint8_t> weights_;
  std::vector<int32_t> bias_;
  Interpreter interpreter_;
};

std::vector<uint8_t> FreshRun(const std::vector<uint8_t>& input, bool reference) {
  FullyConnected node(/*constant_weights=*/true);
  return node.Run(input, reference);
}

TEST(FullyConnectedTest, EveryRunGivesTheBytesOfAFreshRun) {
  const std::vector<uint8_t> a = Pattern(kBatches * kDepth, 1);
  const std::vector<uint8_t> b = Pattern(kBatches * kDepth, 2);
  std::vector<uint8_t> a_changed = a;
  a_changed.back() ^= 0x40;  // only the last byte of the last batch differs
  FullyConnected node(/*constant_weights=*/true);
  struct Step {
    const std::vector<uint8_t>* input;
    bool reference;
  } steps[] = {{&a, false}, {&a, false}, {&b, false}, {&a, false}, {&a_changed, false},
               {&a_changed, true}, {&a_changed, false}, {&a, true}, {&a, true}};
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(node.Run(*s.input, s.reference), FreshRun(*s.input, s.reference)) << "step " << i;
    ++i;
  }
  EXPECT_NE(FreshRun(a, false), FreshRun(a_changed, false));
}

TEST(FullyConnectedTest, WeightsFromAnInputAreReadEveryRun) {
  const std::vector<uint8_t> input = Pattern(kBatches * kDepth, 3);
  const std::vector<uint8_t> w1 = Pattern(kUnits * kDepth, 5);
  const std::vector<uint8_t> w2 = Pattern(kUnits * kDepth, 9);
  FullyConnected node(/*constant_weights=*/false);
  const std::vector<uint8_t> first = node.Run(input, true, &w1);
  const std::vector<uint8_t> second = node.Run(input, true, &w2);
  EXPECT_NE(first, second);
  EXPECT_EQ(node.Run(input, true, &w1), first);
  // The constant weights are w1: the same bytes as a node that holds them.
  EXPECT_EQ(first, FreshRun(input, true));
}

}  // namespace
}  // namespace tflite
