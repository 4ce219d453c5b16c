// FULLY_CONNECTED: output[b, o] = sum_i input[b, i] * weights[o, i] + bias[o]
// with the input flattened to [batches, depth]. The reference path (uint8:
// the accumulation and fixed-point requantisation of the reference
// convolution) runs unless constant weights give an XNNPACK operator, which
// like the convolutions may differ from the reference by one uint8 step.
// Where that operator runs and the processor has AVX-512 VNNI, a uint8
// layer with a depth of 4k computes its bytes on the direct 1x1 convolution
// kernel instead (each batch a pixel): the 1-D token loop's layers of one
// row spent most of their time in the library's calls around a few
// thousand multiply-adds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/internal/multi_channel_conv.h"
#include "tflite/kernels/internal/quantization_util.h"
#include "tflite/kernels/internal/reference_conv.h"
#include "tflite/kernels/kernel_util.h"
#include "tflite/kernels/xnnpack_op.h"

namespace tflite::ops::builtin {
namespace {

// State of one node, made by Init and deleted by Free. Prepare fills the geometry and either the
// quantised fields (uint8) or the float range (float32), and Eval picks the kernel from what is
// set here.
struct OpData {
  reference::ConvGeometry geometry{};
  reference::QuantizedConvParams quantized{};
  float float_min = 0, float_max = 0;
  // Set on the first attempt whether or not it succeeds, so a later Prepare, such as after a
  // resize, neither rebuilds the operator nor retries a refused one.
  bool fast_tried = false;
  XnnpackOp fast;
  // Set where `fast` is a uint8 operator and the direct 1x1 kernel takes
  // the layer; it gives that operator's bytes.
  optimized::MultiChannelConvUint8 direct;
  // Zeros passed to the library for a layer without a bias, one per unit; only the vector of the
  // input's type is filled.
  std::vector<int32_t> zero_bias;
  std::vector<float> zero_bias_float;
};

// Weights and quantisation are fixed, so the library operator is made once.
void CreateFastOperator(const TfLiteTensor* input, const TfLiteTensor* weights,
                        const TfLiteTensor* bias, const TfLiteTensor* out,
                        OpData* data) {
  data->fast_tried = true;
  const int units = weights->dims->data[0];
  const int depth = weights->dims->data[1];
  // The weights and bias are given to the operator at creation, so values that can change between
  // runs would go stale in it. Such layers leave `fast` empty and Eval takes the reference path.
  if (!IsConstantTensor(weights) || (bias && !IsConstantTensor(bias)) ||
      !XnnpackAvailable()) {
    return;
  }
  xnn_operator_t op = nullptr;
  xnn_status status;
  if (input->type == kTfLiteUInt8) {
    // The library asserts on scales below 2^-32 and refuses 256 or more.
    const float scale = input->params.scale * weights->params.scale / out->params.scale;
    // Written as a negated range so that a NaN scale is refused too. Scales of 0.05, 0.02 and 0.03
    // give 0.05 * 0.02 / 0.03, about 0.033, which passes.
    if (!(scale >= 0x1.0p-30f && scale < 256.0f)) return;
    const int32_t* bias_data = bias ? bias->data.i32 : nullptr;
    if (bias_data == nullptr) {
      data->zero_bias.assign(units, 0);
      bias_data = data->zero_bias.data();
    }
    const auto& q = data->quantized;
    // Depth and units appear twice because the library also takes input and output strides; equal
    // values mean that the rows are packed without gaps. The zero points fit in uint8_t because
    // Prepare has checked them against 0..255.
    status = xnn_create_fully_connected_nc_qu8(
        depth, units, depth, units, static_cast<uint8_t>(q.input_zero_point),
        input->params.scale, static_cast<uint8_t>(q.filter_zero_point),
        weights->params.scale, weights->data.uint8, bias_data,
        static_cast<uint8_t>(q.output_zero_point), out->params.scale,
        static_cast<uint8_t>(q.output_activation_min),
        static_cast<uint8_t>(q.output_activation_max), 0, &op);
    // The direct kernel is prepared only beside a working library operator: Eval goes by `fast`
    // when it chooses the path, and Run falls back to `fast` when the direct kernel does not take
    // the layer.
    if (status == xnn_status_success) {
      // The same single-precision scale as the operator's.
      const optimized::DirectQuantization direct{
          q.input_zero_point, q.filter_zero_point,     q.output_zero_point,
          scale,              q.output_activation_min, q.output_activation_max};
      data->direct.Prepare(data->geometry, direct, weights->data.uint8,
                           bias ? bias->data.i32 : nullptr);
    }
  } else {
    const float* bias_data = bias ? bias->data.f : nullptr;
    if (bias_data == nullptr) {
      data->zero_bias_float.assign(units, 0.0f);
      bias_data = data->zero_bias_float.data();
    }
    status = xnn_create_fully_connected_nc_f32(depth, units, depth, units,
                                               weights->data.f, bias_data,
                                               data->float_min, data->float_max,
                                               0, &op);
  }
  // On failure the operator stays empty, which is no error: the node then runs on the reference
  // path.
  if (status == xnn_status_success) data->fast.reset(op);
}

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

// Checks the tensors, describes the layer as a 1x1 convolution, derives the output range, tries
// the fast operator once and sizes the output. It may run again after a resize, so the geometry is
// written afresh each time.
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, NumInputs(node) == 2 || NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* weights = GetInput(context, node, 1);
  const TfLiteTensor* bias = GetOptionalInputTensor(context, node, 2);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && weights != nullptr && out != nullptr);
  const auto* p = static_cast<const TfLiteFullyConnectedParams*>(node->builtin_data);
  // A node without parameters counts as one without an activation.
  const TfLiteFusedActivation activation = p ? p->activation : kTfLiteActNone;
  TF_LITE_ENSURE_MSG(context,
                     activation == kTfLiteActNone || activation == kTfLiteActRelu ||
                         activation == kTfLiteActRelu6 ||
                         activation == kTfLiteActReluN1To1,
                     "unsupported fused activation");
  TF_LITE_ENSURE_EQ(context, NumDimensions(weights), 2);
  const int units = SizeOfDimension(weights, 0);
  const int depth = SizeOfDimension(weights, 1);
  TF_LITE_ENSURE(context, units > 0 && depth > 0 && NumDimensions(input) >= 1);
  const int64_t count = NumElements(input);
  // Only the total size matters here: an input of {2, 3, 20} with a depth of 20 has 120 elements
  // and makes 6 batches.
  TF_LITE_ENSURE_MSG(context, count % depth == 0,
                     "input size is not a multiple of the weights' depth");
  const int64_t batches = count / depth;
  if (bias != nullptr) TF_LITE_ENSURE_EQ(context, NumElements(bias), units);

  // Each batch becomes one row of a one-pixel-wide image whose channels are the depth, and each
  // unit one output channel. Input {3, 20} with weights {12, 20} is an image of height 3 and depth
  // 20 that gives 3 pixels of 12 channels.
  reference::ConvGeometry& g = data->geometry;
  g = {};
  g.batches = 1;
  g.input_height = static_cast<int>(batches);
  g.input_width = 1;
  g.input_depth = depth;
  g.filter_height = g.filter_width = 1;
  g.output_height = static_cast<int>(batches);
  g.output_width = 1;
  g.output_depth = units;
  g.stride_height = g.stride_width = g.dilation_height = g.dilation_width = 1;
  g.depth_multiplier = 1;

  if (input->type == kTfLiteUInt8) {
    TF_LITE_ENSURE_TYPES_EQ(context, weights->type, kTfLiteUInt8);
    TF_LITE_ENSURE_TYPES_EQ(context, out->type, kTfLiteUInt8);
    if (bias) TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteInt32);
    // The cast gives the list one element type, since `out` is the only pointer to a non-const
    // tensor.
    for (const TfLiteTensor* t : {input, weights, static_cast<const TfLiteTensor*>(out)}) {
      TF_LITE_ENSURE_MSG(context,
                         std::isfinite(t->params.scale) && t->params.scale > 0 &&
                             t->params.zero_point >= 0 &&
                             t->params.zero_point <= 255,
                         "uint8 tensors need a positive scale and a zero point "
                         "in 0..255");
    }
    auto& q = data->quantized;
    q.input_zero_point = input->params.zero_point;
    q.filter_zero_point = weights->params.zero_point;
    q.output_zero_point = out->params.zero_point;
    // The fixed-point multiplier serves the reference path; the fast kernels take the scale as a
    // float, one reason why their bytes can differ by a step.
    QuantizeMultiplier(
        static_cast<double>(input->params.scale * weights->params.scale) /
            static_cast<double>(out->params.scale),
        &q.output_multiplier, &q.output_shift);
    // The activation becomes a clamp on output bytes: RELU6 with an output scale of 0.03 and a
    // zero point of 0 keeps 0..200, as 6 / 0.03 is 200.
    TF_LITE_ENSURE_OK(context, CalculateActivationRangeQuantized(
                                   context, activation, out,
                                   &q.output_activation_min,
                                   &q.output_activation_max));
  } else if (input->type == kTfLiteFloat32) {
    TF_LITE_ENSURE_TYPES_EQ(context, weights->type, kTfLiteFloat32);
    TF_LITE_ENSURE_TYPES_EQ(context, out->type, kTfLiteFloat32);
    if (bias) TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteFloat32);
    CalculateActivationRange(activation, &data->float_min, &data->float_max);
  } else {
    TF_LITE_KERNEL_LOG(context, "FULLY_CONNECTED of %s is not supported.",
                       TfLiteTypeGetName(input->type));
    return kTfLiteError;
  }
  // Has to follow the type branches above, because the operator is built with the zero points and
  // the activation range they store.
  if (!data->fast_tried) CreateFastOperator(input, weights, bias, out, data);
  std::vector<int> shape;
  // With keep_num_dims the leading dimensions survive, so {2, 3, 20} with 12 units gives {2, 3,
  // 12}; otherwise the output is flattened to {6, 12}. The last input dimension must then equal
  // the depth itself, a stricter test than the divisibility above.
  if (p != nullptr && p->keep_num_dims) {
    shape.assign(input->dims->data, input->dims->data + input->dims->size);
    TF_LITE_ENSURE_EQ(context, shape.back(), depth);
    shape.back() = units;
  } else {
    shape = {static_cast<int>(batches), units};
  }
  return context->ResizeTensor(context, out, CreateDims(shape));
}

// Tries the direct kernel, then the library operator, then the reference code. With `reference`
// false and no direct kernel, `fast` must be valid, which Eval ensures.
TfLiteStatus Run(TfLiteContext* context, OpData* data, const TfLiteTensor* input,
                 const TfLiteTensor* weights, const TfLiteTensor* bias, TfLiteTensor* out,
                 bool reference) {
  OpData& d = *data;
  if (!reference && d.direct.valid()) {
    d.direct.Run(d.geometry, input->data.uint8, out->data.uint8);
    return kTfLiteOk;
  }
  if (!reference) {
    auto* pool = static_cast<pthreadpool_t>(context->thread_pool);
    const auto batches = static_cast<size_t>(d.geometry.input_height);
    // Setup ties the operator to the buffers, the thread pool and the batch count, so these form
    // the key; a moved tensor or another batch count calls for a new setup, while a plain repeat
    // goes straight to the run.
    if (d.fast.NeedsSetup({input->data.raw_const, out->data.raw, pool, {batches}})) {
      const xnn_status status =
          input->type == kTfLiteUInt8
              ? xnn_setup_fully_connected_nc_qu8(d.fast.get(), batches,
                                                 input->data.uint8,
                                                 out->data.uint8, pool)
              : xnn_setup_fully_connected_nc_f32(d.fast.get(), batches,
                                                 input->data.f, out->data.f,
                                                 pool);
      if (status != xnn_status_success) {
        // The setup did not take effect, so its key must not let a later run skip it.
        d.fast.ForgetSetup();
        TF_LITE_KERNEL_LOG(context, "The fast fully connected layer could not "
                                    "be set up.");
        return kTfLiteError;
      }
    }
    if (xnn_run_operator(d.fast.get(), pool) != xnn_status_success) {
      TF_LITE_KERNEL_LOG(context, "The fast fully connected layer failed.");
      return kTfLiteError;
    }
    return kTfLiteOk;
  }
  if (input->type == kTfLiteUInt8) {
    reference::ConvUint8(d.geometry, d.quantized, input->data.uint8,
                         weights->data.uint8, bias ? bias->data.i32 : nullptr,
                         out->data.uint8);
  } else {
    reference::ConvFloat(d.geometry, d.float_min, d.float_max, input->data.f,
                         weights->data.f, bias ? bias->data.f : nullptr,
                         out->data.f);
  }
  return kTfLiteOk;
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  auto& d = *static_cast<OpData*>(node->user_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* weights = GetInput(context, node, 1);
  const TfLiteTensor* bias = GetOptionalInputTensor(context, node, 2);
  TfLiteTensor* out = GetOutput(context, node, 0);
  // Units are positive, so an empty output means zero batches and there is nothing to compute.
  if (NumElements(out) == 0) return kTfLiteOk;
  // The flag is read on each call, so the path can be switched between runs without another
  // Prepare. An invalid `fast` covers weights that are not constant, an unavailable library and a
  // refused scale.
  const bool reference = !d.fast.valid() || context->use_reference_kernels;
  return Run(context, &d, input, weights, bias, out, reference);
}

}  // namespace

// Every call returns the same static registration, so a change made through the pointer would
// reach all its users.
TfLiteRegistration* Register_FULLY_CONNECTED() {
  static TfLiteRegistration r = {Init, Free, Prepare, Eval};
  return &r;
}

}  // namespace tflite::ops::builtin
