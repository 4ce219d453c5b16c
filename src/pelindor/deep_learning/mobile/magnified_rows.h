// The rows of a magnified crop: each crop pixel is sampled from the image
// through a 2 x 3 matrix, by its nearest pixel or bilinearly, or marked as
// lying off the image. A plain loop and an AVX2 one give the same bytes.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_MAGNIFIED_ROWS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_MAGNIFIED_ROWS_H_

#include <cstdint>

#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor::deep_learning {

enum class RowInstructions { kPlain, kAvx2 };

// The fastest of them this processor runs.
RowInstructions SupportedRowInstructions();

// Fills `pixels` and `outside` (`width` bytes each) for crop row `y`: crop
// pixel (x, y) samples the image at (m0 x + m1 y + m2, m3 x + m4 y + m5),
// each sum in that order in single precision. A point more than half a pixel
// beyond the image's outer pixel centres gets pixel 0 and outside 1; any
// other point is clamped onto the image and gets outside 0. kAvx2 on a
// processor without AVX2 is not allowed; on images it cannot address (under
// 2 x 2, or over 2^31 bytes) it runs the plain loop.
void SampleMagnifiedRow(const Luminance& image, const AffineMatrix& m, int y, int width,
                        bool nearest, RowInstructions instructions, uint8_t* pixels,
                        uint8_t* outside);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_MAGNIFIED_ROWS_H_
