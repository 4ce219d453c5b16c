// Test-only: symbols rendered by libzint (an independent encoder) into gray
// images, and the degradations a camera adds (blur, noise, rotation).
#ifndef PELINDOR_TESTING_ZINT_RENDER_H_
#define PELINDOR_TESTING_ZINT_RENDER_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "absl/status/statusor.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor::testing {

// An owned 8-bit gray image with packed rows.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  GrayImage() = default;
  GrayImage(int width, int height, uint8_t fill = 255)
      : width(width), height(height),
        pixels(static_cast<size_t>(width) * height, fill) {}

  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  Luminance view() const { return Luminance(pixels.data(), width, height); }
};

// The modules of an encoded symbol: `rows` rows of `columns` modules, each
// row `row_heights[r]` modules tall.
struct ModuleMatrix {
  int columns = 0;
  int rows = 0;
  std::vector<uint8_t> dark;  // rows × columns, 1 for a dark module
  std::vector<float> row_heights;

  bool Get(int column, int row) const {
    return dark[static_cast<size_t>(row) * columns + column] != 0;
  }
};

struct ZintOptions {
  // Pixels per module; fractional sizes are rendered by module centres.
  float module_size = 3;
  // Light margin around the symbol, in modules.
  int quiet_zone_modules = 10;
  // Height of single-row (1-D) symbols, in modules.
  float bar_height_modules = 40;
  // zint's symbology options (-1/0 keep zint's defaults).
  int option_1 = -1;
  int option_2 = 0;
  int option_3 = 0;
  // zint's input mode (DATA_MODE, UNICODE_MODE, ...); -1 keeps the default.
  int input_mode = -1;
  // Extended Channel Interpretation to encode the data in (0: none); with
  // UNICODE_MODE zint converts UTF-8 input into the ECI's character set.
  int eci = 0;
  // Extra zint output options (READER_INIT, ...), beside the quiet zones
  // this renderer draws itself.
  int output_options = 0;
  uint8_t dark = 20;
  uint8_t light = 235;
};

// Encodes `data` as zint symbology `symbology` (a BARCODE_* constant).
absl::StatusOr<ModuleMatrix> EncodeZint(int symbology, std::string_view data,
                                        const ZintOptions& options = {});

// Encodes and renders, quiet zone included.
absl::StatusOr<GrayImage> RenderZint(int symbology, std::string_view data,
                                     const ZintOptions& options = {});

// Renders an already encoded symbol.
GrayImage RenderModules(const ModuleMatrix& modules, const ZintOptions& options);

// A box blur of the given radius (0 leaves the image as it is).
GrayImage BoxBlur(const GrayImage& image, int radius);
// Adds zero-mean Gaussian noise of deviation `sigma`, clamped to 0..255.
GrayImage AddNoise(const GrayImage& image, float sigma, uint32_t seed);
// `modules` drawn as `options` say and blurred as a camera out of focus
// shows them: three box blurs of `blur_radius` pixels (about a Gaussian of
// deviation sqrt(radius * (radius + 1)) pixels), then noise of deviation
// `noise` levels.
GrayImage RenderDefocused(const ModuleMatrix& modules, const ZintOptions& options,
                          int blur_radius, float noise, uint32_t seed);
// A symbol libzint encodes from `data` as `options` say, drawn and blurred
// by RenderDefocused: its modules, the image, and its outer corners
// top-left, top-right, bottom-right, bottom-left as (x, y) pairs.
struct DefocusedSymbol {
  ModuleMatrix modules;
  GrayImage image;
  std::array<float, 8> corners{};
};
absl::StatusOr<DefocusedSymbol> RenderDefocusedSymbol(int symbology, std::string_view data,
                                                      const ZintOptions& options,
                                                      int blur_radius, float noise,
                                                      uint32_t seed);
// `corners` ((x, y) pairs) scaled by `scale` about their centre, then moved
// by (`dx`, `dy`) `module_size`s: a detector's box a little off a symbol.
std::array<float, 8> MovedBox(const std::array<float, 8>& corners, float dx, float dy,
                              float scale, float module_size);
// `image` thresholded halfway between libzint's ink and paper: the binary
// image a reader of thresholded images sees.
BwImage ThresholdedHalfway(const GrayImage& image);
// Rotates by 90 degrees clockwise.
GrayImage Rotate90(const GrayImage& image);
// Mirrored about the main diagonal: rows become columns.
GrayImage Transposed(const GrayImage& image);
// Rotates by `degrees` about the centre onto a canvas large enough for the
// whole image, bilinear, uncovered pixels `fill`.
GrayImage Rotate(const GrayImage& image, float degrees, uint8_t fill = 235);
// Scales by `factor` with bilinear interpolation, as a camera's resampling
// blurs modules that do not fall on whole pixels.
GrayImage Scale(const GrayImage& image, float factor);
// `image` seen turned away about its vertical axis, as a camera close to a
// label sees it steeply: drawn `scale` times its size at its left edge, its
// columns and its height shrinking along it by the projection until its
// right edge is drawn `ratio` times narrower across than its left one
// (`ratio` below 1 turns the left edge away instead), supersampled 4 x 4,
// on a canvas around it of `fill`.
GrayImage Foreshortened(const GrayImage& image, float scale, float ratio, uint8_t fill = 235);
// Places the image at (x, y) on a `width` x `height` canvas of `fill`.
GrayImage Pad(const GrayImage& image, int width, int height, int x, int y,
              uint8_t fill = 235);

// A Data Matrix symbol of one of libzint's size numbers, drawn without a
// quiet zone at `module` pixels a module and box-blurred by `blur`, as a
// photographed label shows it.
struct BlurredDataMatrix {
  int size;  // libzint's size number (its option_2)
  const char* text;
  float module;
  int blur;
};
absl::StatusOr<GrayImage> RenderBlurredDataMatrix(const BlurredDataMatrix& symbol);

}  // namespace pelindor::testing

#endif  // PELINDOR_TESTING_ZINT_RENDER_H_
