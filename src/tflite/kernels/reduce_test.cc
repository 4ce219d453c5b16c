// uint8 MEAN over one run of neighbouring axes sums whole rows of bytes at a
// time; every shape and set of axes must give the bytes of the reference
// path, which sums element by element in int64, including axes that are not
// one run (which take the reference's way on both paths), kept dimensions
// and sums large enough to need more than sixteen bits. Means over few
// elements look their bytes up by the sum: every sum from all bytes 0 to all
// bytes 255 must give the reference's byte, under quantisations that clamp
// at either end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/c/builtin_op_data.h"
#include "tflite/interpreter.h"
#include "tflite/kernels/byte_patterns_test_util.h"
#include "tflite/kernels/builtin_kernels.h"

namespace tflite {
namespace {

struct Quantization {
  float scale;
  int32_t zero_point;
};

// Runs one uint8 MEAN node over `axes` of `input` (of `shape`) on the chosen path.
std::vector<uint8_t> RunMean(const std::vector<int>& shape, const std::vector<int32_t>& axes,
                             bool keep_dims, bool reference, const std::vector<uint8_t>& input,
                             Quantization in_q = {0.05f, 120}, Quantization out_q = {0.03f, 100}) {
  Interpreter interpreter;
  Subgraph& g = interpreter.primary_subgraph();
  g.AddTensors(3, nullptr);
  g.SetTensorParametersReadWrite(0, kTfLiteUInt8, "input", shape, {in_q.scale, in_q.zero_point});
  g.SetTensorParametersReadOnly(1, kTfLiteInt32, "axes", {static_cast<int>(axes.size())},
                                {0.0f, 0}, reinterpret_cast<const char*>(axes.data()),
                                axes.size() * sizeof(int32_t));
  g.SetTensorParametersReadWrite(2, kTfLiteUInt8, "out", {}, {out_q.scale, out_q.zero_point});
  g.SetInputs({0});
  g.SetOutputs({2});
  auto* params = static_cast<TfLiteReducerParams*>(std::malloc(sizeof(TfLiteReducerParams)));
  params->keep_dims = keep_dims;
  g.AddNodeWithParameters({0, 1}, {2}, nullptr, 0, params, ops::builtin::Register_MEAN());
  EXPECT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  interpreter.SetUseReferenceKernels(reference);
  std::copy(input.begin(), input.end(), interpreter.tensor(0)->data.uint8);
  EXPECT_EQ(interpreter.Invoke(), kTfLiteOk);
  const TfLiteTensor* out = interpreter.tensor(2);
  return std::vector<uint8_t>(out->data.uint8, out->data.uint8 + out->bytes);
}

TEST(ReduceTest, MeanGivesTheReferenceBytes) {
  struct Case {
    std::vector<int> shape;
    std::vector<int32_t> axes;
    bool keep_dims;
  } cases[] = {
      {{6, 44, 64}, {1}, false},        // the token loop's mean over feature rows
      {{6, 44, 64}, {-2}, true},        // the same axis counted from the end, kept
      {{3, 5, 7, 9}, {1, 2}, false},    // a run of two axes
      {{4, 33}, {1}, false},            // the last axis
      {{17, 6}, {0}, false},            // the first axis
      {{2, 3, 4}, {0, 1, 2}, true},     // every axis
      {{2, 3, 4, 5}, {0, 2}, false},    // not one run
      {{1, 70000, 2}, {1}, false},      // sums beyond sixteen bits
      {{2, 257, 70}, {1}, false},       // the most rows summed in 16 bits, a partial 64 columns
      {{3, 258, 5}, {1}, false},        // one row more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MEAN of " + std::to_string(Count(c.shape)) + " over " +
                 std::to_string(c.axes.size()) + " axes from " + std::to_string(c.axes[0]));
    // A byte pattern, and every byte 255: the largest sums.
    for (const std::vector<uint8_t>& input :
         {Pattern(Count(c.shape), 3), std::vector<uint8_t>(Count(c.shape), 255)}) {
      const std::vector<uint8_t> fast = RunMean(c.shape, c.axes, c.keep_dims, false, input);
      const std::vector<uint8_t> reference = RunMean(c.shape, c.axes, c.keep_dims, true, input);
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(fast, reference);
    }
  }
}

TEST(ReduceTest, MeanOfFewElementsGivesTheReferenceByteForEverySum) {
  struct Case {
    int count;  // elements reduced per output
    Quantization in, out;
  } cases[] = {
      {44, {0.05f, 120}, {0.03f, 100}},  // the token loop's rows; clamps at both ends
      {44, {0.02f, 0}, {0.5f, 255}},     // every output near the top
      {1, {0.1f, 7}, {0.1f, 7}},         // a mean over one element is the byte itself
      {64, {0.004f, 200}, {0.001f, 3}},  // the largest tabled count
      {65, {0.004f, 200}, {0.001f, 3}},  // the smallest that is not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("MEAN over " + std::to_string(c.count) + " elements");
    // Row o holds o % count bytes of o / count + 1 and the rest of o / count:
    // its sum is o, so every sum from 0 to 255 x count appears once.
    const int outputs = 255 * c.count + 1;
    std::vector<uint8_t> input(static_cast<size_t>(outputs) * c.count);
    for (int o = 0; o < outputs; ++o) {
      for (int k = 0; k < c.count; ++k) {
        input[static_cast<size_t>(o) * c.count + k] =
            static_cast<uint8_t>(o / c.count + (k < o % c.count ? 1 : 0));
      }
    }
    const std::vector<int> shape{outputs, c.count};
    const std::vector<uint8_t> fast = RunMean(shape, {1}, false, false, input, c.in, c.out);
    const std::vector<uint8_t> reference = RunMean(shape, {1}, false, true, input, c.in, c.out);
    ASSERT_EQ(reference.size(), static_cast<size_t>(outputs));
    EXPECT_EQ(fast, reference);
  }
}

}  // namespace
}  // namespace tflite
