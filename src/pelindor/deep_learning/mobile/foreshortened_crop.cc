#include "pelindor/deep_learning/mobile/foreshortened_crop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/common/normal_equations.h"
#include "pelindor/mobile/common/perspective_transform.h"

namespace pelindor::deep_learning {
namespace {

// Samples a crop pixel is sampled at along a line: the far end of a steep
// symbol has modules of about an image pixel, whose dark extrema sampling
// at the crop's own pitch (often coarser) merges.
constexpr int kSamplesPerPixel = 3;
// The middle lines across the quad sampled per direction, from a quarter to
// three quarters of its extent across: enough for a median that one line
// through a stain or a label's print does not move.
constexpr int kLines = 9;
// A dark extremum counts once the profile has risen past it by this share
// of the line's range of levels (its 5th to 95th percentile): the finest
// bars of a steep view, blurred together, keep little of the contrast.
constexpr float kExtremumHysteresis = 0.08f;
// Fewer bars than this along a line fit a projective map no better than
// texture: the shortest symbols read (EAN-8, UPC-E) have over twenty.
constexpr int kMinBars = 14;
// The root-mean-square distance, in bars, of the bars' positions from the
// fitted map on a line it stands for: a missed or doubled bar in the fine
// end moves every later index by one.
constexpr float kMaxFitResidual = 0.9f;
// Lines that must fit, of kLines.
constexpr int kMinFittingLines = 3;
// The widest r·t + 1 may come to zero within the crop: nearer, the crop
// holds the vanishing point and the far end is too fine to read.
constexpr float kMinDepthFactor = 0.1f;

struct LineFit {
  int bars = 0;
  float r = 0;
  // Bars per unit of u = t / (r·t + 1), along which they lie evenly.
  float bars_per_u = 0;
  bool fits = false;
};

// The level at image point (x, y), bilinear; a point outside the image
// takes the level of the nearest point on its edge, which shows no bars.
float Sample(const Luminance& image, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0;
  x = std::clamp(x, 0.0f, image.width - 1.0f);
  y = std::clamp(y, 0.0f, image.height - 1.0f);
  // At the last column or row, the pair before it, weighted fully to it.
  const int x0 = std::min(static_cast<int>(x), image.width - 2);
  const int y0 = std::min(static_cast<int>(y), image.height - 2);
  const float fx = x - x0;
  const float fy = y - y0;
  const uint8_t* row0 = image.data + static_cast<ptrdiff_t>(y0) * image.row_stride;
  const uint8_t* row1 = row0 + image.row_stride;
  const float top = row0[x0] + (row0[x0 + 1] - row0[x0]) * fx;
  const float bottom = row1[x0] + (row1[x0 + 1] - row1[x0]) * fx;
  return top + (bottom - top) * fy;
}

// The crop's frame turned so that the direction studied runs along x:
// (x, y) of the frame is crop point (y, x) along columns.
struct Frame {
  const PerspectiveTransform& crop_to_image;
  bool along_columns;
  float length;  // along the direction, crop pixels
  float across;  // the other side

  void ToImage(float x, float y, float* ix, float* iy) const {
    const float cx = along_columns ? y : x;
    const float cy = along_columns ? x : y;
    const auto& m = crop_to_image.m();
    const float w = m[6] * cx + m[7] * cy + m[8];
    *ix = (m[0] * cx + m[1] * cy + m[2]) / w;
    *iy = (m[3] * cx + m[4] * cy + m[5]) / w;
  }
};

// The positions (in samples) of the dark extrema of `profile`, each found
// once the profile has risen `hysteresis` above it again.
std::vector<int> DarkExtrema(const std::vector<float>& profile, float hysteresis) {
  std::vector<int> minima;
  bool falling = false;
  float extreme = profile.empty() ? 0 : profile[0];
  int at = 0;
  for (int i = 0; i < static_cast<int>(profile.size()); ++i) {
    const float v = profile[i];
    if (!falling) {
      if (v > extreme) {
        extreme = v;
      } else if (v < extreme - hysteresis) {
        falling = true;
        extreme = v;
        at = i;
      }
    } else if (v < extreme) {
      extreme = v;
      at = i;
    } else if (v > extreme + hysteresis) {
      minima.push_back(at);
      falling = false;
      extreme = v;
    }
  }
  return minima;
}

// Least squares of n = p·t + q − r·t·n over the bars' positions t (the
// frame's length scaled to [0, 1]) and indices n.
LineFit FitLine(const std::vector<float>& t) {
  LineFit fit;
  fit.bars = static_cast<int>(t.size());
  if (fit.bars < kMinBars) return fit;
  // Normal equations of the columns (t, 1, −t·n) against n.
  std::array<std::array<double, 4>, 3> a{};
  for (int n = 0; n < fit.bars; ++n) {
    const double row[3] = {t[n], 1.0, -t[n] * n};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) a[i][j] += row[i] * row[j];
      a[i][3] += row[i] * n;
    }
  }
  std::array<double, 3> x;
  if (!SolveNormalEquations<3>(a, &x)) return fit;
  const double p = x[0], q = x[1], r = x[2];
  double squares = 0;
  for (int n = 0; n < fit.bars; ++n) {
    const double denominator = r * t[n] + 1;
    if (!(denominator > kMinDepthFactor)) return fit;
    const double e = (p * t[n] + q) / denominator - n;
    squares += e * e;
  }
  fit.r = static_cast<float>(r);
  fit.bars_per_u = static_cast<float>(p - q * r);
  fit.fits = std::sqrt(squares / fit.bars) <= kMaxFitResidual && (r + 1) > kMinDepthFactor;
  return fit;
}

// The fits of the middle lines of `frame` between `from` and `to` along it
// (the quad's extent, crop pixels).
std::vector<LineFit> FitLines(const Luminance& image, const Frame& frame, float across_from,
                              float across_to, float from, float to) {
  std::vector<LineFit> fits;
  const int samples = static_cast<int>((to - from) * kSamplesPerPixel);
  if (samples < 2 * kMinBars) return fits;
  std::vector<float> profile(samples);
  std::vector<float> sorted;
  for (int line = 0; line < kLines; ++line) {
    const float y =
        across_from + (across_to - across_from) * (0.25f + 0.5f * line / (kLines - 1));
    for (int i = 0; i < samples; ++i) {
      const float x = from + (i + 0.5f) / kSamplesPerPixel;
      float sum = 0;
      for (const float dy : {-0.5f, 0.5f}) {
        float ix, iy;
        frame.ToImage(x, y + dy, &ix, &iy);
        sum += Sample(image, ix, iy);
      }
      profile[i] = sum / 2;
    }
    sorted = profile;
    const size_t lo = sorted.size() / 20;
    const size_t hi = sorted.size() - 1 - sorted.size() / 20;
    std::nth_element(sorted.begin(), sorted.begin() + lo, sorted.end());
    const float dark = sorted[lo];
    std::nth_element(sorted.begin(), sorted.begin() + hi, sorted.end());
    const float light = sorted[hi];
    if (!(light - dark >= 16)) continue;
    const std::vector<int> minima = DarkExtrema(profile, kExtremumHysteresis * (light - dark));
    std::vector<float> t(minima.size());
    for (size_t i = 0; i < minima.size(); ++i) {
      t[i] = (from + (minima[i] + 0.5f) / kSamplesPerPixel) / frame.length;
    }
    fits.push_back(FitLine(t));
  }
  return fits;
}

}  // namespace

bool EstimateForeshortening(const Luminance& image, const CropBarcodeOutput& crop,
                            Foreshortening* foreshortening) {
  if (image.width < 2 || image.height < 2) return false;
  float quad_min[2] = {crop.quad[0], crop.quad[1]};
  float quad_max[2] = {crop.quad[0], crop.quad[1]};
  for (int i = 1; i < 4; ++i) {
    for (int axis = 0; axis < 2; ++axis) {
      quad_min[axis] = std::min(quad_min[axis], crop.quad[2 * i + axis]);
      quad_max[axis] = std::max(quad_max[axis], crop.quad[2 * i + axis]);
    }
  }
  bool found = false;
  int best_bars = 0;
  for (const bool along_columns : {false, true}) {
    const int along = along_columns ? 1 : 0;
    const Frame frame{crop.crop_to_image, along_columns,
                      static_cast<float>(along_columns ? crop.height : crop.width),
                      static_cast<float>(along_columns ? crop.width : crop.height)};
    const float from = std::max(0.0f, quad_min[along]);
    const float to = std::min(frame.length, quad_max[along]);
    const std::vector<LineFit> fits =
        FitLines(image, frame, quad_min[1 - along], quad_max[1 - along], from, to);
    std::vector<float> r;
    std::vector<float> bars_per_u;
    int bars = 0;
    for (const LineFit& fit : fits) {
      if (!fit.fits) continue;
      r.push_back(fit.r);
      bars_per_u.push_back(fit.bars_per_u);
      bars += fit.bars;
    }
    if (static_cast<int>(r.size()) < kMinFittingLines || bars <= best_bars) continue;
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    const float median = r[r.size() / 2];
    const float near = median * from / frame.length + 1;
    const float far = median * to / frame.length + 1;
    if (!(std::min(near, far) > kMinDepthFactor)) continue;
    const float ratio = (near > far) ? (near * near) / (far * far) : (far * far) / (near * near);
    std::nth_element(bars_per_u.begin(), bars_per_u.begin() + bars_per_u.size() / 2,
                     bars_per_u.end());
    best_bars = bars;
    found = true;
    *foreshortening = {along_columns, median, ratio, bars_per_u[bars_per_u.size() / 2]};
  }
  return found;
}

bool EvenedCrop(const Luminance& image, const CropBarcodeOutput& crop,
                const Foreshortening& foreshortening, float pixels_per_bar, double max_pixels,
                CropBarcodeOutput* evened) {
  const bool columns = foreshortening.along_columns;
  const float length = static_cast<float>(columns ? crop.height : crop.width);
  const float across = static_cast<float>(columns ? crop.width : crop.height);
  const float r = foreshortening.r;
  if (!(r + 1 > kMinDepthFactor) || !(length >= 1) || !(across >= 1) ||
      !(foreshortening.bars_per_u > 0)) {
    return false;
  }
  // u = t / (r·t + 1) runs from 0 to 1 / (r + 1); new column U = s·u.
  const float s = pixels_per_bar * foreshortening.bars_per_u;
  const float width = std::ceil(s / (r + 1));
  const float height = std::ceil(across);
  if (!(width >= 1 && width * height <= max_pixels)) return false;
  // New (U, V) to frame (x, y): x = length·t with t = u / (1 − r·u), and y
  // spread about the middle row as the depth factor, so that rows away
  // from it follow the symbol's converging edges.
  const float k = r / s;
  const float y0 = across / 2;
  const float middle = 1 - k * width / 2;
  PerspectiveTransform to_frame;
  to_frame.Initialize(length / s, 0, 0, -y0 * k, middle, y0 - y0 * middle, -k, 0, 1);
  PerspectiveTransform frame_to_crop;
  if (columns) {
    frame_to_crop.Initialize(0, 1, 0, 1, 0, 0, 0, 0, 1);
  } else {
    frame_to_crop.Initialize(1, 0, 0, 0, 1, 0, 0, 0, 1);
  }
  PerspectiveTransform to_crop;
  frame_to_crop.Multiply(to_frame, &to_crop);
  crop.crop_to_image.Multiply(to_crop, &evened->crop_to_image);
  evened->width = static_cast<int>(width);
  evened->height = static_cast<int>(height);
  evened->quad = {0, 0, width, 0, width, height, 0, height};
  evened->pixels.resize(static_cast<size_t>(evened->width) * evened->height);
  WarpIntoCrop(image, evened);
  return true;
}

}  // namespace pelindor::deep_learning
