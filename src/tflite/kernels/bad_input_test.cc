// Kernels given inconsistent shapes, indices or quantisations fail at
// prepare or invoke with a message, and never read or write out of bounds.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tflite/c/builtin_op_data.h"
#include "tflite/interpreter.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/testing/collecting_error_reporter.h"

namespace tflite {
namespace {

using ::testing::HasSubstr;
namespace builtin = ops::builtin;

// Builds graphs of a single operator from in-memory tensor layouts and checks that the kernel
// either fails with the expected message or gives the defined edge value. A test fills a vector of
// layouts, the last of which is the output, and passes it to OneNode with a registration and
// optional parameters. AllocateTensors then drives the kernel's prepare step and Invoke its eval
// step, while the reporter inside OneNode gathers the error text that the test matches. The
// layouts must outlive the node and keep their byte vectors unchanged, because constant tensors
// point into them.
struct TensorLayout {
  TfLiteType type;
  std::vector<int> dims;
  std::vector<char> constant;  // empty: a graph input (or the output)
  TfLiteQuantizationParams params{0.0f, 0};
};

// Copies the values in host byte order, so two int32 values become 8 bytes. An empty vector gives
// an empty result, which OneNode takes to mean that the tensor is not constant.
template <typename T>
std::vector<char> Bytes(std::vector<T> values) {
  std::vector<char> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// The copy is bytewise, so Params must be trivially copyable. The block is not freed here: its
// pointer goes through OneNode to AddNodeWithParameters.
template <typename Params>
void* NewParams(Params p) {
  void* data = std::malloc(sizeof(Params));
  std::memcpy(data, &p, sizeof(Params));
  return data;
}

// One node over the given tensors; the last tensor is its output. Constant
// bytes live in the layouts, which outlives the interpreter.
class OneNode {
 public:
  // Tensor indices equal positions in the layouts, which must not be empty because the last one
  // becomes the output.
  OneNode(std::vector<TensorLayout>* layouts, TfLiteRegistration* kernel,
          void* params)
      : interpreter_(&reporter_) {
    Subgraph& g = interpreter_.primary_subgraph();
    g.AddTensors(static_cast<int>(layouts->size()), nullptr);
    std::vector<int> inputs, graph_inputs;
    for (size_t i = 0; i < layouts->size(); ++i) {
      TensorLayout& s = (*layouts)[i];
      const int index = static_cast<int>(i);
      if (!s.constant.empty()) {
        g.SetTensorParametersReadOnly(index, s.type, "c", s.dims, s.params,
                                      s.constant.data(), s.constant.size());
      } else {
        g.SetTensorParametersReadWrite(index, s.type, "t", s.dims, s.params);
        // Constants are left out, so typed_input_tensor counts only the other inputs. With two
        // non-constant inputs the second is number 1; if it is constant, number 0 is the only one.
        if (i + 1 < layouts->size()) graph_inputs.push_back(index);
      }
      // The node itself takes every tensor but the last, constant or not, in layout order.
      if (i + 1 < layouts->size()) inputs.push_back(index);
    }
    const int output = static_cast<int>(layouts->size()) - 1;
    g.SetInputs(graph_inputs);
    g.SetOutputs({output});
    g.AddNodeWithParameters(inputs, {output}, nullptr, 0, params, kernel);
  }

  Interpreter& interpreter() { return interpreter_; }
  const std::string& errors() const { return reporter_.text(); }

 private:
  // Declared before the interpreter, which is built with its address: the reporter is constructed
  // first and destroyed last.
  testing::CollectingErrorReporter reporter_;
  Interpreter interpreter_;
};

// The table has 4 rows, so 4 is the first index past the end and -1 the last one before it. 1 <<
// 30 is far enough out that a 32-bit byte offset would overflow. The valid index 1 comes first, so
// the kernel has to look beyond the first element.
TEST(BadInputTest, GatherIndexOutsideTheTableFailsAtInvoke) {
  for (int bad : {4, -1, 1 << 30}) {
    std::vector<TensorLayout> layouts = {
        {kTfLiteFloat32, {4, 2}},
        {kTfLiteInt32, {2}, Bytes<int32_t>({1, bad})},
        {kTfLiteFloat32, {}}};
    OneNode node(&layouts, builtin::Register_GATHER(),
                 NewParams(TfLiteGatherParams{0, 0}));
    // Prepare succeeds although the indices are constant: their values are examined only when the
    // node runs.
    ASSERT_EQ(node.interpreter().AllocateTensors(), kTfLiteOk);
    EXPECT_EQ(node.interpreter().Invoke(), kTfLiteError) << bad;
    EXPECT_THAT(node.errors(), HasSubstr("is outside 0..3"));
  }
}

TEST(BadInputTest, GatherIndexFromAnInputIsCheckedEveryRun) {
  std::vector<TensorLayout> layouts = {{kTfLiteFloat32, {3, 2}},
                                   {kTfLiteInt32, {1}},
                                   {kTfLiteFloat32, {}}};
  // With null parameters the kernel gathers along axis 0. Index 2 shows this, being valid among
  // the 3 rows but not among the 2 columns.
  OneNode node(&layouts, builtin::Register_GATHER(), nullptr);
  Interpreter& interpreter = node.interpreter();
  ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  interpreter.typed_input_tensor<int32_t>(1)[0] = 2;
  EXPECT_EQ(interpreter.Invoke(), kTfLiteOk);
  // No new allocation happens between the runs, so a check done once and remembered would let this
  // 3 through.
  interpreter.typed_input_tensor<int32_t>(1)[0] = 3;
  EXPECT_EQ(interpreter.Invoke(), kTfLiteError);
}

// The tensor is 4 x 3. A size of -1 takes the rest of a dimension, while -2 has no meaning and
// fails. 3 + 2 rows pass the end at 4, and so do 4 columns out of 3. Starting at row 4 with size 0
// is a valid empty slice.
TEST(BadInputTest, SliceOutsideTheTensorFailsAtPrepare) {
  struct Case {
    std::vector<int32_t> begin, size;
    bool ok;
  } cases[] = {{{1, 0}, {2, -1}, true},   {{3, 0}, {2, 1}, false},
               {{-1, 0}, {1, 1}, false},  {{0, 0}, {1, 4}, false},
               {{4, 0}, {0, 3}, true},    {{0, 0}, {-2, 1}, false}};
  for (const Case& c : cases) {
    std::vector<TensorLayout> layouts = {{kTfLiteFloat32, {4, 3}},
                                     {kTfLiteInt32, {2}, Bytes(c.begin)},
                                     {kTfLiteInt32, {2}, Bytes(c.size)},
                                     {kTfLiteFloat32, {}}};
    OneNode node(&layouts, builtin::Register_SLICE(), nullptr);
    EXPECT_EQ(node.interpreter().AllocateTensors() == kTfLiteOk, c.ok)
        << c.begin[0] << "+" << c.size[0];
    if (c.ok) {
      // The accepted cases are also run, which covers the eval step with an empty output.
      EXPECT_EQ(node.interpreter().Invoke(), kTfLiteOk);
    }
  }
}

TEST(BadInputTest, ShapeAndQuantisationMismatchesFailAtPrepare) {
  const TfLiteQuantizationParams q{0.1f, 10};
  struct Case {
    const char* name;
    // Owned by the case, so the constant bytes outlive the node built in the loop below.
    std::vector<TensorLayout> layouts;
    TfLiteRegistration* kernel;
    void* params;
    const char* message;
  };
  std::vector<Case> cases;
  // The last dimensions are 3 and 4: they differ and neither is 1.
  cases.push_back({"add of unbroadcastable shapes",
                   {{kTfLiteFloat32, {2, 3}}, {kTfLiteFloat32, {4}}, {kTfLiteFloat32, {}}},
                   builtin::Register_ADD(), NewParams(TfLiteAddParams{kTfLiteActNone}),
                   "cannot be broadcast"});
  cases.push_back({"mul with a zero point out of range",
                   {{kTfLiteUInt8, {2}, {}, q},
                    {kTfLiteUInt8, {2}, {}, {0.1f, 300}},
                    {kTfLiteUInt8, {}, {}, q}},
                   builtin::Register_MUL(), nullptr, "zero point in 0..255"});
  // Along axis 1 the other dimension has to agree, and here it is 2 against 3. The expected text
  // is part of the condition as written in concatenation.cc, so renaming its variables breaks this
  // case.
  cases.push_back({"concatenation of mismatched extents",
                   {{kTfLiteFloat32, {2, 3}}, {kTfLiteFloat32, {3, 3}}, {kTfLiteFloat32, {}}},
                   builtin::Register_CONCATENATION(),
                   NewParams(TfLiteConcatenationParams{1, kTfLiteActNone}),
                   "!= shape[d]"});
  cases.push_back({"concatenation axis out of range",
                   {{kTfLiteFloat32, {2, 3}}, {kTfLiteFloat32, {2, 3}}, {kTfLiteFloat32, {}}},
                   builtin::Register_CONCATENATION(),
                   NewParams(TfLiteConcatenationParams{5, kTfLiteActNone}),
                   "axis out of range"});
  // The input's 10 elements cannot be split into rows of 4, the depth of the weights.
  cases.push_back({"fully connected depth mismatch",
                   {{kTfLiteFloat32, {2, 5}},
                    {kTfLiteFloat32, {3, 4}, Bytes(std::vector<float>(12, 1.0f))},
                    {kTfLiteFloat32, {}}},
                   builtin::Register_FULLY_CONNECTED(), nullptr,
                   "not a multiple of the weights' depth"});
  // The requested output has 5 channels, but the weights produce 3.
  cases.push_back({"transpose convolution channel mismatch",
                   {{kTfLiteInt32, {4}, Bytes<int32_t>({1, 4, 4, 5})},
                    {kTfLiteFloat32, {3, 2, 2, 1}, Bytes(std::vector<float>(12, 1.0f))},
                    {kTfLiteFloat32, {1, 2, 2, 1}},
                    {kTfLiteFloat32, {}}},
                   builtin::Register_TRANSPOSE_CONV(),
                   NewParams(TfLiteTransposeConvParams{kTfLitePaddingSame, 2, 2,
                                                       kTfLiteActNone}),
                   "s[3]"});
  // The tensor has rank 2, so axis 2 is the first invalid one.
  cases.push_back({"reduction axis out of range",
                   {{kTfLiteFloat32, {2, 3}},
                    {kTfLiteInt32, {1}, Bytes<int32_t>({2})},
                    {kTfLiteFloat32, {}}},
                   builtin::Register_REDUCE_MAX(), nullptr, "axis out of range"});
  // The zero points agree and only the scales differ, 0.1 against 0.2, so the scale has to be
  // compared too.
  cases.push_back({"max pool with a different output quantisation",
                   {{kTfLiteUInt8, {1, 4, 4, 1}, {}, q},
                    {kTfLiteUInt8, {}, {}, {0.2f, 10}}},
                   builtin::Register_MAX_POOL_2D(),
                   NewParams(TfLitePoolParams{kTfLitePaddingSame, 1, 1, 2, 2,
                                              kTfLiteActNone}),
                   "quantised like the input"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneNode node(&c.layouts, c.kernel, c.params);
    EXPECT_EQ(node.interpreter().AllocateTensors(), kTfLiteError);
    // Matching the message shows that the node failed for the intended reason and not through some
    // other mistake in the layouts.
    EXPECT_THAT(node.errors(), HasSubstr(c.message));
  }
}

TEST(BadInputTest, QuantizeMapsNanAndInfinitiesIntoRange) {
  std::vector<TensorLayout> layouts = {{kTfLiteFloat32, {4}},
                                   {kTfLiteUInt8, {}, {}, {0.5f, 100}}};
  OneNode node(&layouts, builtin::Register_QUANTIZE(), nullptr);
  Interpreter& interpreter = node.interpreter();
  ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  float* in = interpreter.typed_input_tensor<float>(0);
  in[0] = std::nanf("");
  in[1] = INFINITY;
  in[2] = -INFINITY;
  in[3] = 1.25f;  // 2.5 steps round away from zero
  ASSERT_EQ(interpreter.Invoke(), kTfLiteOk);
  const uint8_t* out = interpreter.typed_output_tensor<uint8_t>(0);
  EXPECT_EQ(out[0], 100);
  // Infinity is limited to 1e9 steps, and adding the zero point then clamps to the top of the
  // range.
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 0);
  // 100 + 3. Rounding half to even would give 102.
  EXPECT_EQ(out[3], 103);
}

// An input scale so large that the lowest bytes stand for -inf: hard swish
// is 0 there (the value of every input at or below -3), not NaN.
TEST(BadInputTest, HardSwishOfInfiniteInputsStaysInRange) {
  std::vector<TensorLayout> layouts = {{kTfLiteUInt8, {4}, {}, {1e38f, 128}},
                                   {kTfLiteUInt8, {}, {}, {0.1f, 10}}};
  OneNode node(&layouts, builtin::Register_HARD_SWISH(), nullptr);
  Interpreter& interpreter = node.interpreter();
  ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  uint8_t* in = interpreter.typed_input_tensor<uint8_t>(0);
  const uint8_t bytes[] = {0, 127, 128, 255};  // -inf, -1e38, 0, +inf
  std::memcpy(in, bytes, sizeof bytes);
  ASSERT_EQ(interpreter.Invoke(), kTfLiteOk);
  const uint8_t* out = interpreter.typed_output_tensor<uint8_t>(0);
  // The first three inputs give zero, which is stored as the zero point 10. Positive infinity
  // stays infinite through the function and saturates at 255.
  EXPECT_THAT(std::vector<uint8_t>(out, out + 4), ::testing::ElementsAre(10, 10, 10, 255));

  // Float tensors use no table, so the function is evaluated for each element at run time.
  std::vector<TensorLayout> float_specs = {{kTfLiteFloat32, {3}}, {kTfLiteFloat32, {}}};
  OneNode float_node(&float_specs, builtin::Register_HARD_SWISH(), nullptr);
  Interpreter& float_interpreter = float_node.interpreter();
  ASSERT_EQ(float_interpreter.AllocateTensors(), kTfLiteOk);
  float* x = float_interpreter.typed_input_tensor<float>(0);
  x[0] = -INFINITY;
  x[1] = -4;
  x[2] = 1;
  ASSERT_EQ(float_interpreter.Invoke(), kTfLiteOk);
  const float* y = float_interpreter.typed_output_tensor<float>(0);
  // Negative zero compares equal to 0, so this excludes NaN but does not test the sign.
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_TRUE(std::signbit(y[1]));  // x * 0 for finite x, as before
  EXPECT_FLOAT_EQ(y[2], 4.0f / 6.0f);
}

}  // namespace
}  // namespace tflite
