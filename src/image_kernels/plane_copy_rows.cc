/*
 * Builds the same row code once per instruction set and returns a variant's function table, looked
 * up by enum value in kByVariant's order.
 */
#include "image_kernels/plane_copy_rows.h"

namespace image_kernels {

#define VRQ_VARIANT_ROWS "image_kernels/plane_copy_rows.inc"
#include "image_kernels/variant_builds.inc"
#undef VRQ_VARIANT_ROWS

const PlaneCopyRows& PlaneCopyRowsFor(Variant variant) {
  static constexpr const PlaneCopyRows* kByVariant[4] = {
      &avx2::kRows, &avx::kRows, &sse41::kRows, &baseline::kRows};
  return *kByVariant[static_cast<int>(variant)];
}

}  // namespace image_kernels
