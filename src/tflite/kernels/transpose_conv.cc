// TRANSPOSE_CONV: inputs are the output shape (constant int32 [4]), the
// weights [out_channels, kh, kw, in_channels], the input and an optional
// bias. Every input pixel scatters input x weight into the output window it
// reaches; padding is that of the forward convolution from the output back
// to the input. uint8 accumulates (x - z_in)(w - z_w) in 64 bits and
// requantises like the reference convolution.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/internal/quantization_util.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

// Prepare validates the tensors and stores padding, requantisation factors and clamp bounds in
// this struct; Eval reads them, has Scatter add up the products in a zeroed accumulator, then adds
// the bias, clamps and writes the output. Init allocates one struct per node, each Prepare
// rewrites the fields its type needs, and Free deletes it. The accumulator lives for a single Eval
// call, so no sums carry over between runs.
struct OpData {
  int pad_top = 0, pad_left = 0;
  int32_t multiplier = 0;
  int shift = 0;
  int32_t act_min = 0, act_max = 255;
  float float_min = 0, float_max = 0;
};

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  const auto* p = static_cast<const TfLiteTransposeConvParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, p != nullptr);
  TF_LITE_ENSURE(context, NumInputs(node) == 3 || NumInputs(node) == 4);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* shape = GetInput(context, node, 0);
  const TfLiteTensor* weights = GetInput(context, node, 1);
  const TfLiteTensor* input = GetInput(context, node, 2);
  const TfLiteTensor* bias = GetOptionalInputTensor(context, node, 3);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, shape && weights && input && out);
  // The values are read here to size the output, so they must be known before any kernel runs.
  TF_LITE_ENSURE_MSG(context, IsConstantTensor(shape) && shape->type == kTfLiteInt32 &&
                                  NumElements(shape) == 4,
                     "the output shape must be a constant int32 [4] tensor");
  TF_LITE_ENSURE_EQ(context, NumDimensions(input), 4);
  TF_LITE_ENSURE_EQ(context, NumDimensions(weights), 4);
  TF_LITE_ENSURE_MSG(context,
                     p->stride_width > 0 && p->stride_height > 0 &&
                         (p->padding == kTfLitePaddingSame ||
                          p->padding == kTfLitePaddingValid),
                     "strides must be positive and the padding known");
  TF_LITE_ENSURE_MSG(context,
                     p->activation == kTfLiteActNone || p->activation == kTfLiteActRelu ||
                         p->activation == kTfLiteActRelu6 ||
                         p->activation == kTfLiteActReluN1To1,
                     "unsupported fused activation");
  const int* s = shape->data.i32;
  // Batches must match the input, and output channels the weights' first extent. Scatter indexes
  // by both without a bounds check, so it depends on these tests.
  TF_LITE_ENSURE_EQ(context, s[0], SizeOfDimension(input, 0));
  TF_LITE_ENSURE_EQ(context, s[3], SizeOfDimension(weights, 0));
  TF_LITE_ENSURE_EQ(context, SizeOfDimension(weights, 3), SizeOfDimension(input, 3));
  TF_LITE_ENSURE(context, s[1] >= 0 && s[2] >= 0 && SizeOfDimension(weights, 1) > 0 &&
                              SizeOfDimension(weights, 2) > 0);
  // Eval picks the bias by output channel, so there must be exactly one value for each.
  if (bias != nullptr) TF_LITE_ENSURE_EQ(context, NumElements(bias), s[3]);
  const int kh = SizeOfDimension(weights, 1), kw = SizeOfDimension(weights, 2);
  int offset = 0;
  // The output extent plays the forward convolution's input. With SAME padding, output height 8,
  // kernel 4 and stride 2, the forward result has 4 rows, the total padding is (4 - 1) * 2 + 4 - 8
  // = 2, and pad_top is 1. The odd remainder put in offset is not used, because Scatter needs only
  // the leading padding.
  data->pad_top = ComputePadding(
      p->stride_height, 1, s[1], kh,
      ComputeOutSize(p->padding, s[1], kh, p->stride_height, 1), &offset);
  data->pad_left = ComputePadding(
      p->stride_width, 1, s[2], kw,
      ComputeOutSize(p->padding, s[2], kw, p->stride_width, 1), &offset);
  if (input->type == kTfLiteUInt8) {
    TF_LITE_ENSURE_TYPES_EQ(context, weights->type, kTfLiteUInt8);
    TF_LITE_ENSURE_TYPES_EQ(context, out->type, kTfLiteUInt8);
    if (bias) TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteInt32);
    // The zero point range also bounds Eval's differences to -255..255.
    for (const TfLiteTensor* t : {input, weights, static_cast<const TfLiteTensor*>(out)}) {
      TF_LITE_ENSURE_MSG(context,
                         std::isfinite(t->params.scale) && t->params.scale > 0 &&
                             t->params.zero_point >= 0 && t->params.zero_point <= 255,
                         "uint8 tensors need a positive scale and a zero point "
                         "in 0..255");
    }
    // Sums are in units of input scale times weight scale, and this factor turns them into output
    // steps: scales 0.5 and 0.25 with an output scale of 0.25 give 0.5. The product is taken in
    // float before widening; widening first could change the multiplier's low bits and so some
    // output bytes.
    QuantizeMultiplier(
        static_cast<double>(input->params.scale * weights->params.scale) /
            static_cast<double>(out->params.scale),
        &data->multiplier, &data->shift);
    TF_LITE_ENSURE_OK(context, CalculateActivationRangeQuantized(
                                   context, p->activation, out, &data->act_min,
                                   &data->act_max));
  } else if (input->type == kTfLiteFloat32) {
    TF_LITE_ENSURE_TYPES_EQ(context, weights->type, kTfLiteFloat32);
    TF_LITE_ENSURE_TYPES_EQ(context, out->type, kTfLiteFloat32);
    if (bias) TF_LITE_ENSURE_TYPES_EQ(context, bias->type, kTfLiteFloat32);
    CalculateActivationRange(p->activation, &data->float_min, &data->float_max);
  } else {
    TF_LITE_KERNEL_LOG(context, "TRANSPOSE_CONV of %s is not supported.",
                       TfLiteTypeGetName(input->type));
    return kTfLiteError;
  }
  return context->ResizeTensor(context, out, CreateDims({s[0], s[1], s[2], s[3]}));
}

// Adds to acc, which must already hold one zeroed element per output element. The read callback
// takes flat indices into input and weights and returns one product, which keeps the loops free of
// type and zero point handling.
template <typename Acc, typename Read>
void Scatter(const TfLiteTensor* input, const TfLiteTensor* weights,
             const TfLiteTensor* out, const OpData& d,
             const TfLiteTransposeConvParams& p, Read read, std::vector<Acc>* acc) {
  const int batches = input->dims->data[0], in_h = input->dims->data[1];
  const int in_w = input->dims->data[2], in_c = input->dims->data[3];
  const int kh = weights->dims->data[1], kw = weights->dims->data[2];
  const int out_h = out->dims->data[1], out_w = out->dims->data[2];
  const int out_c = out->dims->data[3];
  for (int b = 0; b < batches; ++b) {
    for (int iy = 0; iy < in_h; ++iy) {
      for (int ix = 0; ix < in_w; ++ix) {
        for (int ky = 0; ky < kh; ++ky) {
          // With stride 2 and pad_top 1, input row 0 and kernel row 0 land on row -1 and are
          // dropped, while input row 1 starts at row 1. The 64-bit product keeps a large stride
          // from overflowing int.
          const int64_t oy = int64_t{iy} * p.stride_height - d.pad_top + ky;
          if (oy < 0 || oy >= out_h) continue;
          for (int kx = 0; kx < kw; ++kx) {
            const int64_t ox = int64_t{ix} * p.stride_width - d.pad_left + kx;
            if (ox < 0 || ox >= out_w) continue;
            // oy and ox are known to be non-negative here, which the unsigned index arithmetic
            // depends on.
            Acc* o = acc->data() +
                     ((static_cast<size_t>(b) * out_h + oy) * out_w + ox) * out_c;
            for (int oc = 0; oc < out_c; ++oc) {
              for (int ic = 0; ic < in_c; ++ic) {
                // Windows overlap when the kernel is larger than the stride, so contributions are
                // added rather than assigned.
                o[oc] += read(input, ((static_cast<size_t>(b) * in_h + iy) * in_w + ix) *
                                         in_c + ic,
                              weights,
                              ((static_cast<size_t>(oc) * kh + ky) * kw + kx) * in_c + ic);
              }
            }
          }
        }
      }
    }
  }
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto& d = *static_cast<OpData*>(node->user_data);
  const auto& p = *static_cast<const TfLiteTransposeConvParams*>(node->builtin_data);
  const TfLiteTensor* weights = GetInput(context, node, 1);
  const TfLiteTensor* input = GetInput(context, node, 2);
  const TfLiteTensor* bias = GetOptionalInputTensor(context, node, 3);
  TfLiteTensor* out = GetOutput(context, node, 0);
  const int64_t n = NumElements(out);
  // Past this line no output extent is zero, so i % out_c is well defined.
  if (n == 0) return kTfLiteOk;
  const int out_c = out->dims->data[3];
  if (input->type == kTfLiteUInt8) {
    std::vector<int64_t> acc(n, 0);
    const int32_t zi = input->params.zero_point, zw = weights->params.zero_point;
    Scatter<int64_t>(input, weights, out, d, p,
                     [zi, zw](const TfLiteTensor* x, size_t i, const TfLiteTensor* w,
                              size_t j) -> int64_t {
                       // Each product is at most 255 * 255 = 65025 in size, so about 33000 of them
                       // could overflow 32 bits.
                       return int64_t{x->data.uint8[i] - zi} * (w->data.uint8[j] - zw);
                     },
                     &acc);
    for (int64_t i = 0; i < n; ++i) {
      // Channels are the innermost dimension, so i % out_c is the channel. The bias is added
      // before requantising, in the accumulator's own units.
      const int64_t sum = acc[i] + (bias ? bias->data.i32[i % out_c] : 0);
      // The multiplier takes an int32, so a sum out of range saturates here; a plain cast could
      // wrap and flip its sign.
      const auto s = static_cast<int32_t>(std::clamp<int64_t>(
          sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      // A sum of 200 with a factor of 0.5 and zero point 10 gives 110. Adding in 64 bits leaves
      // room for the zero point before the clamp to the activation range.
      const int64_t v =
          int64_t{MultiplyByQuantizedMultiplier(s, d.multiplier, d.shift)} +
          out->params.zero_point;
      out->data.uint8[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, d.act_min, d.act_max));
    }
  } else {
    std::vector<float> acc(n, 0.0f);
    Scatter<float>(input, weights, out, d, p,
                   [](const TfLiteTensor* x, size_t i, const TfLiteTensor* w,
                      size_t j) { return x->data.f[i] * w->data.f[j]; },
                   &acc);
    // Bias comes before the clamp, so the activation applies to the complete sum.
    for (int64_t i = 0; i < n; ++i) {
      const float v = acc[i] + (bias ? bias->data.f[i % out_c] : 0.0f);
      out->data.f[i] = std::clamp(v, d.float_min, d.float_max);
    }
  }
  return kTfLiteOk;
}

}  // namespace

// The registration is a function-local static, so every call returns the same pointer and callers
// must not free it.
TfLiteRegistration* Register_TRANSPOSE_CONV() {
  static TfLiteRegistration r = {Init, Free, Prepare, Eval};
  return &r;
}

}  // namespace tflite::ops::builtin
