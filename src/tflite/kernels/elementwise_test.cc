// uint8 ADD and MUL look their results up in a table of every pair of input
// bytes; rows where both inputs run contiguously take sixteen lookups at a
// time on processors with AVX-512, rows where one input is one byte
// throughout sixty-four at a time with AVX-512 VBMI. Every shape must give
// the bytes of the one-at-a-time lookups of the reference path, including
// the rows' tails and the broadcasts that leave a strided row.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/interpreter.h"
#include "tflite/kernels/byte_patterns_test_util.h"
#include "tflite/kernels/builtin_kernels.h"

namespace tflite {
namespace {

// Runs one uint8 node over the two inputs on the chosen path.
std::vector<uint8_t> RunNode(TfLiteRegistration* registration, const std::vector<int>& a_shape,
                         const std::vector<int>& b_shape, bool reference) {
  Interpreter interpreter;
  Subgraph& g = interpreter.primary_subgraph();
  g.AddTensors(3, nullptr);
  g.SetTensorParametersReadWrite(0, kTfLiteUInt8, "a", a_shape, {0.05f, 120});
  g.SetTensorParametersReadWrite(1, kTfLiteUInt8, "b", b_shape, {0.03f, 90});
  g.SetTensorParametersReadWrite(2, kTfLiteUInt8, "out", {}, {0.07f, 110});
  g.SetInputs({0, 1});
  g.SetOutputs({2});
  g.AddNodeWithParameters({0, 1}, {2}, nullptr, 0, nullptr, registration);
  EXPECT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  interpreter.SetUseReferenceKernels(reference);
  const std::vector<uint8_t> a = Pattern(Count(a_shape), 1);
  const std::vector<uint8_t> b = Pattern(Count(b_shape), 2);
  std::copy(a.begin(), a.end(), interpreter.tensor(0)->data.uint8);
  std::copy(b.begin(), b.end(), interpreter.tensor(1)->data.uint8);
  EXPECT_EQ(interpreter.Invoke(), kTfLiteOk);
  const TfLiteTensor* out = interpreter.tensor(2);
  return std::vector<uint8_t>(out->data.uint8, out->data.uint8 + out->bytes);
}

TEST(ElementwiseTest, TableLookupsGiveTheReferenceBytes) {
  struct Case {
    std::vector<int> a, b;
  } cases[] = {
      {{22, 96}, {22, 96}},         // the token model's rows, whole gathers
      {{22, 96}, {1, 96}},          // one row added to every row
      {{1, 1}, {1, 1}},             // a tail only
      {{3, 15}, {3, 15}},           // tails only
      {{2, 17}, {2, 17}},           // a gather and a tail of one
      {{4, 2, 33}, {2, 33}},        // rank 3 against rank 2
      {{5, 17}, {5, 1}},            // b broadcast along the row: strided
      {{1, 40}, {6, 40}},           // a broadcast over the rows
      {{7, 1}, {1, 19}},            // an outer product of shapes
      {{6, 44, 1}, {44, 64}},       // the token loop's weights: whole permutes
      {{3, 1}, {3, 131}},           // permutes and a tail of three
      {{2, 1, 1}, {2, 5, 63}},      // a tail only
  };
  for (auto* registration : {ops::builtin::Register_ADD(), ops::builtin::Register_MUL()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(registration == ops::builtin::Register_ADD() ? "ADD" : "MUL") +
                   " of " + std::to_string(Count(c.a)) + " and " + std::to_string(Count(c.b)));
      const std::vector<uint8_t> fast = RunNode(registration, c.a, c.b, false);
      const std::vector<uint8_t> reference = RunNode(registration, c.a, c.b, true);
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(fast, reference);
    }
  }
}

}  // namespace
}  // namespace tflite
