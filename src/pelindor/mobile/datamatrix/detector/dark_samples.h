// Counting dark pixels at points along a segment, the inner loop of the
// outline fit, which reads thousands of lines per symbol.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DARK_SAMPLES_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DARK_SAMPLES_H_

#include "absl/types/span.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace datamatrix {

// How many of the points (a.x + (b.x - a.x) t, a.y + (b.y - a.y) t), for
// each t of `spots`, fall on a dark pixel of the image (the pixel whose
// square holds the point, in the normal view); a point outside the image
// counts as light, as a quiet zone.
int CountDarkSamples(const BwImage& image, const Point& a, const Point& b,
                     absl::Span<const float> spots);

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DARK_SAMPLES_H_
