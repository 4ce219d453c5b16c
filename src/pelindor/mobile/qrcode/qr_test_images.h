// Test-only: module matrices drawn into gray images through arbitrary
// quadrilaterals (rotation, perspective), with soft edges, and thresholded
// into binary images for the readers.
#ifndef PELINDOR_MOBILE_QRCODE_QR_TEST_IMAGES_H_
#define PELINDOR_MOBILE_QRCODE_QR_TEST_IMAGES_H_

#include <array>
#include <functional>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::qrcode::testing {

using pelindor::testing::GrayImage;

// The image corners of the symbol's top-left, top-right, bottom-right and
// bottom-left module-space corners.
using Quad = std::array<Point, 4>;

// A square symbol of `dimension` modules, `module_size` pixels each, turned
// by `degrees` about its centre, placed with its centre at `centre`.
Quad RotatedSquare(int dimension, float module_size, float degrees,
                   Point centre);

// Draws `dark(x, y)` (module coordinates; false outside the symbol) into
// `image` through the quadrilateral, 4 x 4 supersampled.
void DrawModules(GrayImage& image, int columns, int rows, const Quad& quad,
                 const std::function<bool(float, float)>& dark,
                 uint8_t dark_level = 30, uint8_t light_level = 225);

// Draws a module matrix (1 = dark) inside a quiet zone of `quiet` modules.
void DrawMatrix(GrayImage& image, const pelindor::testing::ModuleMatrix& modules,
                const Quad& quad, bool inverted = false, int quiet = 4);

// Global threshold at the midpoint; run-length rows built.
BwImage Threshold(const GrayImage& image);

}  // namespace pelindor::qrcode::testing

#endif  // PELINDOR_MOBILE_QRCODE_QR_TEST_IMAGES_H_
