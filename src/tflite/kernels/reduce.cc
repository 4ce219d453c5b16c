// MEAN and REDUCE_MAX over constant axes (negative ones count from the end,
// repeats are ignored), keeping reduced dimensions as 1 with keep_dims.
//
// uint8 MEAN: sum of (q - z_in) over the n reduced elements (int64, then
// clamped to int32), scaled by the fixed-point multiplier s_in / (s_out * n),
// plus z_out, clamped to 0..255. uint8 REDUCE_MAX takes the largest byte and
// needs the output quantised like the input. A uint8 MEAN over one run of
// neighbouring axes (the token loop's mean over the feature rows, every
// step) sums whole rows of bytes at a time in int32, which holds every sum
// of up to 2^23 bytes exactly (with AVX-512, in 16-bit lanes up to 257
// rows), and gives the same bytes. Where the reduced
// elements are few (the token loop's 44 rows), every sum's output byte is
// made once at preparation and the mean is one lookup a sum, so the
// fixed-point requantisation does not run on every output of every step.
#include <immintrin.h>

// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "tflite/c/builtin_op_data.h"
#include "tflite/kernels/builtin_kernels.h"
#include "tflite/kernels/internal/quantization_util.h"
#include "tflite/kernels/kernel_util.h"

namespace tflite::ops::builtin {
namespace {

struct OpData {
  std::vector<bool> reduced;
  int64_t reduced_count = 1;
  int32_t multiplier = 0;
  int shift = 0;
  // The uint8 MEAN's sums of bytes, kept between invocations.
  std::vector<int32_t> row_sums;
  // uint8 MEAN over few elements: the output byte of every sum of input
  // bytes (0 to 255 x reduced_count), and what it was made from.
  std::vector<uint8_t> sum_outputs;
  std::array<int64_t, 5> sum_outputs_key{};
};

// Reductions of at most this many elements get a table of output bytes:
// 16,321 entries, made in a fraction of a millisecond.
constexpr int64_t kMaxTabledCount = 64;

// The uint8 MEAN's output byte for a sum of `count` input bytes.
uint8_t MeanOfSum(int64_t sum, int64_t count, int32_t input_zero_point, int32_t multiplier,
                  int shift, int32_t output_zero_point) {
  const int32_t zero_sum = input_zero_point * static_cast<int32_t>(count);
  const int64_t v = int64_t{MultiplyByQuantizedMultiplier(static_cast<int32_t>(sum) - zero_sum,
                                                          multiplier, shift)} +
                    output_zero_point;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

// The input as [outer][count][inner] with the reduced axes in the middle,
// when they are one run of neighbouring axes.
struct ReducedRun {
  int64_t outer = 1, count = 1, inner = 1;
};

bool FindReducedRun(const TfLiteIntArray* dims, const std::vector<bool>& reduced,
                    ReducedRun* run) {
  const int rank = dims->size;
  int first = 0;
  while (first < rank && !reduced[first]) ++first;
  int last = first;
  while (last < rank && reduced[last]) ++last;
  if (first == rank) return false;
  for (int d = last; d < rank; ++d) {
    if (reduced[d]) return false;
  }
  *run = ReducedRun{};
  for (int d = 0; d < rank; ++d) {
    int64_t& part = d < first ? run->outer : d < last ? run->count : run->inner;
    part *= dims->data[d];
  }
  return true;
}

// sum[o * inner + c] = sum over r of in[(o * count + r) * inner + c]. The
// sums and the bytes never overlap; said so, the compiler adds whole rows
// in vectors.
inline __attribute__((always_inline)) void SumRunRows(const uint8_t* __restrict in,
                                                      const ReducedRun& run,
                                                      int32_t* __restrict sum) {
  for (int64_t o = 0; o < run.outer; ++o) {
    int32_t* __restrict s = sum + o * run.inner;
    std::fill(s, s + run.inner, 0);
    for (int64_t r = 0; r < run.count; ++r) {
      const uint8_t* __restrict row = in + (o * run.count + r) * run.inner;
      for (int64_t c = 0; c < run.inner; ++c) s[c] += row[c];
    }
  }
}

void SumRun(const uint8_t* in, const ReducedRun& run, int32_t* sum) { SumRunRows(in, run, sum); }

__attribute__((target("avx2"))) void SumRunAvx2(const uint8_t* in, const ReducedRun& run,
                                                int32_t* sum) {
  SumRunRows(in, run, sum);
}

// Up to this many rows, a column's sum of bytes fits 16 bits (255 x 257 =
// 65535).
constexpr int64_t kMaxSixteenBitCount = 257;

// SumRunRows for at most kMaxSixteenBitCount rows: each 64 columns' sums
// stay in two registers of 16-bit lanes over all the rows and are widened
// to int32 once, where the plain loop adds every row into the int32 sums
// in memory.
__attribute__((target("avx512f,avx512bw"))) void SumRunAvx512(const uint8_t* in,
                                                              const ReducedRun& run,
                                                              int32_t* sum) {
  for (int64_t o = 0; o < run.outer; ++o) {
    const uint8_t* block = in + o * run.count * run.inner;
    int32_t* s = sum + o * run.inner;
    for (int64_t c = 0; c < run.inner; c += 64) {
      const int64_t n = std::min<int64_t>(64, run.inner - c);
      const __mmask64 columns = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
      __m512i low = _mm512_setzero_si512();
      __m512i high = _mm512_setzero_si512();
      for (int64_t r = 0; r < run.count; ++r) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(columns, block + r * run.inner + c);
        low = _mm512_add_epi16(low, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes)));
        high = _mm512_add_epi16(high, _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
      }
      const __m256i quarters[4] = {_mm512_castsi512_si256(low), _mm512_extracti64x4_epi64(low, 1),
                                   _mm512_castsi512_si256(high),
                                   _mm512_extracti64x4_epi64(high, 1)};
      for (int q = 0; q < 4; ++q) {
        const int64_t left = n - 16 * q;
        if (left <= 0) break;
        const __mmask16 lanes = left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1);
        _mm512_mask_storeu_epi32(s + c + 16 * q, lanes, _mm512_cvtepu16_epi32(quarters[q]));
      }
    }
  }
}

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* data) { delete static_cast<OpData*>(data); }

template <bool kIsMean>
TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* input = GetInput(context, node, 0);
  const TfLiteTensor* axes = GetInput(context, node, 1);
  TfLiteTensor* out = GetOutput(context, node, 0);
  TF_LITE_ENSURE(context, input && axes && out);
  TF_LITE_ENSURE_MSG(context, IsConstantTensor(axes) && axes->type == kTfLiteInt32,
                     "the axes must be a constant int32 tensor");
  TF_LITE_ENSURE_TYPES_EQ(context, out->type, input->type);
  TF_LITE_ENSURE_MSG(context,
                     input->type == kTfLiteUInt8 || input->type == kTfLiteFloat32 ||
                         (!kIsMean && input->type == kTfLiteInt32),
                     "unsupported type");
  const int rank = NumDimensions(input);
  data->reduced.assign(rank, false);
  for (int64_t i = 0; i < NumElements(axes); ++i) {
    int axis = axes->data.i32[i];
    if (axis < 0) axis += rank;
    TF_LITE_ENSURE_MSG(context, axis >= 0 && axis < rank, "axis out of range");
    data->reduced[axis] = true;
  }
  const auto* p = static_cast<const TfLiteReducerParams*>(node->builtin_data);
  const bool keep_dims = p != nullptr && p->keep_dims;
  std::vector<int> shape;
  data->reduced_count = 1;
  for (int d = 0; d < rank; ++d) {
    if (data->reduced[d]) {
      // Capped: an empty input's other extents are not bounded by anything.
      data->reduced_count = std::min<int64_t>(
          data->reduced_count * input->dims->data[d], kMaxTensorElements + 1);
      if (keep_dims) shape.push_back(1);
    } else {
      shape.push_back(input->dims->data[d]);
    }
  }
  const bool output_empty = std::find(shape.begin(), shape.end(), 0) != shape.end();
  if (data->reduced_count == 0 && !output_empty) {
    TF_LITE_KERNEL_LOG(context, "Reduction over an empty dimension.");
    return kTfLiteError;
  }
  if (input->type == kTfLiteUInt8) {
    TF_LITE_ENSURE_MSG(context, input->params.scale > 0 && out->params.scale > 0,
                       "uint8 tensors need a positive scale");
    if (kIsMean) {
      QuantizeMultiplier(static_cast<double>(input->params.scale) /
                             (static_cast<double>(out->params.scale) *
                              static_cast<double>(std::max<int64_t>(
                                  data->reduced_count, 1))),
                         &data->multiplier, &data->shift);
      const std::array<int64_t, 5> key{data->reduced_count, input->params.zero_point,
                                       data->multiplier, data->shift, out->params.zero_point};
      if (data->reduced_count < 1 || data->reduced_count > kMaxTabledCount) {
        data->sum_outputs.clear();
      } else if (data->sum_outputs.empty() || key != data->sum_outputs_key) {
        data->sum_outputs.resize(255 * data->reduced_count + 1);
        for (size_t sum = 0; sum < data->sum_outputs.size(); ++sum) {
          data->sum_outputs[sum] =
              MeanOfSum(static_cast<int64_t>(sum), data->reduced_count, input->params.zero_point,
                        data->multiplier, data->shift, out->params.zero_point);
        }
        data->sum_outputs_key = key;
      }
    } else {
      TF_LITE_ENSURE_MSG(context,
                         input->params.scale == out->params.scale &&
                             input->params.zero_point == out->params.zero_point,
                         "REDUCE_MAX needs the same quantisation on input and "
                         "output");
    }
  }
  return context->ResizeTensor(context, out, CreateDims(shape));
}

// Calls f(input_index, output_index) for every input element.
template <typename F>
void ForEachReduced(const TfLiteIntArray* dims, const std::vector<bool>& reduced,
                    F f) {
  const int rank = dims->size;
  const int64_t total = NumElements(dims);
  std::vector<int64_t> out_stride(rank, 0);
  int64_t stride = 1;
  for (int d = rank - 1; d >= 0; --d) {
    if (!reduced[d]) {
      out_stride[d] = stride;
      stride *= dims->data[d];
    }
  }
  if (total == 0) return;
  if (rank == 0) {
    f(0, 0);
    return;
  }
  // The last dimension runs as an inner loop; the index bookkeeping is done
  // once per row of it.
  const int inner = dims->data[rank - 1];
  const int64_t inner_stride = out_stride[rank - 1];
  std::vector<int> index(rank, 0);
  int64_t o = 0;
  for (int64_t i = 0; i < total; i += inner) {
    for (int k = 0; k < inner; ++k) f(i + k, o + k * inner_stride);
    for (int d = rank - 2; d >= 0; --d) {
      if (++index[d] < dims->data[d]) {
        o += out_stride[d];
        break;
      }
      o -= out_stride[d] * (dims->data[d] - 1);
      index[d] = 0;
    }
  }
}

template <bool kIsMean>
TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  auto& d = *static_cast<OpData*>(node->user_data);
  const TfLiteTensor* input = GetInput(context, node, 0);
  TfLiteTensor* out = GetOutput(context, node, 0);
  const int64_t n = NumElements(out);
  if (n == 0) return kTfLiteOk;
  ReducedRun run;
  if (kIsMean && input->type == kTfLiteUInt8 && !context->use_reference_kernels &&
      FindReducedRun(input->dims, d.reduced, &run) && run.count <= (int64_t{1} << 23) &&
      run.outer * run.inner == n) {
    d.row_sums.resize(n);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    (avx512 && run.count <= kMaxSixteenBitCount ? SumRunAvx512
     : avx2                                     ? SumRunAvx2
                                                : SumRun)(input->data.uint8, run,
                                                          d.row_sums.data());
    uint8_t* po = out->data.uint8;
    if (!d.sum_outputs.empty() && run.count == d.reduced_count) {
      const uint8_t* table = d.sum_outputs.data();
      for (int64_t o = 0; o < n; ++o) po[o] = table[d.row_sums[o]];
      return kTfLiteOk;
    }
    for (int64_t o = 0; o < n; ++o) {
      po[o] = MeanOfSum(d.row_sums[o], run.count, input->params.zero_point, d.multiplier, d.shift,
                        out->params.zero_point);
    }
    return kTfLiteOk;
  }
  if (input->type == kTfLiteUInt8) {
    if (kIsMean) {
      std::vector<int64_t> sum(n, 0);
      const int32_t z = input->params.zero_point;
      ForEachReduced(input->dims, d.reduced, [&](int64_t i, int64_t o) {
        sum[o] += input->data.uint8[i] - z;
      });
      for (int64_t o = 0; o < n; ++o) {
        const auto s = static_cast<int32_t>(std::clamp<int64_t>(
            sum[o], std::numeric_limits<int32_t>::min(),
            std::numeric_limits<int32_t>::max()));
        const int64_t v = int64_t{MultiplyByQuantizedMultiplier(s, d.multiplier,
                                                                d.shift)} +
                          out->params.zero_point;
        out->data.uint8[o] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
      }
    } else {
      // Plain pointers: a byte store through out->data may alias the tensor
      // structs, which would reload both pointers on every element.
      const uint8_t* in = input->data.uint8;
      uint8_t* po = out->data.uint8;
      std::fill(po, po + n, 0);
      ForEachReduced(input->dims, d.reduced,
                     [=](int64_t i, int64_t o) { po[o] = std::max(po[o], in[i]); });
    }
  } else if (input->type == kTfLiteFloat32) {
    if (kIsMean) {
      std::vector<float> sum(n, 0.0f);
      ForEachReduced(input->dims, d.reduced,
                     [&](int64_t i, int64_t o) { sum[o] += input->data.f[i]; });
      for (int64_t o = 0; o < n; ++o) {
        out->data.f[o] = sum[o] / static_cast<float>(d.reduced_count);
      }
    } else {
      std::fill(out->data.f, out->data.f + n,
                -std::numeric_limits<float>::infinity());
      ForEachReduced(input->dims, d.reduced, [&](int64_t i, int64_t o) {
        out->data.f[o] = std::max(out->data.f[o], input->data.f[i]);
      });
    }
  } else {
    std::fill(out->data.i32, out->data.i32 + n, std::numeric_limits<int32_t>::min());
    ForEachReduced(input->dims, d.reduced, [&](int64_t i, int64_t o) {
      out->data.i32[o] = std::max(out->data.i32[o], input->data.i32[i]);
    });
  }
  return kTfLiteOk;
}

}  // namespace

TfLiteRegistration* Register_MEAN() {
  static TfLiteRegistration r = {Init, Free, Prepare<true>, Eval<true>};
  return &r;
}

TfLiteRegistration* Register_REDUCE_MAX() {
  static TfLiteRegistration r = {Init, Free, Prepare<false>, Eval<false>};
  return &r;
}

}  // namespace tflite::ops::builtin
