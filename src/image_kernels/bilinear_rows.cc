#include "image_kernels/bilinear_rows.h"

#include "image_kernels/fixed_point_bilinear.h"

// Vector types wider than the baseline's registers are passed only between
// inlined helpers; the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace image_kernels {

namespace avx2 {
#define VRQ_VARIANT_TARGET __attribute__((target("avx2,fma,f16c")))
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

PlaneRowKernel VectorPlaneRow(Variant variant) {
  static constexpr PlaneRowKernel kRows[4] = {
      avx2::PlaneRow, avx::PlaneRow, sse41::PlaneRow, baseline::PlaneRow};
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
