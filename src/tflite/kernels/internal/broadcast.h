// Element-wise iteration over two inputs broadcast to a common shape
// (numpy rules: shapes aligned at the last dimension, extents equal or 1).
#ifndef TFLITE_KERNELS_INTERNAL_BROADCAST_H_
#define TFLITE_KERNELS_INTERNAL_BROADCAST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tflite/c/common.h"

namespace tflite {

// The broadcast shape, or false when the shapes are incompatible.
bool BroadcastShape(const TfLiteIntArray* a, const TfLiteIntArray* b,
                    std::vector<int>* out);

// Calls row(output_index, a_index, a_step, b_index, b_step, n) for every
// row of the last dimension: its n output elements are output_index + k,
// read from a_index + k * a_step and b_index + k * b_step (a step of 0 where
// an input is broadcast along that dimension).
template <typename Row>
void ForEachBroadcastRow(const TfLiteIntArray* a, const TfLiteIntArray* b,
                         const std::vector<int>& out_shape, Row row) {
  // An empty output has nothing to visit (and its other extents, validated
  // only as a product with zero, might overflow the stride arithmetic).
  for (int d : out_shape) {
    if (d == 0) return;
  }
  const int rank = static_cast<int>(out_shape.size());
  if (rank == 0) {
    row(int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{0}, int64_t{1});
    return;
  }
  std::vector<int64_t> a_stride(rank, 0), b_stride(rank, 0);
  auto strides = [rank, &out_shape](const TfLiteIntArray* in,
                                    std::vector<int64_t>* s) {
    int64_t stride = 1;
    for (int i = rank - 1, k = in->size - 1; i >= 0; --i, --k) {
      if (k < 0) break;
      (*s)[i] = in->data[k] == 1 && out_shape[i] != 1 ? 0 : stride;
      stride *= in->data[k];
    }
  };
  strides(a, &a_stride);
  strides(b, &b_stride);
  // The index bookkeeping is done once per row of the last dimension.
  const int64_t inner = out_shape[rank - 1];
  const int64_t a_inner = a_stride[rank - 1];
  const int64_t b_inner = b_stride[rank - 1];
  int64_t rows = 1;
  for (int d = 0; d + 1 < rank; ++d) rows *= out_shape[d];
  std::vector<int> index(rank, 0);
  int64_t ai = 0, bi = 0, o = 0;
  for (int64_t r = 0; r < rows; ++r) {
    row(o, ai, a_inner, bi, b_inner, inner);
    o += inner;
    for (int d = rank - 2; d >= 0; --d) {
      if (++index[d] < out_shape[d]) {
        ai += a_stride[d];
        bi += b_stride[d];
        break;
      }
      ai -= a_stride[d] * (out_shape[d] - 1);
      bi -= b_stride[d] * (out_shape[d] - 1);
      index[d] = 0;
    }
  }
}

// Calls f(output_index, a_index, b_index) for every output element.
template <typename F>
void ForEachBroadcast(const TfLiteIntArray* a, const TfLiteIntArray* b,
                      const std::vector<int>& out_shape, F f) {
  ForEachBroadcastRow(a, b, out_shape,
                      [&f](int64_t o, int64_t ai, int64_t a_step, int64_t bi,
                           int64_t b_step, int64_t n) {
                        for (int64_t k = 0; k < n; ++k) {
                          f(o + k, ai + k * a_step, bi + k * b_step);
                        }
                      });
}

}  // namespace tflite

#endif  // TFLITE_KERNELS_INTERNAL_BROADCAST_H_
