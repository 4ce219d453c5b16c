// CONCATENATION along one axis (negative counts from the end). uint8 inputs
// whose quantisation differs from the output's are requantised in single
// precision: round(q * s_in / s_out - z_in * s_in / s_out) + z_out, clamped.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

// Joins tensors of one type along a single axis, copying bytes where it can and converting uint8
// values where the quantisation differs. Prepare validates types, shapes and scales and sizes the
// output; Eval relies on those checks without repeating them. Both get the axis from the same
// helper, which reads missing parameters as axis 0 and adds the rank to a negative axis once. At
// rank 4, -1 becomes 3, while -5 becomes -1 and Prepare rejects it. Nothing is stored between the
// two steps, so no init or free function is registered.
int Axis(const TfLiteNode* node, int rank) {
  const auto* p = static_cast<const TfLiteConcatenationParams*>(node->builtin_data);
  const int axis = p == nullptr ? 0 : p->axis;
  return axis < 0 ? axis + rank : axis;
}

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE(context, NumInputs(node) >= 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* first = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, first != nullptr && out != nullptr);
  const auto* p = static_cast<const TfLiteConcatenationParams*>(node->builtin_data);
  TF_LITE_ENSURE_MSG(context, p == nullptr || p->activation == kTfLiteActNone,
                     "fused activations are not supported here");
  const int rank = NumDimensions(first);
  const int axis = Axis(node, rank);
  TF_LITE_ENSURE_MSG(context, axis >= 0 && axis < rank, "axis out of range");
  TF_LITE_ENSURE_TYPES_EQ(context, out->type, first->type);
  // Eval works in bytes, so a type without a fixed element size cannot be joined.
  TF_LITE_ENSURE_MSG(context, TfLiteTypeSizeOf(first->type) > 0,
                     "unsupported type");
  std::vector<int> shape(first->dims->data, first->dims->data + rank);
  // Summed in 64 bits so that many large extents cannot wrap before the limit check below.
  int64_t along = 0;
  for (int i = 0; i < NumInputs(node); ++i) {
    const TfLiteTensor* t = GetInput(context, node, i);
    TF_LITE_ENSURE(context, t != nullptr);
    TF_LITE_ENSURE_TYPES_EQ(context, t->type, first->type);
    TF_LITE_ENSURE_EQ(context, NumDimensions(t), rank);
    for (int d = 0; d < rank; ++d) {
      if (d != axis) TF_LITE_ENSURE_EQ(context, t->dims->data[d], shape[d]);
    }
    along += t->dims->data[axis];
    if (t->type == kTfLiteUInt8) {
      TF_LITE_ENSURE_MSG(context, std::isfinite(t->params.scale) && t->params.scale > 0,
                         "uint8 input needs a positive finite scale");
    }
  }
  TF_LITE_ENSURE_MSG(context, along <= kMaxTensorElements, "output too large");
  if (out->type == kTfLiteUInt8) {
    TF_LITE_ENSURE_MSG(context,
                       std::isfinite(out->params.scale) && out->params.scale > 0,
                       "uint8 output needs a positive finite scale");
  }
  shape[axis] = static_cast<int>(along);
  return context->ResizeTensor(context, out, CreateDims(shape));
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  TfLiteTensor* out = GetOutput(context, node, 0);
  if (NumElements(out) == 0) return kTfLiteOk;
  const int rank = NumDimensions(out);
  const int axis = Axis(node, rank);
  const size_t element = TfLiteTypeSizeOf(out->type);
  // From here inner counts bytes and outer counts rows. For float32 with shape {2, 3, 4} and axis
  // 1, outer is 2, inner is 16 and an output row is 48 bytes.
  int64_t outer = 1, inner = element;
  for (int d = 0; d < axis; ++d) outer *= out->dims->data[d];
  for (int d = axis + 1; d < rank; ++d) inner *= out->dims->data[d];
  const int64_t out_row = inner * out->dims->data[axis];
  int64_t offset = 0;
  for (int i = 0; i < NumInputs(node); ++i) {
    const TfLiteTensor* t = GetInput(context, node, i);
    const int64_t row = inner * t->dims->data[axis];
    const bool requantize =
        t->type == kTfLiteUInt8 && (t->params.scale != out->params.scale ||
                                    t->params.zero_point != out->params.zero_point);
    // Multiplying by the reciprocal in single precision can differ from a direct division in the
    // last bit, which may change a rounded output byte.
    const float scale = requantize ? t->params.scale * (1.0f / out->params.scale) : 0;
    const float bias = requantize ? -t->params.zero_point * scale : 0;
    for (int64_t o = 0; o < outer; ++o) {
      const char* src = t->data.raw_const + o * row;
      char* dst = out->data.raw + o * out_row + offset;
      if (!requantize) {
        std::memcpy(dst, src, row);
        continue;
      }
      for (int64_t k = 0; k < row; ++k) {
        // The cast matters because char may be signed: byte 200 would otherwise be read as -56.
        // With scales 0.5 and 1 and input zero point 10, byte 13 gives 6.5 - 5 = 1.5, which rounds
        // to 2.
        const float v = static_cast<uint8_t>(src[k]) * scale + bias;
        // Clamped before the conversion so that extreme scales stay defined.
        // An input scale far below the output's can still overflow to
        // infinity and give NaN; that maps to the zero point.
        const float steps = std::isnan(v) ? 0.0f : std::clamp(std::round(v), -1e9f, 1e9f);
        const int32_t q = static_cast<int32_t>(steps) + out->params.zero_point;
        dst[k] = static_cast<char>(std::clamp(q, 0, 255));
      }
    }
    // Each input starts where the previous one ended within every output row.
    offset += row;
  }
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_CONCATENATION() {
  static TfLiteRegistration r = {nullptr, nullptr, Prepare, Eval};
  return &r;
}

}  // namespace tflite::ops::builtin
