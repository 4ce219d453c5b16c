/*
 * Shared arithmetic and lookups for operator kernels: tensor sizes, a node's tensors, convolution
 * output sizes and padding, and the limits of fused activations. Nothing here keeps state; results
 * depend on the arguments and on the context, node or tensor they point to. For a windowed
 * operator the output extent comes first, since the padding is worked out from it. Failure is
 * reported by value (0, -1, null or an error status), so callers have to test what they get back.
 */
#include "tflite/kernels/kernel_util.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tflite {

// Gives 0 for a type without a case here, so a caller must test the result before dividing by it.
size_t TfLiteTypeSizeOf(TfLiteType type) {
  switch (type) {
    case kTfLiteFloat32: return sizeof(float);
    case kTfLiteInt32: return sizeof(int32_t);
    case kTfLiteUInt8: return sizeof(uint8_t);
    case kTfLiteInt64: return sizeof(int64_t);
    case kTfLiteBool: return sizeof(bool);
    case kTfLiteInt16: return sizeof(int16_t);
    case kTfLiteInt8: return sizeof(int8_t);
    case kTfLiteFloat64: return sizeof(double);
    default: return 0;
  }
}

// Every operator asks this of its tensors on every call, so it multiplies
// rather than divides: a count of at most kMaxTensorElements times an int
// extent fits in int64_t, and it exceeds kMaxTensorElements exactly when the
// count exceeded kMaxTensorElements / extent. A negative extent anywhere
// makes the shape invalid; otherwise a zero extent makes it empty, even
// after extents whose product is too large.
int64_t NumElements(const TfLiteIntArray* dims) {
  // Null dims count as empty, while a rank of zero skips the loop and gives 1, a scalar.
  if (dims == nullptr) return 0;
  int64_t count = 1;
  bool negative = false;
  bool empty = false;
  bool too_large = false;
  for (int i = 0; i < dims->size; ++i) {
    const int d = dims->data[i];
    negative |= d < 0;
    empty |= d == 0;
    // Once the product is too large it is no longer multiplied, which keeps it inside int64_t, but
    // the loop goes on because a later zero or negative extent still decides the result.
    if (d > 0 && !too_large) {
      count *= d;
      too_large = count > kMaxTensorElements;
    }
  }
  if (negative) return -1;
  if (empty) return 0;
  return too_large ? -1 : count;
}

int64_t NumElements(const TfLiteTensor* tensor) {
  return NumElements(tensor->dims);
}

// An index past the node's list and a negative entry within it both come back as null, without
// logging. The pointer refers into the context's own array, so the caller does not own it.
const TfLiteTensor* GetOptionalInputTensor(const TfLiteContext* context,
                                           const TfLiteNode* node, int index) {
  if (index < 0 || index >= node->inputs->size) return nullptr;
  const int tensor_index = node->inputs->data[index];
  if (tensor_index < 0 ||
      static_cast<size_t>(tensor_index) >= context->tensors_size) {
    return nullptr;
  }
  return &context->tensors[tensor_index];
}

const TfLiteTensor* GetInput(TfLiteContext* context, const TfLiteNode* node,
                             int index) {
  // The log does not stop the call: null is still returned, and the kernel must turn it into an
  // error.
  const TfLiteTensor* t = GetOptionalInputTensor(context, node, index);
  if (t == nullptr) {
    TF_LITE_KERNEL_LOG(context, "Node is missing its input %d.", index);
  }
  return t;
}

TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node,
                        int index) {
  if (index < 0 || index >= node->outputs->size) {
    TF_LITE_KERNEL_LOG(context, "Node is missing its output %d.", index);
    return nullptr;
  }
  const int tensor_index = node->outputs->data[index];
  if (tensor_index < 0 ||
      static_cast<size_t>(tensor_index) >= context->tensors_size) {
    TF_LITE_KERNEL_LOG(context, "Node output %d is not a tensor.", index);
    return nullptr;
  }
  return &context->tensors[tensor_index];
}

// The caller owns the new array and must free it or pass it to something that takes ownership.
TfLiteIntArray* CreateDims(const std::vector<int>& dims) {
  TfLiteIntArray* a = TfLiteIntArrayCreate(static_cast<int>(dims.size()));
  std::copy(dims.begin(), dims.end(), a->data);
  return a;
}

int ComputeOutSize(TfLitePadding padding, int image_size, int filter_size,
                   int stride, int dilation_rate) {
  if (stride <= 0 || dilation_rate <= 0 || filter_size <= 0) return 0;
  const int64_t effective =
      (static_cast<int64_t>(filter_size) - 1) * dilation_rate + 1;
  switch (padding) {
    case kTfLitePaddingSame:
      // Division rounded up, whatever the filter size: 41 pixels at stride 2 give 42 / 2 = 21.
      return static_cast<int>((static_cast<int64_t>(image_size) + stride - 1) /
                              stride);
    case kTfLitePaddingValid: {
      // Counts the window positions that fit wholly inside: 66 pixels, an effective filter of 3
      // and stride 2 give 65 / 2 = 32. A filter much larger than the image makes this negative,
      // hence the floor at 0.
      const int64_t out = (image_size - effective + stride) / stride;
      return out < 0 ? 0 : static_cast<int>(out);
    }
    default:
      return 0;
  }
}

int ComputePadding(int stride, int dilation_rate, int in_size, int filter_size,
                   int out_size, int* offset) {
  const int64_t effective =
      (static_cast<int64_t>(filter_size) - 1) * dilation_rate + 1;
  // Pixels the last window needs beyond the input. With input 40, filter 3, stride 2 and output 20
  // that is 38 + 3 - 40 = 1, so the function returns 0 and sets offset to 1.
  int64_t total =
      (static_cast<int64_t>(out_size) - 1) * stride + effective - in_size;
  // Saturated: only absurd geometries reach the limit, and their padding
  // is then still larger than any input.
  total = std::clamp<int64_t>(total, 0, std::numeric_limits<int32_t>::max() - 1);
  *offset = static_cast<int>(total % 2);
  // Rounded down; twice this plus offset restores the total.
  return static_cast<int>(total / 2);
}

// Turns the activation's real limits into quantized ones, cut to the output type's range. With
// uint8, scale 0.05 and zero point 10, Relu6 gives 10 to 130, as 6 / 0.05 is 120 steps. An
// unsupported activation returns an error and leaves both outputs unwritten.
TfLiteStatus CalculateActivationRangeQuantized(TfLiteContext* context,
                                               TfLiteFusedActivation activation,
                                               const TfLiteTensor* output,
                                               int32_t* act_min,
                                               int32_t* act_max) {
  // uint8 or int8 outputs.
  const int32_t qmin = output->type == kTfLiteInt8 ? -128 : 0;
  const int32_t qmax = output->type == kTfLiteInt8 ? 127 : 255;
  const float scale = output->params.scale;
  const int32_t zero_point = output->params.zero_point;
  auto quantize = [&](float f) -> int64_t {
    // Clamped before the conversion so a tiny scale cannot overflow it.
    const float steps = std::clamp(std::round(f / scale), -1e9f, 1e9f);
    // Summed in 64 bits, so a large zero point cannot overflow before the cut to the type's range.
    return zero_point + static_cast<int64_t>(steps);
  };
  auto clamp = [](int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
  };
  switch (activation) {
    case kTfLiteActNone:
      *act_min = qmin;
      *act_max = qmax;
      return kTfLiteOk;
    // Real zero quantizes to the zero point itself. The outer clamp matters when that lies beyond
    // qmax, where max alone would let it through.
    case kTfLiteActRelu:
      *act_min = clamp(std::max<int64_t>(qmin, quantize(0.0f)), qmin, qmax);
      *act_max = qmax;
      return kTfLiteOk;
    case kTfLiteActRelu6:
      *act_min = clamp(std::max<int64_t>(qmin, quantize(0.0f)), qmin, qmax);
      *act_max = clamp(std::min<int64_t>(qmax, quantize(6.0f)), qmin, qmax);
      return kTfLiteOk;
    case kTfLiteActReluN1To1:
      *act_min = clamp(std::max<int64_t>(qmin, quantize(-1.0f)), qmin, qmax);
      *act_max = clamp(std::min<int64_t>(qmax, quantize(1.0f)), qmin, qmax);
      return kTfLiteOk;
    default:
      TF_LITE_KERNEL_LOG(context,
                         "Fused activation %d is not supported on uint8.",
                         static_cast<int>(activation));
      return kTfLiteError;
  }
}

// The float counterpart has no status: an activation not named below keeps the full finite range,
// so nothing finite is clamped.
void CalculateActivationRange(TfLiteFusedActivation activation, float* min,
                              float* max) {
  *min = std::numeric_limits<float>::lowest();
  *max = std::numeric_limits<float>::max();
  if (activation == kTfLiteActRelu) {
    *min = 0.0f;
  } else if (activation == kTfLiteActRelu6) {
    *min = 0.0f;
    *max = 6.0f;
  } else if (activation == kTfLiteActReluN1To1) {
    *min = -1.0f;
    *max = 1.0f;
  }
}

}  // namespace tflite
