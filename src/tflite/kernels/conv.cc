// CONV_2D and DEPTHWISE_CONV_2D, uint8 (per-tensor asymmetric quantisation,
// int32 bias), int8 (asymmetric activations, symmetric int8 weights with a
// scale per output channel, int32 bias) and float32. The fast path is one of
// the runtime's direct kernels (internal/*_conv.h) where the shape suits
// one, else an XNNPACK operator created at prepare for constant weights;
// the reference path is the portable code in internal/reference_conv.cc,
// used when the fast path is unavailable or the context asks for reference
// kernels.
//
// XNNPACK requantises uint8 accumulators in single precision (scale, then
// round to nearest even) where the reference uses 31-bit fixed point with
// ties away from zero, so a fast-path byte may differ from the reference by
// one step; it never differs by more. The same holds for int8.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/internal/depthwise_conv.h"
#include "tflite/kernels/internal/int8_per_channel_conv.h"
#include "tflite/kernels/internal/multi_channel_conv.h"
#include "tflite/kernels/internal/quantization_util.h"
#include "tflite/kernels/internal/reference_conv.h"
#include "tflite/kernels/internal/single_channel_conv.h"
#include "tflite/kernels/kernel_util.h"
#include "tflite/kernels/xnnpack_op.h"

namespace tflite::ops::builtin {
namespace {

// Checks, plans and runs plain and depthwise 2-D convolutions through one shared prepare and one
// shared eval. The two prepare wrappers put their operator's parameters into ConvOptions;
// PrepareCommon validates the tensors, fills in geometry and requantisation data, sizes the output
// and then looks for a fast implementation. The results are kept in OpData, which lives as long as
// the node. EvalCommon runs a valid direct kernel, else the XNNPACK operator, else the reference
// code, whose data is prepared whichever path is chosen. Eval must therefore follow a successful
// prepare for the same shapes.
struct OpData {
  reference::ConvGeometry geometry{};
  reference::QuantizedConvParams quantized{};
  // The clamp for float outputs, set only when the input is float32. Integer types keep theirs in
  // the quantized member.
  float float_min = 0.0f;
  float float_max = 0.0f;
  // Bottom and right padding are needed only to choose and create the fast operator. The geometry
  // passed to the other kernels carries just the top and left.
  int pad_bottom = 0;
  int pad_right = 0;
  // Padding the fast operator was created with; it is re-created when a new
  // input size changes the padding.
  int fast_pads[4] = {-1, -1, -1, -1};
  // Set when XNNPACK refuses to create the operator and never cleared, so later prepares of this
  // node do not try again.
  bool fast_unavailable = false;
  XnnpackOp fast;
  // Take the place of `fast` for uint8 convolutions of a one-channel input.
  optimized::SingleChannelConvUint8 single_channel;
  // Likewise for uint8 depthwise convolutions of 32k channels.
  optimized::DepthwiseConvUint8 direct_depthwise;
  // Likewise for other uint8 convolutions of inputs of 4k channels.
  optimized::MultiChannelConvUint8 multi_channel;
  // The same three for int8 convolutions with a scale per output channel.
  optimized::Int8PerChannelConv<optimized::SingleChannelConvUint8> int8_single_channel;
  optimized::Int8PerChannelConv<optimized::DepthwiseConvUint8> int8_depthwise;
  optimized::Int8PerChannelConv<optimized::MultiChannelConvUint8> int8_multi_channel;
  // int8: one requantisation multiplier per output channel, and the
  // weight scales the fast operator is created with.
  std::vector<int32_t> channel_multiplier;
  std::vector<int> channel_shift;
  // Holds one entry per output channel, even when the model gives a single scale for the whole
  // tensor.
  std::vector<float> filter_scales;
  // int8: input scale x each channel's weight scale / output scale, in
  // single precision as the library computes it.
  std::vector<float> requantization_scales;
  // Stand in for a missing bias when the XNNPACK operator is created. The reference kernels
  // receive a null bias instead.
  std::vector<int32_t> zero_bias;
  std::vector<float> zero_bias_float;
};

// The parameters that both operators share, filled by position in ConvPrepare and
// DepthwisePrepare. Reordering fields of the same type, such as the width and height of a stride,
// would swap their values without a compile error.
struct ConvOptions {
  TfLitePadding padding;
  int stride_width, stride_height;
  int dilation_width, dilation_height;
  TfLiteFusedActivation activation;
  int depth_multiplier;
  TfLiteFoldedPadding folded;
};

// One OpData serves all prepares of a node, which is what lets a packed operator survive a change
// of input size.
void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

// Accepts the activations that amount to a clamp, because the kernels receive the activation only
// as a minimum and a maximum.
bool ValidActivation(TfLiteFusedActivation a) {
  return a == kTfLiteActNone || a == kTfLiteActRelu || a == kTfLiteActRelu6 ||
         a == kTfLiteActReluN1To1;
}

// Rejects zero, negative, infinite and NaN scales. The multipliers computed later divide by the
// output scale, so zero must not get through.
bool ValidScale(float scale) { return std::isfinite(scale) && scale > 0.0f; }

// A quantised tensor's parameters: a positive finite scale and a zero point
// its 8-bit type can hold.
TfLiteStatus CheckQuantization(TfLiteContext* context, const TfLiteTensor* t,
                               const char* role) {
  // Any type other than int8 is treated as uint8, so callers check the tensor type first.
  const bool is_signed = t->type == kTfLiteInt8;
  const int32_t lowest = is_signed ? -128 : 0;
  const int32_t highest = is_signed ? 127 : 255;
  if (!ValidScale(t->params.scale) || t->params.zero_point < lowest ||
      t->params.zero_point > highest) {
    TF_LITE_KERNEL_LOG(context,
                       "The %s has scale %g and zero point %d; %s tensor "
                       "needs a positive finite scale and a zero point in "
                       "%d..%d.",
                       role, t->params.scale, t->params.zero_point,
                       is_signed ? "an int8" : "a uint8", lowest, highest);
    return kTfLiteError;
  }
  return kTfLiteOk;
}

// Returns null when the tensor has no affine parameters. Callers must also test the arrays inside,
// which may be null themselves.
const TfLiteAffineQuantization* Affine(const TfLiteTensor* t) {
  return t->quantization.type == kTfLiteAffineQuantization
             ? static_cast<const TfLiteAffineQuantization*>(t->quantization.params)
             : nullptr;
}

// int8 weights: symmetric (every zero point 0), with one scale for the
// tensor or one per output channel along the output channel dimension
// (0 for CONV_2D, 3 for DEPTHWISE_CONV_2D). Writes the scale of each output
// channel.
TfLiteStatus ReadFilterScales(TfLiteContext* context, const TfLiteTensor* filter,
                              int output_depth, bool depthwise,
                              std::vector<float>* scales) {
  const TfLiteAffineQuantization* q = Affine(filter);
  // The two arrays must have equal length because the loop below reads both at the same index.
  if (q == nullptr || q->scale == nullptr || q->zero_point == nullptr ||
      q->scale->size != q->zero_point->size) {
    TF_LITE_KERNEL_LOG(context, "int8 weights need quantisation parameters.");
    return kTfLiteError;
  }
  const int count = q->scale->size;
  const int channel_dimension = depthwise ? 3 : 0;
  // A single scale is accepted whatever dimension it names. With 8 output channels, the count must
  // be 1, or 8 along the channel dimension.
  if (count != 1 && (count != output_depth ||
                     q->quantized_dimension != channel_dimension)) {
    TF_LITE_KERNEL_LOG(context,
                       "int8 weights have %d scales along dimension %d; the "
                       "convolution needs one, or %d along dimension %d.",
                       count, q->quantized_dimension, output_depth,
                       channel_dimension);
    return kTfLiteError;
  }
  scales->resize(output_depth);
  for (int c = 0; c < output_depth; ++c) {
    // A single scale is repeated for every channel, so later code can index by channel without
    // knowing which form the model used.
    const int i = count == 1 ? 0 : c;
    if (!ValidScale(q->scale->data[i]) || q->zero_point->data[i] != 0) {
      TF_LITE_KERNEL_LOG(context,
                         "int8 weights of channel %d have scale %g and zero "
                         "point %d; they need a positive finite scale and "
                         "zero point 0.",
                         c, q->scale->data[i], q->zero_point->data[i]);
      return kTfLiteError;
    }
    (*scales)[c] = q->scale->data[i];
  }
  return kTfLiteOk;
}

// The bias of channel c must be at the accumulator's scale, input scale x
// the channel's weight scale.
TfLiteStatus CheckPerChannelBias(TfLiteContext* context, const TfLiteTensor* bias,
                                 float input_scale,
                                 const std::vector<float>& filter_scales) {
  const TfLiteAffineQuantization* q = Affine(bias);
  const int output_depth = static_cast<int>(filter_scales.size());
  // One scale for the whole bias is also accepted. It then has to match every channel's product,
  // which works only if the weight scales are practically equal.
  if (q == nullptr || q->scale == nullptr ||
      (q->scale->size != 1 && q->scale->size != output_depth)) {
    TF_LITE_KERNEL_LOG(context,
                       "The bias of an int8 convolution needs one scale per "
                       "output channel.");
    return kTfLiteError;
  }
  for (int c = 0; c < output_depth; ++c) {
    // Multiplied in single precision and only then widened, the same way PrepareCommon forms the
    // product for the multiplier.
    const double product = static_cast<double>(input_scale * filter_scales[c]);
    const double bias_scale = q->scale->data[q->scale->size == 1 ? 0 : c];
    // The tolerance is relative to the smaller value: for 0.001 the two may differ by 1e-9.
    // Writing the test as a negated <= makes a NaN bias scale fail instead of pass.
    if (!(std::abs(product - bias_scale) <= 1e-6 * std::min(product, bias_scale))) {
      TF_LITE_KERNEL_LOG(context,
                         "The bias scale of channel %d is %g; it must equal "
                         "input scale x weight scale (%g).",
                         c, bias_scale, product);
      return kTfLiteError;
    }
  }
  return kTfLiteOk;
}

// Works in a fixed order: validate, compute geometry, compute requantisation, resize the output,
// then choose the fast path. Everything the reference kernels need is ready before the last stage,
// so that stage can give up at any point and still return kTfLiteOk.
TfLiteStatus PrepareCommon(TfLiteContext* context, TfLiteNode* node,
                           const ConvOptions& o, bool depthwise) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE(context, NumInputs(node) == 2 || NumInputs(node) == 3);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  // The bias may be missing, either because the node has two inputs or because the third is marked
  // as absent. It is null in both cases.
  const TfLiteTensor* bias = GetOptionalInputTensor(context, node, 2);
  TfLiteTensor* output = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input != nullptr && filter != nullptr &&
                              output != nullptr);
  TF_LITE_ENSURE_EQ(context, NumDimensions(input), 4);
  TF_LITE_ENSURE_EQ(context, NumDimensions(filter), 4);
  TF_LITE_ENSURE_MSG(context, ValidActivation(o.activation),
                     "unsupported fused activation");
  TF_LITE_ENSURE_MSG(context,
                     o.padding == kTfLitePaddingSame ||
                         o.padding == kTfLitePaddingValid,
                     "unknown padding");
  TF_LITE_ENSURE_MSG(context,
                     o.stride_width > 0 && o.stride_height > 0 &&
                         o.dilation_width > 0 && o.dilation_height > 0,
                     "strides and dilations must be positive");

  const int input_depth = SizeOfDimension(input, 3);
  int output_depth;
  if (depthwise) {
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(filter, 0), 1);
    TF_LITE_ENSURE_MSG(context, o.depth_multiplier > 0,
                       "depth multiplier must be positive");
    output_depth = SizeOfDimension(filter, 3);
    // The product is formed in 64 bits so that a huge multiplier cannot wrap to a matching value.
    // For example, 32 input channels with multiplier 2 need 64 filter channels.
    TF_LITE_ENSURE_EQ(context,
                      static_cast<int64_t>(input_depth) * o.depth_multiplier,
                      output_depth);
  } else {
    output_depth = SizeOfDimension(filter, 0);
    // Plain convolution weights are laid out as output channels, height, width, input channels.
    // Depthwise weights have 1 first and the output channels last.
    TF_LITE_ENSURE_EQ(context, SizeOfDimension(filter, 3), input_depth);
  }
  const int filter_height = SizeOfDimension(filter, 1);
  const int filter_width = SizeOfDimension(filter, 2);
  TF_LITE_ENSURE(context, filter_height > 0 && filter_width > 0 &&
                              output_depth > 0);
  if (bias != nullptr) {
    TF_LITE_ENSURE_EQ(context, NumElements(bias), output_depth);
  }

  // Despite its name this is true only for uint8. The int8 case goes by per_channel, and code
  // meant for both must test both.
  const bool quantized = input->type == kTfLiteUInt8;
  const bool per_channel = input->type == kTfLiteInt8;
  if (per_channel) {
    TF_LITE_ENSURE_TYPES_EQ(context, filter->type, kTfLiteInt8);
    TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteInt8);
    if (bias != nullptr) TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteInt32);
    TF_LITE_ENSURE_OK(context, CheckQuantization(context, input, "input"));
    TF_LITE_ENSURE_OK(context, CheckQuantization(context, output, "output"));
    // Must come before the bias check, which compares against the scales written here.
    TF_LITE_ENSURE_OK(context, ReadFilterScales(context, filter, output_depth,
                                                depthwise, &data->filter_scales));
    if (bias != nullptr) {
      TF_LITE_ENSURE_OK(context, CheckPerChannelBias(context, bias,
                                                     input->params.scale,
                                                     data->filter_scales));
    }
  } else if (quantized) {
    TF_LITE_ENSURE_TYPES_EQ(context, filter->type, kTfLiteUInt8);
    TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteUInt8);
    if (bias != nullptr) TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteInt32);
    TF_LITE_ENSURE_OK(context, CheckQuantization(context, input, "input"));
    TF_LITE_ENSURE_OK(context, CheckQuantization(context, filter, "filter"));
    TF_LITE_ENSURE_OK(context, CheckQuantization(context, output, "output"));
  } else if (input->type == kTfLiteFloat32) {
    TF_LITE_ENSURE_TYPES_EQ(context, filter->type, kTfLiteFloat32);
    TF_LITE_ENSURE_TYPES_EQ(context, output->type, kTfLiteFloat32);
    if (bias != nullptr) TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteFloat32);
  } else {
    TF_LITE_KERNEL_LOG(context, "Convolution of %s tensors is not supported.",
                       TfLiteTypeGetName(input->type));
    return kTfLiteError;
  }

  reference::ConvGeometry& g = data->geometry;
  g.batches = SizeOfDimension(input, 0);
  g.input_height = SizeOfDimension(input, 1);
  g.input_width = SizeOfDimension(input, 2);
  g.input_depth = input_depth;
  g.filter_height = filter_height;
  g.filter_width = filter_width;
  g.output_depth = output_depth;
  g.stride_height = o.stride_height;
  g.stride_width = o.stride_width;
  g.dilation_height = o.dilation_height;
  g.dilation_width = o.dilation_width;
  // A plain convolution always records 1 here, whatever the options hold.
  g.depth_multiplier = depthwise ? o.depth_multiplier : 1;
  const TfLiteFoldedPadding& folded = o.folded;
  if (folded.top != 0 || folded.bottom != 0 || folded.left != 0 || folded.right != 0) {
    // A PAD node folded into this one: the output is the VALID convolution
    // of the padded input, and the kernels read the padding as the input
    // zero point, which is what the PAD node wrote.
    TF_LITE_ENSURE(context, o.padding == kTfLitePaddingValid);
    TF_LITE_ENSURE(context, folded.top >= 0 && folded.bottom >= 0 &&
                                folded.left >= 0 && folded.right >= 0);
    // With input height 224, folded bottom padding 1, filter 3 and stride 2, the VALID size is
    // that of a 225-row input: (225 - 3) / 2 + 1 = 112.
    g.output_height = ComputeOutSize(kTfLitePaddingValid,
                                     g.input_height + folded.top + folded.bottom,
                                     filter_height, o.stride_height, o.dilation_height);
    g.output_width = ComputeOutSize(kTfLitePaddingValid,
                                    g.input_width + folded.left + folded.right,
                                    filter_width, o.stride_width, o.dilation_width);
    g.pad_top = folded.top;
    data->pad_bottom = folded.bottom;
    g.pad_left = folded.left;
    data->pad_right = folded.right;
  } else {
    g.output_height = ComputeOutSize(o.padding, g.input_height, filter_height,
                                     o.stride_height, o.dilation_height);
    g.output_width = ComputeOutSize(o.padding, g.input_width, filter_width,
                                    o.stride_width, o.dilation_width);
    int offset = 0;
    // SAME padding can be an odd total, and the extra row goes to the bottom. With input 224,
    // filter 3, stride 2 and output 112 the total is 111 * 2 + 3 - 224 = 1, so the top gets 0 and
    // the bottom 1.
    g.pad_top = ComputePadding(o.stride_height, o.dilation_height, g.input_height,
                               filter_height, g.output_height, &offset);
    // Read before the next call, which reuses offset for the width.
    data->pad_bottom = g.pad_top + offset;
    g.pad_left = ComputePadding(o.stride_width, o.dilation_width, g.input_width,
                                filter_width, g.output_width, &offset);
    data->pad_right = g.pad_left + offset;
  }

  if (quantized) {
    if (bias != nullptr) {
      // The bias must be at the accumulator's scale.
      const double product =
          static_cast<double>(input->params.scale * filter->params.scale);
      const double bias_scale = bias->params.scale;
      // The int32 bias is added directly to the accumulator, so a bias at another scale would
      // shift every output of its channel.
      TF_LITE_ENSURE_MSG(context,
                         std::abs(product - bias_scale) <=
                             1e-6 * std::min(product, bias_scale),
                         "bias scale must equal input scale x filter scale");
    }
    auto& q = data->quantized;
    q.input_zero_point = input->params.zero_point;
    q.filter_zero_point = filter->params.zero_point;
    q.output_zero_point = output->params.zero_point;
    // The product in single precision, the quotient in double, as the
    // reference arithmetic defines it.
    const double multiplier =
        static_cast<double>(input->params.scale * filter->params.scale) /
        static_cast<double>(output->params.scale);
    QuantizeMultiplier(multiplier, &q.output_multiplier, &q.output_shift);
    TF_LITE_ENSURE_OK(context, CalculateActivationRangeQuantized(
                                   context, o.activation, output,
                                   &q.output_activation_min,
                                   &q.output_activation_max));
  } else if (per_channel) {
    auto& q = data->quantized;
    q.input_zero_point = input->params.zero_point;
    // ReadFilterScales has already rejected int8 weights with any other zero point.
    q.filter_zero_point = 0;
    q.output_zero_point = output->params.zero_point;
    // Sized from the current filter on each prepare. The reference kernels later receive raw
    // pointers into these vectors.
    data->channel_multiplier.resize(output_depth);
    data->channel_shift.resize(output_depth);
    for (int c = 0; c < output_depth; ++c) {
      const double multiplier =
          static_cast<double>(input->params.scale * data->filter_scales[c]) /
          static_cast<double>(output->params.scale);
      QuantizeMultiplier(multiplier, &data->channel_multiplier[c],
                         &data->channel_shift[c]);
    }
    // Yields the activation's limits as output bytes. The same two fields serve uint8 and int8, so
    // their range depends on the output type.
    TF_LITE_ENSURE_OK(context, CalculateActivationRangeQuantized(
                                   context, o.activation, output,
                                   &q.output_activation_min,
                                   &q.output_activation_max));
  } else {
    CalculateActivationRange(o.activation, &data->float_min, &data->float_max);
  }

  // Ownership of the array passes to ResizeTensor, so it is not freed here.
  TfLiteIntArray* shape = TfLiteIntArrayCreate(4);
  shape->data[0] = g.batches;
  shape->data[1] = g.output_height;
  shape->data[2] = g.output_width;
  shape->data[3] = output_depth;
  TF_LITE_ENSURE_OK(context, context->ResizeTensor(context, output, shape));

  // The fast operator packs constant weights once; it is rebuilt only when
  // the padding (which depends on the input size) changes.
  const int pads[4] = {g.pad_top, data->pad_right, data->pad_bottom, g.pad_left};
  // The fast paths take in weights and bias during prepare. Tensors that can change between runs
  // would leave them computing with old values.
  const bool constant_weights =
      IsConstantTensor(filter) && (bias == nullptr || IsConstantTensor(bias));
  // The library asserts (rather than reports) a requantisation scale below
  // 2^-32 and refuses one of 256 or more; such nodes stay on the reference.
  auto scale_supported_for = [](float scale) {
    // The lower bound of 2^-30 keeps a factor of four above the library's own limit. Input scale
    // 0.5, filter scale 0.02 and output scale 0.1 give about 0.1, well inside the range.
    return scale >= 0x1.0p-30f && scale < 256.0f;
  };
  // The value 1 lets float pass the check below. It also does so for int8, whose scales are tested
  // channel by channel afterwards.
  const float requantization_scale =
      quantized ? input->params.scale * filter->params.scale / output->params.scale
                : 1.0f;
  bool scale_supported = scale_supported_for(requantization_scale);
  if (per_channel) {
    for (float filter_scale : data->filter_scales) {
      // One channel out of range is enough to keep the whole node on the reference path.
      scale_supported = scale_supported &&
                        scale_supported_for(input->params.scale * filter_scale /
                                            output->params.scale);
    }
  }
  // The library's own index arithmetic is meant for real network shapes.
  constexpr int kMaxFastExtent = 1 << 16;
  const bool geometry_supported =
      std::max({filter_height, filter_width, o.stride_height, o.stride_width,
                o.dilation_height, o.dilation_width, data->pad_bottom,
                data->pad_right}) < kMaxFastExtent;
  // All the direct kernels are cleared before a new choice is made. EvalCommon takes the first
  // valid one it finds, so one left from an earlier prepare would run with a plan for other
  // shapes.
  data->single_channel.Reset();
  data->direct_depthwise.Reset();
  data->multi_channel.Reset();
  data->int8_single_channel.Reset();
  data->int8_depthwise.Reset();
  data->int8_multi_channel.Reset();
  if (data->fast_unavailable || !constant_weights || !scale_supported ||
      !geometry_supported || !XnnpackAvailable()) {
    // Dropped so that eval cannot pick an operator built under conditions that no longer hold. The
    // node still works through the reference kernels.
    data->fast.reset();
    return kTfLiteOk;
  }
  if (quantized) {
    const optimized::DirectQuantization q{
        input->params.zero_point,
        filter->params.zero_point,
        output->params.zero_point,
        requantization_scale,
        data->quantized.output_activation_min,
        data->quantized.output_activation_max};
    const int32_t* bias_data = bias ? bias->data.i32 : nullptr;
    // At most one direct kernel is tried, chosen by the kind of convolution and the input depth. A
    // false result means that the shape does not suit it, and the code goes on to XNNPACK.
    const bool direct =
        depthwise       ? data->direct_depthwise.Prepare(g, q, filter->data.uint8, bias_data)
        : input_depth == 1 ? data->single_channel.Prepare(g, q, filter->data.uint8, bias_data)
                           : data->multi_channel.Prepare(g, q, filter->data.uint8, bias_data);
    if (direct) {
      // Eval would prefer the direct kernel anyway, so an operator from an earlier prepare would
      // only hold memory.
      data->fast.reset();
      return kTfLiteOk;
    }
  }
  if (per_channel) {
    // Kept in OpData because the quantisation struct below carries just a pointer to the scales.
    data->requantization_scales.resize(output_depth);
    for (int c = 0; c < output_depth; ++c) {
      data->requantization_scales[c] =
          input->params.scale * data->filter_scales[c] / output->params.scale;
    }
    const optimized::Int8PerChannelQuantization q{
        input->params.zero_point, output->params.zero_point,
        data->requantization_scales.data(), data->quantized.output_activation_min,
        data->quantized.output_activation_max};
    const int32_t* bias_data = bias ? bias->data.i32 : nullptr;
    const size_t filter_size = static_cast<size_t>(NumElements(filter));
    // The same choice as for uint8, but these kernels are also given the number of weights.
    const bool direct =
        depthwise ? data->int8_depthwise.Prepare(g, q, filter->data.int8, filter_size, bias_data)
        : input_depth == 1
            ? data->int8_single_channel.Prepare(g, q, filter->data.int8, filter_size, bias_data)
            : data->int8_multi_channel.Prepare(g, q, filter->data.int8, filter_size, bias_data);
    if (direct) {
      data->fast.reset();
      return kTfLiteOk;
    }
  }
  // Batch count, height and width are given to XNNPACK at setup and not at creation. When a resize
  // leaves the padding as it was, the operator and its packed weights can be kept.
  if (data->fast.valid() && std::memcmp(pads, data->fast_pads, sizeof(pads)) == 0) {
    return kTfLiteOk;
  }
  // Recorded before creation is attempted. If creation fails, fast_unavailable prevents these
  // values from being compared again.
  std::memcpy(data->fast_pads, pads, sizeof(pads));
  // A depthwise convolution is expressed as one group per input channel. With 32 channels and
  // multiplier 2 there are 32 groups of 1 input and 2 outputs; a plain convolution is a single
  // group with all channels.
  const uint32_t groups = depthwise ? input_depth : 1;
  const size_t group_in = depthwise ? 1 : input_depth;
  const size_t group_out = depthwise ? o.depth_multiplier : output_depth;
  const uint32_t flags = depthwise ? XNN_FLAG_DEPTHWISE_CONVOLUTION : 0;
  xnn_operator_t op = nullptr;
  xnn_status status;
  // Both integer forms take int32 biases; the library wants an array even
  // where the model has none.
  const bool integer = quantized || per_channel;
  const int32_t* int_bias = integer && bias ? bias->data.i32 : nullptr;
  if (integer && int_bias == nullptr) {
    data->zero_bias.assign(output_depth, 0);
    int_bias = data->zero_bias.data();
  }
  if (quantized) {
    // The input and output depths that follow the group sizes are the distances between
    // neighbouring pixels, which means that rows are tightly packed. The narrowing of zero points
    // to bytes relies on CheckQuantization having confirmed their range.
    status = xnn_create_convolution2d_nhwc_qu8(
        g.pad_top, data->pad_right, data->pad_bottom, g.pad_left,
        filter_height, filter_width, o.stride_height, o.stride_width,
        o.dilation_height, o.dilation_width, groups, group_in, group_out,
        input_depth, output_depth,
        static_cast<uint8_t>(input->params.zero_point), input->params.scale,
        static_cast<uint8_t>(filter->params.zero_point), filter->params.scale,
        filter->data.uint8, int_bias,
        static_cast<uint8_t>(output->params.zero_point), output->params.scale,
        static_cast<uint8_t>(data->quantized.output_activation_min),
        static_cast<uint8_t>(data->quantized.output_activation_max), flags, &op);
  } else if (per_channel) {
    // Takes an array with a weight scale for each output channel and has no argument for a weight
    // zero point, since that is 0.
    status = xnn_create_convolution2d_nhwc_qc8(
        g.pad_top, data->pad_right, data->pad_bottom, g.pad_left,
        filter_height, filter_width, o.stride_height, o.stride_width,
        o.dilation_height, o.dilation_width, groups, group_in, group_out,
        input_depth, output_depth,
        static_cast<int8_t>(input->params.zero_point), input->params.scale,
        data->filter_scales.data(), filter->data.int8, int_bias,
        static_cast<int8_t>(output->params.zero_point), output->params.scale,
        static_cast<int8_t>(data->quantized.output_activation_min),
        static_cast<int8_t>(data->quantized.output_activation_max), flags, &op);
  } else {
    // Float needs its own array of zeros, as the library reads the bias in the type of the
    // operator.
    const float* bias_data = bias ? bias->data.f : nullptr;
    if (bias_data == nullptr) {
      data->zero_bias_float.assign(output_depth, 0.0f);
      bias_data = data->zero_bias_float.data();
    }
    status = xnn_create_convolution2d_nhwc_f32(
        g.pad_top, data->pad_right, data->pad_bottom, g.pad_left,
        filter_height, filter_width, o.stride_height, o.stride_width,
        o.dilation_height, o.dilation_width, groups, group_in, group_out,
        input_depth, output_depth, filter->data.f, bias_data, data->float_min,
        data->float_max, flags, &op);
  }
  if (status != xnn_status_success) {
    // Unsupported by the library (e.g. a requantisation scale out of its
    // range): this node stays on the reference path.
    data->fast_unavailable = true;
    data->fast.reset();
    return kTfLiteOk;
  }
  // The new operator replaces any earlier one, which was made for different padding.
  data->fast.reset(op);
  return kTfLiteOk;
}

// Tries the prepared implementations in order and returns after the first that applies. Setting
// use_reference_kernels skips all the fast ones without a new prepare, because the reference data
// is filled in every time.
TfLiteStatus EvalCommon(TfLiteContext* context, TfLiteNode* node,
                        bool depthwise) {
  auto* data = static_cast<OpData*>(node->user_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* filter = GetInput(context, node, 1);
  const TfLiteTensor* bias = GetOptionalInputTensor(context, node, 2);
  TfLiteTensor* output = GetOutput(context, node, 0);
  const reference::ConvGeometry& g = data->geometry;
  if (NumElements(output) == 0) return kTfLiteOk;

  // An empty input can still have a non-empty output. With input height 0, folded padding of 2
  // above and below and filter height 3, the output has 2 rows made of padding alone. Such cases
  // are left to the reference kernels.
  if (data->single_channel.valid() && !context->use_reference_kernels &&
      NumElements(input) > 0) {
    data->single_channel.Run(g, input->data.uint8, output->data.uint8);
    return kTfLiteOk;
  }
  if (data->direct_depthwise.valid() && !context->use_reference_kernels &&
      NumElements(input) > 0) {
    data->direct_depthwise.Run(g, input->data.uint8, output->data.uint8);
    return kTfLiteOk;
  }
  if (data->multi_channel.valid() && !context->use_reference_kernels &&
      NumElements(input) > 0) {
    data->multi_channel.Run(g, input->data.uint8, output->data.uint8);
    return kTfLiteOk;
  }
  // The int8 kernels share one test of the flag and the input size. PrepareCommon prepares at most
  // one of them, so their order does not matter.
  if (!context->use_reference_kernels && NumElements(input) > 0) {
    if (data->int8_single_channel.valid()) {
      data->int8_single_channel.Run(g, input->data.int8, output->data.int8);
      return kTfLiteOk;
    }
    if (data->int8_depthwise.valid()) {
      data->int8_depthwise.Run(g, input->data.int8, output->data.int8);
      return kTfLiteOk;
    }
    if (data->int8_multi_channel.valid()) {
      data->int8_multi_channel.Run(g, input->data.int8, output->data.int8);
      return kTfLiteOk;
    }
  }
  if (data->fast.valid() && !context->use_reference_kernels &&
      NumElements(input) > 0) {
    // A null pool is allowed: XNNPACK then does the work on the calling thread.
    auto* pool = static_cast<pthreadpool_t>(context->thread_pool);
    // The key covers what the setup call depends on: both buffers, the pool and the input's batch
    // count and size. Setup is repeated when one of them changes, for instance after the tensors
    // have moved in memory.
    XnnpackOp::SetupKey key{input->data.raw_const, output->data.raw, pool,
                            {static_cast<size_t>(g.batches),
                             static_cast<size_t>(g.input_height),
                             static_cast<size_t>(g.input_width)}};
    if (data->fast.NeedsSetup(key)) {
      const xnn_status status =
          input->type == kTfLiteUInt8
              ? xnn_setup_convolution2d_nhwc_qu8(
                    data->fast.get(), g.batches, g.input_height, g.input_width,
                    input->data.uint8, output->data.uint8, pool)
          : input->type == kTfLiteInt8
              ? xnn_setup_convolution2d_nhwc_qc8(
                    data->fast.get(), g.batches, g.input_height, g.input_width,
                    input->data.int8, output->data.int8, pool)
              : xnn_setup_convolution2d_nhwc_f32(
                    data->fast.get(), g.batches, g.input_height, g.input_width,
                    input->data.f, output->data.f, pool);
      if (status != xnn_status_success) {
        // Without this the next run could find a matching key and skip setup, although the
        // operator was never set up successfully.
        data->fast.ForgetSetup();
        TF_LITE_KERNEL_LOG(context, "The fast convolution could not be set up.");
        return kTfLiteError;
      }
    }
    // Must use the pool given at setup, which is why the pool is part of the key.
    if (xnn_run_operator(data->fast.get(), pool) != xnn_status_success) {
      TF_LITE_KERNEL_LOG(context, "The fast convolution failed.");
      return kTfLiteError;
    }
    return kTfLiteOk;
  }

  if (input->type == kTfLiteInt8) {
    // Borrows the per-channel arrays from OpData, so it is valid only during this call. There is
    // no filter zero point to pass, as int8 weights are symmetric.
    const reference::PerChannelConvParams p{
        data->quantized.input_zero_point, data->quantized.output_zero_point,
        data->channel_multiplier.data(), data->channel_shift.data(),
        data->quantized.output_activation_min,
        data->quantized.output_activation_max};
    const int32_t* bias_data = bias ? bias->data.i32 : nullptr;
    if (depthwise) {
      reference::DepthwiseConvInt8PerChannel(g, p, input->data.int8,
                                             filter->data.int8, bias_data,
                                             output->data.int8);
    } else {
      reference::ConvInt8PerChannel(g, p, input->data.int8, filter->data.int8,
                                    bias_data, output->data.int8);
    }
  } else if (input->type == kTfLiteUInt8) {
    // Null when the node has no bias, unlike for XNNPACK, where zeros are substituted.
    const int32_t* bias_data = bias ? bias->data.i32 : nullptr;
    if (depthwise) {
      reference::DepthwiseConvUint8(g, data->quantized, input->data.uint8,
                                    filter->data.uint8, bias_data,
                                    output->data.uint8);
    } else {
      // The quantised parameters hold one multiplier and shift for all channels, since uint8
      // weights have a single scale.
      reference::ConvUint8(g, data->quantized, input->data.uint8,
                           filter->data.uint8, bias_data, output->data.uint8);
    }
  } else {
    // Reached only for float32, because PrepareCommon refuses other types.
    const float* bias_data = bias ? bias->data.f : nullptr;
    if (depthwise) {
      reference::DepthwiseConvFloat(g, data->float_min, data->float_max,
                                    input->data.f, filter->data.f, bias_data,
                                    output->data.f);
    } else {
      reference::ConvFloat(g, data->float_min, data->float_max, input->data.f,
                           filter->data.f, bias_data, output->data.f);
    }
  }
  return kTfLiteOk;
}

TfLiteStatus ConvPrepare(TfLiteContext* context, TfLiteNode* node) {
  const auto* p = static_cast<const TfLiteConvParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, p != nullptr);
  // The 1 fills the depth multiplier, which PrepareCommon does not read for a plain convolution.
  const ConvOptions o{p->padding, p->stride_width, p->stride_height,
                      p->dilation_width_factor, p->dilation_height_factor,
                      p->activation, 1, p->folded_padding};
  return PrepareCommon(context, node, o, /*depthwise=*/false);
}

TfLiteStatus ConvEval(TfLiteContext* context, TfLiteNode* node) {
  // The flag has to match the one used in ConvPrepare. It selects the reference kernel, and the
  // geometry was computed for that kind.
  return EvalCommon(context, node, /*depthwise=*/false);
}

TfLiteStatus DepthwisePrepare(TfLiteContext* context, TfLiteNode* node) {
  const auto* p =
      static_cast<const TfLiteDepthwiseConvParams*>(node->builtin_data);
  // The parameters have no usable default, so a node without them fails here before any field is
  // read.
  TF_LITE_ENSURE(context, p != nullptr);
  const ConvOptions o{p->padding, p->stride_width, p->stride_height,
                      p->dilation_width_factor, p->dilation_height_factor,
                      p->activation, p->depth_multiplier, p->folded_padding};
  return PrepareCommon(context, node, o, /*depthwise=*/true);
}

TfLiteStatus DepthwiseEval(TfLiteContext* context, TfLiteNode* node) {
  return EvalCommon(context, node, /*depthwise=*/true);
}

}  // namespace

TfLiteRegistration* Register_CONV_2D() {
  // A static, so the pointer stays valid after the call and is the same each time.
  static TfLiteRegistration r = {Init, Free, ConvPrepare, ConvEval};
  return &r;
}

TfLiteRegistration* Register_DEPTHWISE_CONV_2D() {
  // Shares Init and Free with CONV_2D because both operators keep the same OpData. Only the
  // wrappers that supply the options and the depthwise flag differ.
  static TfLiteRegistration r = {Init, Free, DepthwisePrepare, DepthwiseEval};
  return &r;
}

}  // namespace tflite::ops::builtin
