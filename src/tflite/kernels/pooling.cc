// MAX_POOL_2D over NHWC, uint8 (output quantised like the input) and
// float32; padded positions are skipped, then the fused activation clamps.
#include <algorithm>
#include <limits>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

// Written by Prepare and read by Eval. Only the clamp pair of the tensor's type is filled in:
// act_min and act_max for uint8, float_min and float_max for float32.
struct OpData {
  int pad_top = 0, pad_left = 0;
  int32_t act_min = 0, act_max = 255;
  float float_min = 0, float_max = 0;
};

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

// Checks everything Eval relies on without testing again, then stores the leading padding and the
// clamp and sizes the output.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  const auto* p = static_cast<const TfLitePoolParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, p != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input && out);
  TF_LITE_ENSURE_EQ(context, NumDimensions(input), 4);
  TF_LITE_ENSURE_TYPES_EQ(context, out->type, input->type);
  // Must hold before the output extents are computed. An empty filter would also leave MaxPool
  // with no position to read, and the result would be just the clamped start value.
  TF_LITE_ENSURE_MSG(context,
                     p->stride_width > 0 && p->stride_height > 0 &&
                         p->filter_width > 0 && p->filter_height > 0,
                     "strides and filter sizes must be positive");
  TF_LITE_ENSURE_MSG(context,
                     p->padding == kTfLitePaddingSame ||
                         p->padding == kTfLitePaddingValid,
                     "unknown padding");
  // Rejected here because CalculateActivationRange returns void and so cannot report an activation
  // it does not handle.
  TF_LITE_ENSURE_MSG(context,
                     p->activation == kTfLiteActNone || p->activation == kTfLiteActRelu ||
                         p->activation == kTfLiteActRelu6 ||
                         p->activation == kTfLiteActReluN1To1,
                     "unsupported fused activation");
  const int height = SizeOfDimension(input, 1);
  const int width = SizeOfDimension(input, 2);
  const int out_height = ComputeOutSize(p->padding, height, p->filter_height,
                                        p->stride_height, 1);
  const int out_width = ComputeOutSize(p->padding, width, p->filter_width,
                                       p->stride_width, 1);
  // Required by ComputePadding but not read afterwards: MaxPool cuts each window at the input's
  // far edge, so only the padding before the first element matters.
  int offset = 0;
  data->pad_top = ComputePadding(p->stride_height, 1, height, p->filter_height,
                                 out_height, &offset);
  data->pad_left = ComputePadding(p->stride_width, 1, width, p->filter_width,
                                  out_width, &offset);
  if (input->type == kTfLiteUInt8) {
    // With equal scale and zero point a larger byte is a larger real value, so the maximum can be
    // taken on raw bytes and stored without requantising.
    TF_LITE_ENSURE_MSG(context,
                       input->params.scale == out->params.scale &&
                           input->params.zero_point == out->params.zero_point &&
                           out->params.scale > 0,
                       "MAX_POOL_2D needs the output quantised like the input");
    TF_LITE_ENSURE_OK(context, CalculateActivationRangeQuantized(
                                   context, p->activation, out, &data->act_min,
                                   &data->act_max));
  } else if (input->type == kTfLiteFloat32) {
    CalculateActivationRange(p->activation, &data->float_min, &data->float_max);
  } else {
    TF_LITE_KERNEL_LOG(context, "MAX_POOL_2D of %s is not supported.",
                       TfLiteTypeGetName(input->type));
    return kTfLiteError;
  }
  // Batch and depth pass through unchanged. ResizeTensor takes ownership of the new dims array, so
  // it is not freed here.
  return context->ResizeTensor(
      context, out,
      CreateDims({SizeOfDimension(input, 0), out_height, out_width,
                  SizeOfDimension(input, 3)}));
}

// Writes the output strictly in sequence through dst, which works only because the loops nest in
// NHWC order: batch, row, column, channel. Reordering them would need an explicit output index.
template <typename T>
void MaxPool(const TfLiteTensor* input, TfLiteTensor* out, const OpData& d,
             const TfLitePoolParams& p, T lo, T hi, const T* in, T* dst) {
  const int batches = input->dims->data[0], height = input->dims->data[1];
  const int width = input->dims->data[2], depth = input->dims->data[3];
  const int out_height = out->dims->data[1], out_width = out->dims->data[2];
  for (int b = 0; b < batches; ++b) {
    for (int oy = 0; oy < out_height; ++oy) {
      for (int ox = 0; ox < out_width; ++ox) {
        // 64-bit, so extreme strides and filter sizes cannot overflow.
        const int64_t y0 = int64_t{oy} * p.stride_height - d.pad_top;
        const int64_t x0 = int64_t{ox} * p.stride_width - d.pad_left;
        // Cuts the window to the input. With height 5, filter 3, stride 2 and pad_top 1, oy = 0
        // starts at -1 and reads rows 0 and 1, while oy = 2 starts at 3 and reads rows 3 and 4.
        const int64_t y_begin = std::max<int64_t>(y0, 0);
        const int64_t y_end = std::min<int64_t>(y0 + p.filter_height, height);
        const int64_t x_begin = std::max<int64_t>(x0, 0);
        const int64_t x_end = std::min<int64_t>(x0 + p.filter_width, width);
        for (int c = 0; c < depth; ++c) {
          // For float, lowest() is the most negative finite value; min() would be a tiny positive
          // number and would beat negative inputs.
          T best = std::numeric_limits<T>::lowest();
          for (int64_t y = y_begin; y < y_end; ++y) {
            for (int64_t x = x_begin; x < x_end; ++x) {
              // The cast makes the whole index 64-bit on 64-bit platforms. With width 4 and depth
              // 3, batch 0, y = 1, x = 2, c = 1 gives (1 * 4 + 2) * 3 + 1 = 19.
              best = std::max(
                  best, in[((static_cast<size_t>(b) * height + y) * width + x) * depth + c]);
            }
          }
          *dst++ = std::clamp(best, lo, hi);
        }
      }
    }
  }
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto& d = *static_cast<OpData*>(node->user_data);
  const auto& p = *static_cast<const TfLitePoolParams*>(node->builtin_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  // An empty output has nothing to compute, however large its other extents.
  if (NumElements(out) == 0) return kTfLiteOk;
  // Prepare let through only uint8 and float32, so the else branch is float32.
  if (input->type == kTfLiteUInt8) {
    MaxPool<uint8_t>(input, out, d, p, static_cast<uint8_t>(d.act_min),
                     static_cast<uint8_t>(d.act_max), input->data.uint8,
                     out->data.uint8);
  } else {
    MaxPool<float>(input, out, d, p, d.float_min, d.float_max, input->data.f,
                   out->data.f);
  }
  return kTfLiteOk;
}

}  // namespace

// One static registration serves all nodes; what differs between nodes lives in the OpData made by
// Init.
TfLiteRegistration* Register_MAX_POOL_2D() {
  static TfLiteRegistration r = {Init, Free, Prepare, Eval};
  return &r;
}

}  // namespace tflite::ops::builtin
