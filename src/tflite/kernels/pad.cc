// PAD: constant padding of up to six dimensions. Quantised tensors are
// padded with the zero point (the value that dequantises to 0), others with
// 0. The padding amounts must be a constant int32 or int64 [rank, 2] tensor.
// The kernel fills the output and copies the largest contiguous runs of the
// input, which is memory-bound already, so it has no separate fast path.
#include <cstring>
#include <vector>

#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

constexpr int kMaxPadDimensions = 6;

struct OpData {
  int rank = 0;
  int before[kMaxPadDimensions] = {};
  int input_dims[kMaxPadDimensions] = {};
  int output_dims[kMaxPadDimensions] = {};
};

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, NumInputs(node) == 2 || NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* paddings = GetInput(context, node, 1);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && paddings != nullptr &&
                              output != nullptr);
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, input->type);
  TF_LITE_ENSURE_MSG(context, TfLiteTypeSizeOf(input->type) > 0,
                     "unsupported tensor type");
  const int rank = NumDimensions(input);
  TF_LITE_ENSURE_MSG(context, rank <= kMaxPadDimensions,
                     "PAD supports at most six dimensions");
  TF_LITE_ENSURE_MSG(context, IsConstantTensor(paddings),
                     "PAD needs constant paddings");
  TF_LITE_ENSURE_MSG(context,
                     paddings->type == kTfLiteInt32 ||
                         paddings->type == kTfLiteInt64,
                     "paddings must be int32 or int64");
  TF_LITE_ENSURE_EQ(context, NumElements(paddings), 2 * rank);
  if (input->type == kTfLiteUInt8) {
    TF_LITE_ENSURE_EQ(context, input->params.zero_point,
                      output->params.zero_point);
    TF_LITE_ENSURE_MSG(context, input->params.scale == output->params.scale,
                       "PAD needs the same scale on input and output");
  }
  data->rank = rank;
  TfLiteIntArray* shape = TfLiteIntArrayCreate(rank);
  for (int i = 0; i < rank; ++i) {
    int64_t before, after;
    if (paddings->type == kTfLiteInt32) {
      before = paddings->data.i32[2 * i];
      after = paddings->data.i32[2 * i + 1];
    } else {
      before = paddings->data.i64[2 * i];
      after = paddings->data.i64[2 * i + 1];
    }
    const int64_t extent = input->dims->data[i] + before + after;
    if (before < 0 || after < 0 || extent > kMaxTensorElements) {
      TfLiteIntArrayFree(shape);
      TF_LITE_KERNEL_LOG(context, "PAD amounts (%lld, %lld) are negative or "
                                  "too large.",
                         static_cast<long long>(before),
                         static_cast<long long>(after));
      return kTfLiteError;
    }
    data->before[i] = static_cast<int>(before);
    data->input_dims[i] = input->dims->data[i];
    data->output_dims[i] = static_cast<int>(extent);
    shape->data[i] = static_cast<int>(extent);
  }
  return context->ResizeTensor(context, output, shape);
}

// Copies the input block of dimension `dim` onwards into place. Below the
// last padded dimension `last` input and output are laid out alike, so the
// whole extent of `last` (with everything inside it) is one contiguous copy.
void CopyBlock(const OpData& d, int dim, int last, const char* in, char* out,
               size_t element) {
  size_t in_stride = element, out_stride = element;
  for (int i = dim + 1; i < d.rank; ++i) {
    in_stride *= d.input_dims[i];
    out_stride *= d.output_dims[i];
  }
  out += d.before[dim] * out_stride;
  if (dim == last) {
    std::memcpy(out, in, d.input_dims[dim] * in_stride);
    return;
  }
  for (int i = 0; i < d.input_dims[dim]; ++i) {
    CopyBlock(d, dim + 1, last, in + i * in_stride, out + i * out_stride, element);
  }
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto& d = *static_cast<OpData*>(node->user_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const size_t element = TfLiteTypeSizeOf(input->type);
  if (output->type == kTfLiteUInt8) {
    std::memset(output->data.raw, output->params.zero_point, output->bytes);
  } else {
    std::memset(output->data.raw, 0, output->bytes);
  }
  if (NumElements(input) == 0) return kTfLiteOk;
  if (d.rank == 0) {
    std::memcpy(output->data.raw, input->data.raw_const, element);
    return kTfLiteOk;
  }
  int last = 0;
  for (int i = 0; i < d.rank; ++i) {
    if (d.output_dims[i] != d.input_dims[i]) last = i;
  }
  CopyBlock(d, 0, last, input->data.raw_const, output->data.raw, element);
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_PAD() {
  static TfLiteRegistration r = {Init, Free, Prepare, Eval};
  return &r;
}

}  // namespace tflite::ops::builtin
