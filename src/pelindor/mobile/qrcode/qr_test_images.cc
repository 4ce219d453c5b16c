/*
 * Draws module matrices into gray images at any position, turn or perspective, and thresholds such
 * images to black and white. RotatedSquare gives the corners of an upright or turned symbol;
 * DrawMatrix widens a quad by the quiet zone and hands DrawModules a function that tells dark from
 * light. DrawModules works backwards from pixels to modules and blends into what the image already
 * holds, so the background has to be filled in first.
 */
#include "pelindor/mobile/qrcode/qr_test_images.h"

#include <cmath>

#include "pelindor/mobile/common/perspective_transform.h"

namespace pelindor::qrcode::testing {

// Corners run top-left, top-right, bottom-right, bottom-left before turning. With y pointing down,
// positive degrees turn clockwise: for 21 modules of 4 pixels at 90 degrees, the first offset
// (-42, -42) becomes (42, -42).
Quad RotatedSquare(int dimension, float module_size, float degrees,
                   Point centre) {
  const float half = dimension * module_size / 2;
  const float radians = degrees * 3.14159265358979f / 180;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const Point offsets[4] = {{-half, -half}, {half, -half}, {half, half},
                            {-half, half}};
  Quad quad;
  for (int i = 0; i < 4; ++i) {
    quad[i] = Point(centre.x + c * offsets[i].x - s * offsets[i].y,
                    centre.y + s * offsets[i].x + c * offsets[i].y);
  }
  return quad;
}

void DrawModules(GrayImage& image, int columns, int rows, const Quad& quad,
                 const std::function<bool(float, float)>& dark,
                 uint8_t dark_level, uint8_t light_level) {
  PerspectiveTransform to_modules;
  PerspectiveTransform::QuadrilateralToQuadrilateral(
      quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x, quad[2].y,
      quad[3].x, quad[3].y, 0, 0, static_cast<float>(columns), 0,
      static_cast<float>(columns), static_cast<float>(rows), 0,
      static_cast<float>(rows), &to_modules);
  const auto& m = to_modules.m();
  // Sixteen samples a pixel, at 1/8, 3/8, 5/8 and 7/8 along each axis, give module edges
  // intermediate grays.
  constexpr int kSamples = 4;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int dark_samples = 0;
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const float px = x + (sx + 0.5f) / kSamples;
          const float py = y + (sy + 0.5f) / kSamples;
          const float w = m[6] * px + m[7] * py + m[8];
          const float mx = (m[0] * px + m[1] * py + m[2]) / w;
          const float my = (m[3] * px + m[4] * py + m[5]) / w;
          if (mx >= 0 && mx < columns && my >= 0 && my < rows) {
            ++inside;
            if (dark(mx, my)) ++dark_samples;
          }
        }
      }
      // Leaves pixels outside the quad untouched and keeps the division by inside below from being
      // by zero.
      if (inside == 0) continue;
      const int total = kSamples * kSamples;
      const float coverage = static_cast<float>(inside) / total;
      const float value =
          (dark_samples * dark_level + (inside - dark_samples) * light_level) /
          static_cast<float>(inside);
      // With 8 of 16 samples inside, 4 of them dark, levels 0 and 200 and a background of 255,
      // value is 100 and the pixel becomes 0.5 * 100 + 0.5 * 255 = 177 after truncation.
      image.at(x, y) = static_cast<uint8_t>(coverage * value +
                                            (1 - coverage) * image.at(x, y));
    }
  }
}

void DrawMatrix(GrayImage& image, const pelindor::testing::ModuleMatrix& modules,
                const Quad& quad, bool inverted, int quiet) {
  // A light (or, inverted, dark) quiet zone around the symbol.
  const int columns = modules.columns + 2 * quiet;
  const int rows = modules.rows + 2 * quiet;
  // Extend the quad outwards by the quiet zone.
  PerspectiveTransform to_image;
  PerspectiveTransform::QuadrilateralToQuadrilateral(
      0, 0, static_cast<float>(modules.columns), 0,
      static_cast<float>(modules.columns), static_cast<float>(modules.rows), 0,
      static_cast<float>(modules.rows), quad[0].x, quad[0].y, quad[1].x,
      quad[1].y, quad[2].x, quad[2].y, quad[3].x, quad[3].y, &to_image);
  // Extrapolates the symbol's own perspective past its corners, so quiet zone modules line up with
  // the symbol's.
  auto map = [&](float x, float y) {
    const auto& m = to_image.m();
    const float w = m[6] * x + m[7] * y + m[8];
    return Point((m[0] * x + m[1] * y + m[2]) / w,
                 (m[3] * x + m[4] * y + m[5]) / w);
  };
  const float q = static_cast<float>(quiet);
  const Quad outer = {map(-q, -q), map(modules.columns + q, -q),
                      map(modules.columns + q, modules.rows + q),
                      map(-q, modules.rows + q)};
  DrawModules(image, columns, rows, outer, [&](float mx, float my) {
    // The cast comes before the subtraction because it truncates towards zero: with quiet = 4, mx
    // = 3.7 gives 3 - 4 = -1, outside, whereas casting -0.3 would give column 0.
    const int x = static_cast<int>(mx) - quiet;
    const int y = static_cast<int>(my) - quiet;
    const bool module = x >= 0 && x < modules.columns && y >= 0 &&
                        y < modules.rows && modules.Get(x, y);
    // Outside the matrix module is false, which makes the quiet zone light, or dark when inverted.
    return module != inverted;
  });
}

BwImage Threshold(const GrayImage& image) {
  BwImage bw(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) < 128) bw.Set(x, y);
    }
  }
  // Comes after the last Set, so that the run-length form is built from the finished pixels.
  bw.BuildRleImage();
  return bw;
}

}  // namespace pelindor::qrcode::testing
