// Helpers shared by the kernels: tensor access with bounds checks, shape
// arithmetic and the checking macros that report through the context.
#ifndef TFLITE_KERNELS_KERNEL_UTIL_H_
#define TFLITE_KERNELS_KERNEL_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/c/common.h"

#define TF_LITE_KERNEL_LOG(context, ...) \
  (context)->ReportError((context), __VA_ARGS__)

#define TF_LITE_ENSURE_MSG(context, condition, msg)                       \
  do {                                                                    \
    if (!(condition)) {                                                   \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s was not true: %s", __FILE__, \
                         __LINE__, #condition, (msg));                    \
      return kTfLiteError;                                                \
    }                                                                     \
  } while (0)

#define TF_LITE_ENSURE(context, condition)                                   \
  do {                                                                       \
    if (!(condition)) {                                                      \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s was not true.", __FILE__,      \
                         __LINE__, #condition);                              \
      return kTfLiteError;                                                   \
    }                                                                        \
  } while (0)

#define TF_LITE_ENSURE_EQ(context, a, b)                                      \
  do {                                                                        \
    const long long tflite_a_ = static_cast<long long>(a);                    \
    const long long tflite_b_ = static_cast<long long>(b);                    \
    if (tflite_a_ != tflite_b_) {                                             \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s != %s (%lld != %lld)",          \
                         __FILE__, __LINE__, #a, #b, tflite_a_, tflite_b_);   \
      return kTfLiteError;                                                    \
    }                                                                         \
  } while (0)

#define TF_LITE_ENSURE_TYPES_EQ(context, a, b)                               \
  do {                                                                       \
    if ((a) != (b)) {                                                        \
      TF_LITE_KERNEL_LOG((context), "%s:%d %s != %s (%s != %s)", __FILE__,   \
                         __LINE__, #a, #b, TfLiteTypeGetName(a),             \
                         TfLiteTypeGetName(b));                              \
      return kTfLiteError;                                                   \
    }                                                                        \
  } while (0)

#define TF_LITE_ENSURE_OK(context, status)  \
  do {                                      \
    const TfLiteStatus tflite_s_ = (status); \
    if (tflite_s_ != kTfLiteOk) {           \
      return tflite_s_;                     \
    }                                       \
  } while (0)

namespace tflite {

// Bytes per element; 0 for types without a fixed size.
size_t TfLiteTypeSizeOf(TfLiteType type);

// Element count of a shape; -1 when a dimension is negative or the count
// would exceed kMaxTensorElements.
inline constexpr int64_t kMaxTensorElements = int64_t{1} << 31;
int64_t NumElements(const TfLiteIntArray* dims);
int64_t NumElements(const TfLiteTensor* tensor);

inline int NumInputs(const TfLiteNode* node) { return node->inputs->size; }
inline int NumOutputs(const TfLiteNode* node) { return node->outputs->size; }
inline int NumDimensions(const TfLiteTensor* t) {
  return t->dims == nullptr ? 0 : t->dims->size;
}
inline int SizeOfDimension(const TfLiteTensor* t, int dim) {
  return t->dims->data[dim];
}

// Null when the node has no such input or the input is marked absent (-1).
const TfLiteTensor* GetOptionalInputTensor(const TfLiteContext* context,
                                           const TfLiteNode* node, int index);
// Same as GetOptionalInputTensor, but reports a missing input.
const TfLiteTensor* GetInput(TfLiteContext* context, const TfLiteNode* node,
                             int index);
TfLiteTensor* GetOutput(TfLiteContext* context, const TfLiteNode* node,
                        int index);

inline bool IsConstantTensor(const TfLiteTensor* tensor) {
  return tensor->allocation_type == kTfLiteMmapRo;
}

TfLiteIntArray* CreateDims(const std::vector<int>& dims);

// The output extent of a windowed operator.
int ComputeOutSize(TfLitePadding padding, int image_size, int filter_size,
                   int stride, int dilation_rate);
// Padding before the first element (the smaller half of the total).
int ComputePadding(int stride, int dilation_rate, int in_size, int filter_size,
                   int out_size, int* offset);

// The uint8 or int8 clamp of a fused activation for an output quantisation.
TfLiteStatus CalculateActivationRangeQuantized(TfLiteContext* context,
                                               TfLiteFusedActivation activation,
                                               const TfLiteTensor* output,
                                               int32_t* act_min,
                                               int32_t* act_max);
void CalculateActivationRange(TfLiteFusedActivation activation, float* min,
                              float* max);

}  // namespace tflite

#endif  // TFLITE_KERNELS_KERNEL_UTIL_H_
