/*
 * Maps each crop pixel through a 2 x 3 affine matrix to an image point and blends the 4 x 4 pixels
 * around it with cubic weights. SampleCubicRow does this whole for one row under any matrix.
 * CubicRowSampler splits the work where the matrix has no cross terms: its constructor prepares
 * the columns, Across blends an image row horizontally, and Sample blends four such rows
 * vertically. Both ways share the same helpers and order of float operations, which keeps their
 * bytes equal.
 */
#include "pelindor/deep_learning/mobile/cubic_rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace pelindor::deep_learning {
namespace {

// The four weights of the pixels at offsets -1, 0, 1 and 2 from the one
// before a point `t` (0 <= t < 1) past it.
std::array<float, 4> CubicWeights(float t) {
  // `near` serves distances up to 1 and `far` those from 1 to 2. At t = 0.5 the weights are
  // -0.0625, 0.5625, 0.5625 and -0.0625: they sum to 1, and the negative outer ones let a sum
  // overshoot at hard edges.
  constexpr float a = -0.5f;
  const auto near = [](float d) { return ((a + 2) * d - (a + 3)) * d * d + 1; };
  const auto far = [](float d) { return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a; };
  return {far(1 + t), near(t), near(1 - t), far(2 - t)};
}

// The four pixel indices around a point on an axis of `size` pixels whose
// pixel before it is `first`, clamped onto the axis.
std::array<ptrdiff_t, 4> Taps(int first, int size) {
  std::array<ptrdiff_t, 4> taps{};
  // With `first` 0 and `size` 6 this gives 0, 0, 1, 2. `size` must be at least 1, as std::clamp
  // needs ordered bounds.
  for (int i = 0; i < 4; ++i) taps[i] = std::clamp(first - 1 + i, 0, size - 1);
  return taps;
}

// Where a sample at `v` along an axis with last pixel centre `last` falls:
// whether on the image, and the pixel before it once clamped onto the axis.
struct AxisPoint {
  bool inside;
  int first;
  float fraction;
};

AxisPoint PointOnAxis(float v, float last) {
  // Negated so that a NaN, which fails both comparisons, counts as outside and never reaches the
  // cast to int.
  if (!(v >= -0.5f && v <= last + 0.5f)) return {false, 0, 0};
  // Once clamped, `c` is not negative, so the cast rounds down. With `last` 5, a `v` of 5.3
  // becomes pixel 5 with fraction 0.
  const float c = std::clamp(v, 0.0f, last);
  const int first = static_cast<int>(c);
  return {true, first, c - static_cast<float>(first)};
}

// Clamped before the cast, since an overshoot such as 260 would otherwise wrap to 4.
uint8_t Rounded(float sum) { return static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L)); }

}  // namespace

void SampleCubicRow(const Luminance& image, const AffineMatrix& m, int y, int width,
                    uint8_t* pixels, uint8_t* outside) {
  const float fy = static_cast<float>(y);
  const float last_x = static_cast<float>(image.width - 1);
  const float last_y = static_cast<float>(image.height - 1);
  for (int x = 0; x < width; ++x) {
    const float fx = static_cast<float>(x);
    const float u = m[0] * fx + m[1] * fy + m[2];
    const float v = m[3] * fx + m[4] * fy + m[5];
    // On the image: within half a pixel beyond its outer pixel centres.
    const bool inside = u >= -0.5f && u <= last_x + 0.5f && v >= -0.5f && v <= last_y + 0.5f;
    outside[x] = inside ? 0 : 1;
    if (!inside) {
      pixels[x] = 0;
      continue;
    }
    const float cu = std::clamp(u, 0.0f, last_x);
    const float cv = std::clamp(v, 0.0f, last_y);
    const int first_x = static_cast<int>(cu);
    const int first_y = static_cast<int>(cv);
    const std::array<float, 4> wx = CubicWeights(cu - static_cast<float>(first_x));
    const std::array<float, 4> wy = CubicWeights(cv - static_cast<float>(first_y));
    const std::array<ptrdiff_t, 4> tx = Taps(first_x, image.width);
    const std::array<ptrdiff_t, 4> ty = Taps(first_y, image.height);
    float sum = 0;
    for (int j = 0; j < 4; ++j) {
      const uint8_t* row = image.data + ty[j] * image.row_stride;
      // Across adds the same products in the same order; a change to one alone could round
      // differently and break the byte equality.
      const float across = wx[0] * row[tx[0]] + wx[1] * row[tx[1]] + wx[2] * row[tx[2]] +
                           wx[3] * row[tx[3]];
      sum += wy[j] * across;
    }
    pixels[x] = Rounded(sum);
  }
}

CubicRowSampler::CubicRowSampler(const Luminance& image, const AffineMatrix& m, int width)
    : image_(image), m_(m), width_(width), axis_aligned_(m[1] == 0 && m[3] == 0) {
  // The test for zero is exact, so even a tiny turn leaves the tables empty and Sample takes the
  // row-by-row way.
  if (!axis_aligned_) return;
  const float last_x = static_cast<float>(image.width - 1);
  column_inside_.resize(width);
  column_taps_.resize(width);
  column_weights_.resize(width);
  for (int x = 0; x < width; ++x) {
    // As SampleCubicRow finds it on row 0; m[1] is zero, so on every row.
    const float u = m[0] * static_cast<float>(x) + m[1] * 0.0f + m[2];
    const AxisPoint point = PointOnAxis(u, last_x);
    column_inside_[x] = point.inside ? 1 : 0;
    // An outside column keeps zeroed taps and weights, so later loops test `column_inside_` first.
    if (!point.inside) continue;
    column_taps_[x] = Taps(point.first, image.width);
    column_weights_[x] = CubicWeights(point.fraction);
  }
  for (std::vector<float>& row : across_) row.resize(width);
}

// The four rows one Sample call asks for are consecutive or repeats from clamping, so no two
// different ones share a slot and the pointers already returned stay good.
const float* CubicRowSampler::Across(ptrdiff_t row) {
  const size_t slot = static_cast<size_t>(row) % 4;
  std::vector<float>& across = across_[slot];
  // The key is the row number alone: pixels changed after a row's first use go unseen.
  if (cached_row_[slot] == row) return across.data();
  cached_row_[slot] = row;
  const uint8_t* pixels = image_.data + row * image_.row_stride;
  for (int x = 0; x < width_; ++x) {
    if (!column_inside_[x]) continue;
    const std::array<ptrdiff_t, 4>& t = column_taps_[x];
    const std::array<float, 4>& w = column_weights_[x];
    across[x] = w[0] * pixels[t[0]] + w[1] * pixels[t[1]] + w[2] * pixels[t[2]] +
                w[3] * pixels[t[3]];
  }
  return across.data();
}

// Magnified sevenfold, about seven crop rows in turn share their four image rows, and the next
// group needs one new pass. Calls without a turn write the cache, so concurrent calls on one
// sampler need outside locking.
void CubicRowSampler::Sample(int y, uint8_t* pixels, uint8_t* outside) {
  if (!axis_aligned_) {
    SampleCubicRow(image_, m_, y, width_, pixels, outside);
    return;
  }
  const float fy = static_cast<float>(y);
  const float v = m_[3] * 0.0f + m_[4] * fy + m_[5];
  const AxisPoint point = PointOnAxis(v, static_cast<float>(image_.height - 1));
  if (!point.inside) {
    std::fill(pixels, pixels + width_, 0);
    std::fill(outside, outside + width_, 1);
    return;
  }
  const std::array<float, 4> wy = CubicWeights(point.fraction);
  const std::array<ptrdiff_t, 4> ty = Taps(point.first, image_.height);
  const std::array<const float*, 4> rows = {Across(ty[0]), Across(ty[1]), Across(ty[2]),
                                            Across(ty[3])};
  for (int x = 0; x < width_; ++x) {
    outside[x] = column_inside_[x] ? 0 : 1;
    if (!column_inside_[x]) {
      pixels[x] = 0;
      continue;
    }
    float sum = 0;
    for (int j = 0; j < 4; ++j) sum += wy[j] * rows[j][x];
    pixels[x] = Rounded(sum);
  }
}

}  // namespace pelindor::deep_learning
