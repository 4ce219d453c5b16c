// LOGISTIC, HARD_SWISH and QUANTIZE.
//
// uint8 LOGISTIC and HARD_SWISH map each of the 256 input bytes through a
// table made at prepare: x = float(s_in * float(q - z_in)), y = f(x) in
// double, output = round(y / s_out) (ties away from zero) + z_out, clamped.
// QUANTIZE float -> uint8 or int8 is round(x / s) + z in single precision;
// between uint8 and int8 (either way, or to the same type) it requantises
// with the fixed-point multiplier s_in / s_out. Between uint8 and int8 at
// one scale with zero points 128 apart (a model's uint8 input and output
// around an int8 inside) every value fits and only the sign bit flips.
#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/internal/quantization_util.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

struct OpData {
  std::array<uint8_t, 256> table{};
  int32_t multiplier = 0;
  int shift = 0;
  // QUANTIZE between equal scales: the multiplier is exactly 1, so only the
  // zero point moves (uint8 <-> int8 at the edges of an int8 graph).
  bool same_scale = false;
};

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

double Logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }
// At or below -3 the product is x * 0, that is -0.0 for every finite x; an
// input scale large enough to make x -inf would otherwise give NaN.
double HardSwish(double x) {
  return x <= -3.0 ? -0.0 : x * std::clamp(x + 3.0, 0.0, 6.0) / 6.0;
}

uint8_t QuantizeDouble(double y, const TfLiteTensor* out) {
  const double steps = std::round(y / static_cast<double>(out->params.scale));
  const double q = std::clamp(steps, -1e9, 1e9) + out->params.zero_point;
  return static_cast<uint8_t>(std::clamp(q, 0.0, 255.0));
}

template <double (*kFunction)(double)>
TfLiteStatus UnaryPrepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input && out);
  TF_LITE_ENSURE_TYPES_EQ(context, out->type, input->type);
  if (input->type == kTfLiteUInt8) {
    TF_LITE_ENSURE_MSG(context,
                       std::isfinite(input->params.scale) &&
                           input->params.scale > 0 &&
                           std::isfinite(out->params.scale) && out->params.scale > 0,
                       "uint8 tensors need a positive finite scale");
    for (int q = 0; q < 256; ++q) {
      const float x = input->params.scale *
                      static_cast<float>(q - input->params.zero_point);
      data->table[q] = QuantizeDouble(kFunction(x), out);
    }
  } else if (input->type != kTfLiteFloat32) {
    TF_LITE_KERNEL_LOG(context, "Activation of %s is not supported.",
                       TfLiteTypeGetName(input->type));
    return kTfLiteError;
  }
  return context->ResizeTensor(context, out, TfLiteIntArrayCopy(input->dims));
}

template <double (*kFunction)(double)>
TfLiteStatus UnaryEval(TfLiteContext* context, TfLiteNode* node) {
  const auto& d = *static_cast<OpData*>(node->user_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  const int64_t n = NumElements(input);
  if (input->type == kTfLiteUInt8) {
    for (int64_t i = 0; i < n; ++i) out->data.uint8[i] = d.table[input->data.uint8[i]];
  } else {
    for (int64_t i = 0; i < n; ++i) {
      out->data.f[i] = static_cast<float>(kFunction(input->data.f[i]));
    }
  }
  return kTfLiteOk;
}

// The range of a uint8 or int8 element.
struct Bounds {
  int32_t min, max;
};

Bounds BoundsOf(TfLiteType type) {
  return type == kTfLiteInt8 ? Bounds{-128, 127} : Bounds{0, 255};
}

TfLiteStatus QuantizePrepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 1);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input && out);
  TF_LITE_ENSURE_MSG(context, out->type == kTfLiteUInt8 || out->type == kTfLiteInt8,
                     "QUANTIZE writes uint8 or int8");
  const Bounds bounds = BoundsOf(out->type);
  TF_LITE_ENSURE_MSG(context,
                     std::isfinite(out->params.scale) && out->params.scale > 0 &&
                         out->params.zero_point >= bounds.min &&
                         out->params.zero_point <= bounds.max,
                     "the output needs a positive scale and a zero point in "
                     "its type's range");
  if (input->type == kTfLiteUInt8 || input->type == kTfLiteInt8) {
    TF_LITE_ENSURE_MSG(context, std::isfinite(input->params.scale) &&
                                    input->params.scale > 0,
                       "the input needs a positive scale");
    QuantizeMultiplier(static_cast<double>(input->params.scale) /
                           static_cast<double>(out->params.scale),
                       &data->multiplier, &data->shift);
    data->same_scale = input->params.scale == out->params.scale;
  } else {
    TF_LITE_ENSURE_TYPES_EQ(context, input->type, kTfLiteFloat32);
  }
  return context->ResizeTensor(context, out, TfLiteIntArrayCopy(input->dims));
}

template <typename In, typename Out>
void Requantize(const OpData& d, const In* in, int32_t in_zero_point, Out* out,
                int32_t out_zero_point, Bounds bounds, int64_t n) {
  if (d.same_scale) {
    const int32_t offset = out_zero_point - in_zero_point;
    if constexpr (std::is_signed_v<In> != std::is_signed_v<Out>) {
      if (offset == (std::is_signed_v<In> ? 128 : -128)) {
        const auto* from = reinterpret_cast<const uint8_t*>(in);
        auto* to = reinterpret_cast<uint8_t*>(out);
        for (int64_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(from[i] ^ 0x80);
        return;
      }
    }
    for (int64_t i = 0; i < n; ++i) {
      out[i] = static_cast<Out>(std::clamp<int32_t>(in[i] + offset, bounds.min, bounds.max));
    }
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    const int64_t v = int64_t{MultiplyByQuantizedMultiplier(
                          in[i] - in_zero_point, d.multiplier, d.shift)} +
                      out_zero_point;
    out[i] = static_cast<Out>(std::clamp<int64_t>(v, bounds.min, bounds.max));
  }
}

template <typename Out>
void QuantizeFloat(const float* in, float scale, int32_t zero_point, Out* out,
                   Bounds bounds, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const float steps = std::round(in[i] / scale);
    // NaN maps to the zero point; the clamp keeps the conversion defined.
    const float bounded = std::isnan(steps) ? 0.0f : std::clamp(steps, -1e9f, 1e9f);
    const int64_t v = static_cast<int64_t>(bounded) + zero_point;
    out[i] = static_cast<Out>(std::clamp<int64_t>(v, bounds.min, bounds.max));
  }
}

template <typename Out>
void QuantizeInto(const OpData& d, const TfLiteTensor* input, Out* out,
                  const TfLiteTensor* output) {
  const int64_t n = NumElements(input);
  const Bounds bounds = BoundsOf(output->type);
  const int32_t zero_point = output->params.zero_point;
  if (input->type == kTfLiteUInt8) {
    Requantize(d, input->data.uint8, input->params.zero_point, out, zero_point,
               bounds, n);
  } else if (input->type == kTfLiteInt8) {
    Requantize(d, input->data.int8, input->params.zero_point, out, zero_point,
               bounds, n);
  } else {
    QuantizeFloat(input->data.f, output->params.scale, zero_point, out, bounds, n);
  }
}

TfLiteStatus QuantizeEval(TfLiteContext* context, TfLiteNode* node) {
  const auto& d = *static_cast<OpData*>(node->user_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  if (out->type == kTfLiteInt8) {
    QuantizeInto(d, input, out->data.int8, out);
  } else {
    QuantizeInto(d, input, out->data.uint8, out);
  }
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_LOGISTIC() {
  static TfLiteRegistration r = {Init, Free, UnaryPrepare<Logistic>,
                                 UnaryEval<Logistic>};
  return &r;
}

TfLiteRegistration* Register_HARD_SWISH() {
  static TfLiteRegistration r = {Init, Free, UnaryPrepare<HardSwish>,
                                 UnaryEval<HardSwish>};
  return &r;
}

TfLiteRegistration* Register_QUANTIZE() {
  static TfLiteRegistration r = {Init, Free, QuantizePrepare, QuantizeEval};
  return &r;
}

}  // namespace tflite::ops::builtin
