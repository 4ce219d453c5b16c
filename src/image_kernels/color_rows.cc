/*
 * Maps a variant to its table of row functions.
 */
#include "image_kernels/color_rows.h"

#include "image_kernels/fixed_point_color.h"

namespace image_kernels {

#define VRQ_VARIANT_ROWS "image_kernels/color_rows.inc"
#include "image_kernels/variant_builds.inc"
#undef VRQ_VARIANT_ROWS

const ColorRows& ColorRowsFor(Variant variant) {
  // Indexed by the variant's integer value, so the order must follow the enum's and a value
  // outside 0..3 is undefined.
  static constexpr const ColorRows* kByVariant[4] = {
      &avx2::kRows, &avx::kRows, &sse41::kRows, &baseline::kRows};
  return *kByVariant[static_cast<int>(variant)];
}

}  // namespace image_kernels
