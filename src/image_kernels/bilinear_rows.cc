/*
 * Compiles one shared row-kernel source four times, each in its own namespace with its own
 * instruction-set target and lane count, and hands the results out as function pointers chosen by
 * variant. Beside them stand the column-tap table builder and a scalar row, which use the same
 * 16.16 positions and clamped neighbours.
 */
#include "image_kernels/bilinear_rows.h"

#include <immintrin.h>

#include <climits>

#include "image_kernels/fixed_point_bilinear.h"

// Vector types wider than the baseline's registers are passed only between
// inlined helpers; the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
// GCC 12's AVX-512 headers start some conversions from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace image_kernels {

namespace avx2 {
#define VRQ_VARIANT_TARGET __attribute__((target("avx2,fma,f16c")))
// Must agree with VectorLanes for this variant, which callers use as the width threshold for the
// vector paths.
#define VRQ_LANES 32
#include "image_kernels/bilinear_rows.inc"
#undef VRQ_VARIANT_TARGET
#undef VRQ_LANES
}  // namespace avx2

namespace avx {
#define VRQ_VARIANT_TARGET __attribute__((target("avx")))
#define VRQ_LANES 16
#include "image_kernels/bilinear_rows.inc"
#undef VRQ_VARIANT_TARGET
#undef VRQ_LANES
}  // namespace avx

namespace sse41 {
#define VRQ_VARIANT_TARGET __attribute__((target("sse4.1")))
#define VRQ_LANES 16
#include "image_kernels/bilinear_rows.inc"
#undef VRQ_VARIANT_TARGET
#undef VRQ_LANES
}  // namespace sse41

namespace baseline {
#define VRQ_VARIANT_TARGET
#define VRQ_LANES 16
#include "image_kernels/bilinear_rows.inc"
#undef VRQ_VARIANT_TARGET
#undef VRQ_LANES
}  // namespace baseline

// Taps depend only on the absolute column first + i, so a row can be filled in separate runs with
// the same result as in one.
int FillColumnTaps(int first, int count, int32_t step_x, int source_width,
                   int32_t* x0, int32_t* x1, uint16_t* weight) {
  const int last_column = source_width - 1;
  int prefix = count;
  for (int i = 0; i < count; ++i) {
    const int32_t position = FixedPosition(int64_t{first} + i, step_x);
    const int column = position >> 16;
    x0[i] = ClampTap(column, last_column);
    x1[i] = ClampTap(column + 1, last_column);
    weight[i] = static_cast<uint16_t>(WeightOf(position));
    // `prefix == count` means no column has failed yet, so only the first failure is recorded. For
    // a source width of 10 the last column is 9, and columns 0 to 6 pass: a 4-byte read at 6 ends
    // exactly at 9.
    if (prefix == count &&
        !(column >= 0 && int64_t{column} <= int64_t{last_column} - 3)) {
      prefix = i;
    }
  }
  return prefix;
}

void ScalarPlaneRow(const uint8_t* row0, const uint8_t* row1, int source_width,
                    int output_width, int32_t step_x, uint32_t fy,
                    uint8_t* out, const ColumnTaps* /*taps*/) {
  const int last_column = source_width - 1;
  // Unsigned, so the running sum wraps instead of overflowing and stays x * step_x modulo 2^32.
  // With step_x 32768, x = 3 gives 98304: column 1, fraction 32768.
  uint32_t position = 0;
  for (int x = 0; x < output_width; ++x) {
    const int32_t p = static_cast<int32_t>(position);
    const int x0 = ClampTap(p >> 16, last_column);
    const int x1 = ClampTap((p >> 16) + 1, last_column);
    const uint32_t fx = WeightOf(p);
    const uint32_t top = BlendPair(row0[x0], row0[x1], fx);
    const uint32_t bottom = BlendPair(row1[x0], row1[x1], fx);
    out[x] = static_cast<uint8_t>(BlendPair(top, bottom, fy));
    position += static_cast<uint32_t>(step_x);
  }
}

PlaneRowKernel VectorPlaneRow(Variant variant) {
  // Indexed by the numeric value of the variant, so the entries here and in the tables below must
  // keep the order of the enumerators.
  static constexpr PlaneRowKernel kRows[4] = {
      avx2::PlaneRow, avx::PlaneRow, sse41::PlaneRow, baseline::PlaneRow};
  return kRows[static_cast<int>(variant)];
}

PlaneRowsKernel VectorPlaneRows(Variant variant) {
  static constexpr PlaneRowsKernel kRows[4] = {
      avx2::PlaneRows, avx::PlaneRows, sse41::PlaneRows, baseline::PlaneRows};
  return kRows[static_cast<int>(variant)];
}

InterleavedRowKernel VectorRgbRow(Variant variant) {
  static constexpr InterleavedRowKernel kRows[4] = {
      avx2::RgbRow, avx::RgbRow, sse41::RgbRow, baseline::RgbRow};
  return kRows[static_cast<int>(variant)];
}

InterleavedRowKernel VectorRgbaRow(Variant variant) {
  static constexpr InterleavedRowKernel kRows[4] = {
      avx2::RgbaRow, avx::RgbaRow, sse41::RgbaRow, baseline::RgbaRow};
  return kRows[static_cast<int>(variant)];
}

}  // namespace image_kernels
