// Bilinear resampling of a gray matrix through a perspective transform.
#ifndef PELINDOR_MOBILE_COMMON_PERSPECTIVE_WARP_H_
#define PELINDOR_MOBILE_COMMON_PERSPECTIVE_WARP_H_

#include <cstdint>

#include "pelindor/mobile/common/matrix2.h"
#include "pelindor/mobile/common/perspective_transform.h"

namespace pelindor {

// Fills every element of `target` (sized by the caller) from `source`;
// `transform` maps target coordinates to source coordinates. Positions are
// resolved to 1/32 pixel; target pixels that map outside the source are 0.
void WarpPerspective(const Matrix2<uint8_t>& source,
                     const PerspectiveTransform& transform,
                     Matrix2<uint8_t>* target);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_PERSPECTIVE_WARP_H_
