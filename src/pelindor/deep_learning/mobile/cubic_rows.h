// The rows of a crop sampled from the image by cubic convolution: at a
// pixel or so a module, a lone dark module reaches only part of the way to
// the dark level, and between two pixel centres a linear blend falls off
// to the light at once, so a threshold keeps it narrower than a module or
// loses it. The cubic kernel follows the curve through four pixels and
// keeps the module's width.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_CUBIC_ROWS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_CUBIC_ROWS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// The rows of one crop in turn, each as SampleCubicRow gives it, byte for
// byte. Where the crop is not turned (each crop column samples one image
// column and each crop row one image row), the weights of every column
// are found once and each image row's horizontal pass once for all the
// magnified rows that use it; otherwise each row is sampled on its own.
class CubicRowSampler {
 public:
  // `image` must outlive the sampler.
  CubicRowSampler(const Luminance& image, const AffineMatrix& m, int width);
  void Sample(int y, uint8_t* pixels, uint8_t* outside);

 private:
  // The horizontal pass over image row `row`, computed on first use and
  // kept while the next rows need it.
  const float* Across(ptrdiff_t row);

  const Luminance& image_;
  const AffineMatrix m_;
  const int width_;
  const bool axis_aligned_;
  std::vector<uint8_t> column_inside_;
  std::vector<std::array<ptrdiff_t, 4>> column_taps_;
  std::vector<std::array<float, 4>> column_weights_;
  // Four image rows' passes: a magnified row reads four consecutive rows
  // (clamped at the edges), so row r is kept in slot r % 4.
  std::array<ptrdiff_t, 4> cached_row_{-1, -1, -1, -1};
  std::array<std::vector<float>, 4> across_;
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_CUBIC_ROWS_H_
