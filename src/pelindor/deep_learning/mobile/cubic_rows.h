// The rows of a crop sampled from the image by cubic convolution: at a
// pixel or so a module, a lone dark module reaches only part of the way to
// the dark level, and between two pixel centres a linear blend falls off
// to the light at once, so a threshold keeps it narrower than a module or
// loses it. The cubic kernel follows the curve through four pixels and
// keeps the module's width.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_CUBIC_ROWS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_CUBIC_ROWS_H_

#include <cstdint>

#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor::deep_learning {

// Fills `pixels` and `outside` (`width` bytes each) for crop row `y` as
// SampleMagnifiedRow does (the same matrix, the same points marked outside
// with pixel 0), each pixel interpolated by the cubic convolution kernel
// (a = -0.5) from the 4 x 4 pixels around its point, pixels beyond the
// image's edge repeating its outer ones, and the result clamped to 0-255.
void SampleCubicRow(const Luminance& image, const AffineMatrix& m, int y, int width,
                    uint8_t* pixels, uint8_t* outside);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_CUBIC_ROWS_H_
