// GATHER (rows of one axis picked by int32/int64 indices, checked at run
// time) and SLICE (a constant begin/size window, checked at prepare). Both
// copy elements of any fixed-size type; quantisation passes through.
#include <cstring>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

// Any type other than int32 is read as int64, so both Prepare functions check the type of an index
// tensor before this runs on it.
int64_t IndexAt(const TfLiteTensor* t, int64_t i) {
  return t->type == kTfLiteInt32 ? t->data.i32[i] : t->data.i64[i];
}

// Turns a negative axis into one counted from the front: -1 with rank 3 gives 2. Missing
// parameters mean axis 0. The result may still be out of range; GatherPrepare rejects that, and
// GatherEval relies on it when it calls this again.
int GatherAxis(const TfLiteNode* node, int rank) {
  const auto* p = static_cast<const TfLiteGatherParams*>(node->builtin_data);
  const int axis = p ? p->axis : 0;
  return axis < 0 ? axis + rank : axis;
}

TfLiteStatus GatherPrepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* params = GetInput(context, node, 0);
  const TfLiteTensor* indices = GetInput(context, node, 1);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, params && indices && out);
  const auto* p = static_cast<const TfLiteGatherParams*>(node->builtin_data);
  TF_LITE_ENSURE_MSG(context, p == nullptr || p->batch_dims == 0,
                     "GATHER with batch dimensions is not supported");
  TF_LITE_ENSURE_MSG(context,
                     indices->type == kTfLiteInt32 || indices->type == kTfLiteInt64,
                     "indices must be int32 or int64");
  TF_LITE_ENSURE_TYPES_EQ(context, out->type, params->type);
  // The copies advance by whole elements, so a type whose size is reported as 0 cannot be handled.
  TF_LITE_ENSURE_MSG(context, TfLiteTypeSizeOf(params->type) > 0, "unsupported type");
  const int rank = NumDimensions(params);
  const int axis = GatherAxis(node, rank);
  TF_LITE_ENSURE_MSG(context, axis >= 0 && axis < rank, "axis out of range");
  // The indices' whole shape replaces the gathered axis: params {2, 5, 3} with axis 1 and indices
  // {4} give {2, 4, 3}, while a scalar index drops the axis and gives {2, 3}. The axis must
  // already be in range, because it is used as a pointer offset here.
  std::vector<int> shape(params->dims->data, params->dims->data + axis);
  shape.insert(shape.end(), indices->dims->data,
               indices->dims->data + indices->dims->size);
  shape.insert(shape.end(), params->dims->data + axis + 1,
               params->dims->data + rank);
  TF_LITE_ENSURE_MSG(context, shape.size() <= 8, "too many dimensions");
  return context->ResizeTensor(context, out, CreateDims(shape));
}

TfLiteStatus GatherEval(TfLiteContext* context, TfLiteNode* node) {
  const TfLiteTensor* params = GetInput(context, node, 0);
  const TfLiteTensor* indices = GetInput(context, node, 1);
  TfLiteTensor* out = GetOutput(context, node, 0);
  // With an empty output the indices are not checked either.
  if (NumElements(out) == 0) return kTfLiteOk;
  const int rank = NumDimensions(params);
  const int axis = GatherAxis(node, rank);
  // The copy treats params as outer x extent x inner, with inner in bytes. For float32 params {2,
  // 5, 3} and axis 1, outer is 2, extent 5 and inner 12.
  int64_t outer = 1, inner = TfLiteTypeSizeOf(params->type);
  for (int d = 0; d < axis; ++d) outer *= params->dims->data[d];
  for (int d = axis + 1; d < rank; ++d) inner *= params->dims->data[d];
  const int64_t extent = params->dims->data[axis];
  const int64_t count = NumElements(indices);
  // All indices are checked before the first copy, so a bad one fails the node with the output
  // untouched. Negative indices are errors and do not count from the end.
  for (int64_t k = 0; k < count; ++k) {
    const int64_t index = IndexAt(indices, k);
    if (index < 0 || index >= extent) {
      TF_LITE_KERNEL_LOG(context, "GATHER index %lld is outside 0..%lld.",
                         static_cast<long long>(index),
                         static_cast<long long>(extent - 1));
      return kTfLiteError;
    }
  }
  for (int64_t o = 0; o < outer; ++o) {
    for (int64_t k = 0; k < count; ++k) {
      // With the sizes above and 4 indices, o = 1, k = 2 and index 4 copy 12 bytes from offset (5
      // + 4) * 12 = 108 to (4 + 2) * 12 = 72.
      std::memcpy(out->data.raw + (o * count + k) * inner,
                  params->data.raw_const + (o * extent + IndexAt(indices, k)) * inner,
                  inner);
    }
  }
  return kTfLiteOk;
}

// The resolved window, one entry per input dimension. SlicePrepare fills it and SliceEval only
// reads it; it lives in user_data from SliceInit to SliceFree.
struct SliceData {
  std::vector<int> begin;
  std::vector<int> size;
};

void* SliceInit(TfLiteContext*, const char*, size_t) { return new SliceData; }
void SliceFree(TfLiteContext*, void* data) { delete static_cast<SliceData*>(data); }

TfLiteStatus SlicePrepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<SliceData*>(node->user_data);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* begin = GetInput(context, node, 1);
  const TfLiteTensor* size = GetInput(context, node, 2);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input && begin && size && out);
  TF_LITE_ENSURE_TYPES_EQ(context, out->type, input->type);
  TF_LITE_ENSURE_MSG(context, TfLiteTypeSizeOf(input->type) > 0, "unsupported type");
  TF_LITE_ENSURE_MSG(context, IsConstantTensor(begin) && IsConstantTensor(size),
                     "SLICE needs constant begin and size");
  for (const TfLiteTensor* t : {begin, size}) {
    TF_LITE_ENSURE_MSG(context, t->type == kTfLiteInt32 || t->type == kTfLiteInt64,
                       "begin and size must be int32 or int64");
  }
  const int rank = NumDimensions(input);
  TF_LITE_ENSURE_MSG(context, rank <= 8, "too many dimensions");
  TF_LITE_ENSURE_EQ(context, NumElements(begin), rank);
  TF_LITE_ENSURE_EQ(context, NumElements(size), rank);
  data->begin.assign(rank, 0);
  data->size.assign(rank, 0);
  for (int d = 0; d < rank; ++d) {
    const int64_t extent = input->dims->data[d];
    const int64_t b = IndexAt(begin, d);
    int64_t s = IndexAt(size, d);
    // A size of -1 means everything from begin to the end: extent 5 and begin 2 give 3. A begin
    // past the extent makes this negative, which the next check rejects.
    if (s == -1) s = extent - b;
    // Comparing s with extent - b, after b is known to lie in 0..extent, avoids the overflow that
    // b + s could have with huge int64 sizes. A begin equal to the extent is allowed with size 0.
    if (b < 0 || s < 0 || b > extent || s > extent - b) {
      TF_LITE_KERNEL_LOG(context, "SLICE [%lld, +%lld) is outside dimension %d "
                                  "of extent %lld.",
                         static_cast<long long>(b), static_cast<long long>(s), d,
                         static_cast<long long>(extent));
      return kTfLiteError;
    }
    // Both values are now at most the extent, itself an int, so the casts lose nothing.
    data->begin[d] = static_cast<int>(b);
    data->size[d] = static_cast<int>(s);
  }
  return context->ResizeTensor(context, out, CreateDims(data->size));
}

// Recurses one dimension at a time and copies a contiguous run at the last one, appending at
// *written, which all the calls share. For a 4x5 input of 1-byte elements with begin {1, 2} and
// size {2, 3}, it copies 3 bytes from offset 7, then 3 from offset 12.
void CopySlice(const SliceData& s, const TfLiteIntArray* dims, int d,
               const char* in, char* out, size_t element, size_t* written) {
  size_t stride = element;
  for (int k = d + 1; k < dims->size; ++k) stride *= dims->data[k];
  in += s.begin[d] * stride;
  if (d == dims->size - 1) {
    std::memcpy(out + *written, in, s.size[d] * element);
    *written += s.size[d] * element;
    return;
  }
  for (int i = 0; i < s.size[d]; ++i) {
    CopySlice(s, dims, d + 1, in + i * stride, out, element, written);
  }
}

TfLiteStatus SliceEval(TfLiteContext* context, TfLiteNode* node) {
  const auto& s = *static_cast<SliceData*>(node->user_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  if (NumElements(out) == 0) return kTfLiteOk;
  const size_t element = TfLiteTypeSizeOf(input->type);
  // A scalar has no dimensions, so begin and size are empty and CopySlice would index past them.
  if (NumDimensions(input) == 0) {
    std::memcpy(out->data.raw, input->data.raw_const, element);
    return kTfLiteOk;
  }
  size_t written = 0;
  CopySlice(s, input->dims, 0, input->data.raw_const, out->data.raw, element,
            &written);
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_GATHER() {
  // GATHER keeps no state between calls, so it has no init or free; GatherEval works out the axis
  // again.
  static TfLiteRegistration r = {nullptr, nullptr, GatherPrepare, GatherEval};
  return &r;
}

TfLiteRegistration* Register_SLICE() {
  static TfLiteRegistration r = {SliceInit, SliceFree, SlicePrepare, SliceEval};
  return &r;
}

}  // namespace tflite::ops::builtin
