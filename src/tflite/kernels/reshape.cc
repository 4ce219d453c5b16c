// RESHAPE: the same elements under a new shape, taken from a constant int32
// shape tensor (second input) or else from the options. One extent may be
// -1; it is inferred, so a reshape follows a resized input.
#include <cstring>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

// Prepare works out every output extent from the constant shape and the input's element count,
// then has the context resize the output; Eval copies the bytes across unchanged. The output's
// size is all that passes between the two, so the registration has no Init or Free, and Eval
// relies on Prepare having succeeded first.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE(context, NumInputs(node) == 1 || NumInputs(node) == 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* shape_tensor = GetOptionalInputTensor(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && output != nullptr);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);

  std::vector<int> shape;
  // A shape tensor that is not one-dimensional, such as a scalar, is passed over and the options
  // are read instead.
  if (shape_tensor != nullptr && NumDimensions(shape_tensor) == 1) {
    TF_LITE_ENSURE_MSG(context, IsConstantTensor(shape_tensor),
                       "RESHAPE needs a constant shape");
    TF_LITE_ENSURE_TYPES_EQ(context, shape_tensor->type, kTfLiteInt32);
    shape.assign(shape_tensor->data.i32,
                 shape_tensor->data.i32 + NumElements(shape_tensor));
  } else {
    const auto* params = static_cast<const TfLiteReshapeParams*>(node->builtin_data);
    TF_LITE_ENSURE_MSG(context, params != nullptr,
                       "RESHAPE has neither a shape tensor nor options");
    shape.assign(params->shape, params->shape + params->num_dimensions);
  }

  const int64_t count = NumElements(input);
  TF_LITE_ENSURE(context, count >= 0);
  int infer = -1;
  // Product of the extents other than -1. An empty shape leaves it at 1, so only a one-element
  // input reshapes to a scalar.
  int64_t known = 1;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == -1) {
      TF_LITE_ENSURE_MSG(context, infer == -1, "more than one -1 in the shape");
      infer = static_cast<int>(i);
    } else {
      TF_LITE_ENSURE_MSG(context, shape[i] >= 0, "negative extent in the shape");
      known *= shape[i];
      // Checked after each factor, so the product is bounded before the next multiplication.
      TF_LITE_ENSURE_MSG(context, known <= kMaxTensorElements,
                         "shape too large");
    }
  }
  if (infer >= 0) {
    // With 12 elements and the shape {3, -1, 2}, known is 6 and the missing extent becomes 2. A
    // zero extent beside a -1 is refused, even for an empty input, since the division would be
    // undefined.
    TF_LITE_ENSURE_MSG(context, known > 0 && count % known == 0,
                       "the elements do not divide into the shape");
    shape[infer] = static_cast<int>(count / known);
    known = count;
  }
  if (known != count) {
    TF_LITE_KERNEL_LOG(context, "RESHAPE of %lld elements into a shape of "
                                "%lld.",
                       static_cast<long long>(count),
                       static_cast<long long>(known));
    return kTfLiteError;
  }
  return context->ResizeTensor(context, output, CreateDims(shape));
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  // An empty output may have no buffer, so memcpy is not called for it.
  if (output->bytes > 0) {
    std::memcpy(output->data.raw, input->data.raw_const, output->bytes);
  }
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_RESHAPE() {
  static TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval};
  return &r;
}

}  // namespace tflite::ops::builtin
