#include "image_kernels/color_rows.h"

#include "image_kernels/fixed_point_color.h"

namespace image_kernels {

namespace avx2 {
#define VRQ_VARIANT_TARGET __attribute__((target("avx2,fma,f16c")))
#include "image_kernels/color_rows.inc"
#undef VRQ_VARIANT_TARGET
}  // namespace avx2

namespace avx {
#define VRQ_VARIANT_TARGET __attribute__((target("avx")))
#include "image_kernels/color_rows.inc"
#undef VRQ_VARIANT_TARGET
}  // namespace avx

namespace sse41 {
#define VRQ_VARIANT_TARGET __attribute__((target("sse4.1")))
#include "image_kernels/color_rows.inc"
#undef VRQ_VARIANT_TARGET
}  // namespace sse41

namespace baseline {
#define VRQ_VARIANT_TARGET
#include "image_kernels/color_rows.inc"
#undef VRQ_VARIANT_TARGET
}  // namespace baseline

const ColorRows& ColorRowsFor(Variant variant) {
  static constexpr const ColorRows* kByVariant[4] = {
      &avx2::kRows, &avx::kRows, &sse41::kRows, &baseline::kRows};
  return *kByVariant[static_cast<int>(variant)];
}

}  // namespace image_kernels
