// Which way the bars of a one-dimensional detection run: the sums of the
// absolute horizontal and vertical intensity derivatives over a strip cut
// along the code.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_BAR_DIRECTION_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_BAR_DIRECTION_H_

#include <cstdint>

namespace pelindor::deep_learning {

// Over the `width` x `height` strip of packed rows: the sums of |d/dx| and
// |d/dy|, each derivative a central difference halved inside the strip and
// a one-sided difference on its border rows and columns, added in float row
// by row, column by column. Both sums are 0 for a strip narrower or lower
// than two pixels.
void GradientSums(const uint8_t* strip, int width, int height, float* sum_x, float* sum_y);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_BAR_DIRECTION_H_
