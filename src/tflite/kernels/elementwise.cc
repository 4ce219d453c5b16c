// ADD and MUL with numpy broadcasting, in uint8 (the fixed-point schemes
// below), float32 and int32.
//
// uint8 ADD: both inputs are rescaled to a common scale of twice the larger
// input scale with 20 bits of headroom (x - zero point) << 20, multiplied
// by their fixed-point multipliers, summed and requantised to the output;
// the results for all 65536 pairs of input bytes are made at preparation.
// uint8 MUL: (x1 - z1) * (x2 - z2) requantised by s1 * s2 / s_out, looked
// up the same way (a token loop runs it on thousands of elements a step).
// Where both inputs run contiguously along the last dimension and the
// processor has AVX-512, sixteen lookups at a time are one gather. Where
// one input holds one byte along a row (a broadcast, as the token loop's
// weighting of every feature row), the row's results are one 256-byte
// row of the table, looked up by byte permutes or shuffles of it
// (row_lookup.h).
#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be (or is) used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/internal/broadcast.h"
#include "tflite/kernels/internal/quantization_util.h"
#include "tflite/kernels/internal/row_lookup.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

constexpr int kAddLeftShift = 20;
// The gather reads four bytes at each entry of the table of results: the
// table has three bytes more than its 65536 entries.
constexpr size_t kTableBytes = 256 * 256 + 3;

// out[k] = table[a[k] * 256 + b[k]] for k < n.
void LookUpRow(const uint8_t* table, const uint8_t* a, const uint8_t* b, uint8_t* out,
               int64_t n) {
  for (int64_t k = 0; k < n; ++k) out[k] = table[a[k] * 256 + b[k]];
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void LookUpRowAvx512(
    const uint8_t* table, const uint8_t* a, const uint8_t* b, uint8_t* out, int64_t n) {
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    const __m512i x =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)));
    const __m512i y =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
    const __m512i entry = _mm512_or_si512(_mm512_slli_epi32(x, 8), y);
    const __m512i words = _mm512_i32gather_epi32(entry, table, 1);
    // The low byte of each gathered word is the entry's own.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm512_cvtepi32_epi8(words));
  }
  LookUpRow(table, a + k, b + k, out + k, n - k);
}

bool HasAvx512() {
  static const bool avx512 = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
  return avx512;
}

// What a uint8 table of results is made from.
struct TableKey {
  float scale1, scale2, output_scale;
  int32_t zero_point1, zero_point2, output_zero_point;
  int32_t act_min, act_max;
  bool operator==(const TableKey&) const = default;
};

struct OpData {
  std::vector<int> shape;
  int32_t input1_multiplier = 0, input2_multiplier = 0, output_multiplier = 0;
  int input1_shift = 0, input2_shift = 0, output_shift = 0;
  // uint8 ADD: each input byte's rescaled value, which depends on that byte
  // alone: the rows and columns of the table of sums.
  std::array<int32_t, 256> input1_scaled{}, input2_scaled{};
  // uint8: every output byte, [a][b]. It depends on the two input bytes
  // alone, so one lookup replaces the per-element requantisation; made
  // again only when the quantisation changes.
  std::vector<uint8_t> table;
  TableKey table_key{};
  int32_t act_min = 0, act_max = 0;
  float float_min = 0, float_max = 0;
};

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

template <bool kIsAdd>
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* a = GetInput(context, node, 0);
  const TfLiteTensor* b = GetInput(context, node, 1);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, a != nullptr && b != nullptr && out != nullptr);
  TF_LITE_ENSURE_TYPES_EQ(context, a->type, b->type);
  TF_LITE_ENSURE_TYPES_EQ(context, out->type, a->type);
  TF_LITE_ENSURE_MSG(context, BroadcastShape(a->dims, b->dims, &data->shape),
                     "input shapes cannot be broadcast together");
  TF_LITE_ENSURE_MSG(context, data->shape.size() <= 8, "too many dimensions");
  TfLiteFusedActivation activation = kTfLiteActNone;
  if (node->builtin_data != nullptr) {
    activation = kIsAdd
        ? static_cast<const TfLiteAddParams*>(node->builtin_data)->activation
        : static_cast<const TfLiteMulParams*>(node->builtin_data)->activation;
  }
  TF_LITE_ENSURE_MSG(context,
                     activation == kTfLiteActNone || activation == kTfLiteActRelu ||
                         activation == kTfLiteActRelu6 ||
                         activation == kTfLiteActReluN1To1,
                     "unsupported fused activation");
  if (a->type == kTfLiteUInt8) {
    for (const TfLiteTensor* t : {a, b, static_cast<const TfLiteTensor*>(out)}) {
      TF_LITE_ENSURE_MSG(context,
                         t->params.scale > 0 && t->params.zero_point >= 0 &&
                             t->params.zero_point <= 255,
                         "uint8 tensors need a positive scale and a zero point "
                         "in 0..255");
    }
    if (kIsAdd) {
      const double twice_max =
          2 * static_cast<double>(std::max(a->params.scale, b->params.scale));
      QuantizeMultiplier(a->params.scale / twice_max, &data->input1_multiplier,
                         &data->input1_shift);
      QuantizeMultiplier(b->params.scale / twice_max, &data->input2_multiplier,
                         &data->input2_shift);
      QuantizeMultiplier(
          twice_max / ((1 << kAddLeftShift) * static_cast<double>(out->params.scale)),
          &data->output_multiplier, &data->output_shift);
      for (int v = 0; v < 256; ++v) {
        data->input1_scaled[v] = MultiplyByQuantizedMultiplier(
            (v - a->params.zero_point) * (1 << kAddLeftShift), data->input1_multiplier,
            data->input1_shift);
        data->input2_scaled[v] = MultiplyByQuantizedMultiplier(
            (v - b->params.zero_point) * (1 << kAddLeftShift), data->input2_multiplier,
            data->input2_shift);
      }
    } else {
      QuantizeMultiplier(static_cast<double>(a->params.scale) *
                             static_cast<double>(b->params.scale) /
                             static_cast<double>(out->params.scale),
                         &data->output_multiplier, &data->output_shift);
    }
    TF_LITE_ENSURE_OK(context, CalculateActivationRangeQuantized(
                                   context, activation, out, &data->act_min,
                                   &data->act_max));
    const TableKey key{a->params.scale,      b->params.scale,      out->params.scale,
                       a->params.zero_point, b->params.zero_point, out->params.zero_point,
                       data->act_min,        data->act_max};
    if (data->table.empty() || !(key == data->table_key)) {
      data->table.assign(kTableBytes, 0);
      for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 256; ++y) {
          const int32_t raw =
              kIsAdd ? MultiplyByQuantizedMultiplier(
                           data->input1_scaled[x] + data->input2_scaled[y],
                           data->output_multiplier, data->output_shift)
                     : MultiplyByQuantizedMultiplier(
                           (x - a->params.zero_point) * (y - b->params.zero_point),
                           data->output_multiplier, data->output_shift);
          data->table[x * 256 + y] = static_cast<uint8_t>(std::clamp<int64_t>(
              int64_t{raw} + out->params.zero_point, data->act_min, data->act_max));
        }
      }
      data->table_key = key;
    }
  } else if (a->type == kTfLiteFloat32 || a->type == kTfLiteInt32) {
    CalculateActivationRange(activation, &data->float_min, &data->float_max);
  } else {
    TF_LITE_KERNEL_LOG(context, "%s of %s tensors is not supported.",
                       kIsAdd ? "ADD" : "MUL", TfLiteTypeGetName(a->type));
    return kTfLiteError;
  }
  return context->ResizeTensor(context, out, CreateDims(data->shape));
}

template <bool kIsAdd>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  const auto& d = *static_cast<OpData*>(node->user_data);
  const TfLiteTensor* a = GetInput(context, node, 0);
  const TfLiteTensor* b = GetInput(context, node, 1);
  TfLiteTensor* out = GetOutput(context, node, 0);
  switch (a->type) {
    case kTfLiteUInt8: {
      // Plain pointers: a byte store through out->data may alias the tensor
      // structs, which would reload every pointer on every element.
      const uint8_t* pa = a->data.uint8;
      const uint8_t* pb = b->data.uint8;
      uint8_t* po = out->data.uint8;
      const uint8_t* table = d.table.data();
      const bool fast = !context->use_reference_kernels;
      const bool vector = HasAvx512() && fast;
      ForEachBroadcastRow(
          a->dims, b->dims, d.shape,
          [=](int64_t o, int64_t i, int64_t i_step, int64_t j, int64_t j_step, int64_t n) {
            if (i_step == 1 && j_step == 1) {
              (vector ? LookUpRowAvx512 : LookUpRow)(table, pa + i, pb + j, po + o, n);
              return;
            }
            if (i_step == 0 && j_step == 1 && fast) {
              optimized::LookUpInRow(table + pa[i] * 256, pb + j, po + o, n);
              return;
            }
            for (int64_t k = 0; k < n; ++k) {
              po[o + k] = table[pa[i + k * i_step] * 256 + pb[j + k * j_step]];
            }
          });
      return kTfLiteOk;
    }
    case kTfLiteFloat32:
      ForEachBroadcast(a->dims, b->dims, d.shape, [&](int64_t o, int64_t i, int64_t j) {
        const float v = kIsAdd ? a->data.f[i] + b->data.f[j]
                               : a->data.f[i] * b->data.f[j];
        out->data.f[o] = std::clamp(v, d.float_min, d.float_max);
      });
      return kTfLiteOk;
    case kTfLiteInt32: {
      const int64_t lo = d.float_min <= -2147483648.0f
                             ? INT32_MIN
                             : static_cast<int64_t>(d.float_min);
      const int64_t hi = d.float_max >= 2147483648.0f
                             ? INT32_MAX
                             : static_cast<int64_t>(d.float_max);
      ForEachBroadcast(a->dims, b->dims, d.shape, [&](int64_t o, int64_t i, int64_t j) {
        // Wrapping arithmetic: int32 overflow is defined here.
        const auto x = static_cast<uint32_t>(a->data.i32[i]);
        const auto y = static_cast<uint32_t>(b->data.i32[j]);
        const auto v = static_cast<int32_t>(kIsAdd ? x + y : x * y);
        out->data.i32[o] = static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
      });
      return kTfLiteOk;
    }
    default:
      return kTfLiteError;
  }
}

}  // namespace

TfLiteRegistration* Register_ADD() {
  static TfLiteRegistration r = {Init, Free, Prepare<true>, Eval<true>};
  return &r;
}

TfLiteRegistration* Register_MUL() {
  static TfLiteRegistration r = {Init, Free, Prepare<false>, Eval<false>};
  return &r;
}

}  // namespace tflite::ops::builtin
