// Horizontal and vertical derivatives of a gray image.
#ifndef IMAGE_WIMAGE_GRAY_SCALE_GRADIENT_H_
#define IMAGE_WIMAGE_GRAY_SCALE_GRADIENT_H_

#include <cstdint>

#include "image/wimage/wimage.h"

namespace vision::image {

// Allocates `gradient` to the input's size; channel 0 receives the
// horizontal and channel 1 the vertical derivative: central differences
// halved inside, one-sided differences at the borders; all zero when a side
// is below 2.
void ComputeGrayScaleGradient(const WImageC<uint8_t, 1>& input,
                              WImageBufferC<float, 2>* gradient);

}  // namespace vision::image

#endif  // IMAGE_WIMAGE_GRAY_SCALE_GRADIENT_H_
