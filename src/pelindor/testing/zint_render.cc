/*
 * Turns text into barcode test images with the Zint library and degrades them in controlled ways.
 * Encoding gives a matrix of modules, rendering turns that into a grey image, and the remaining
 * functions blur, add noise, rotate, scale, foreshorten or pad such an image. They return new
 * images and leave their input alone, so steps can be chained in whatever order a test needs.
 * Encoding errors travel up as a status; the image steps have no error result. Resampling works
 * with pixel centres at half coordinates, which keeps geometry aligned between steps.
 */
#include "pelindor/testing/zint_render.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace pelindor::testing {
namespace {

// Lets unique_ptr release the symbol through Zint's own function on every return path, including
// the error returns.
struct ZintDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

// Adding 0.5 before the truncating cast rounds to nearest: 10.6 becomes 11.1 and then 11. The
// clamp comes before the cast because converting an out-of-range float to uint8_t is undefined.
uint8_t Clamp(float value) {
  return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

}  // namespace

absl::StatusOr<ModuleMatrix> EncodeZint(int symbology, std::string_view data,
                                        const ZintOptions& options) {
  std::unique_ptr<zint_symbol, ZintDeleter> symbol(ZBarcode_Create());
  if (symbol == nullptr) return absl::InternalError("ZBarcode_Create failed");
  symbol->symbology = symbology;
  symbol->show_hrt = 0;
  symbol->output_options = BARCODE_NO_QUIET_ZONES | options.output_options;
  // Values of -1 or 0 mean "not set", and the defaults from ZBarcode_Create then stand. The marker
  // is -1 for option_1 and input_mode, so zero can be passed for those two, but not for the
  // others.
  if (options.option_1 != -1) symbol->option_1 = options.option_1;
  if (options.option_2 != 0) symbol->option_2 = options.option_2;
  if (options.option_3 != 0) symbol->option_3 = options.option_3;
  if (options.input_mode != -1) symbol->input_mode = options.input_mode;
  if (options.eci != 0) symbol->eci = options.eci;
  const int error = ZBarcode_Encode(symbol.get(),
                                    reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<int>(data.size()));
  // Codes below ZINT_ERROR are warnings and still leave a usable symbol. StrCat copies the error
  // text before the symbol is freed.
  if (error >= ZINT_ERROR) {
    return absl::InvalidArgumentError(absl::StrCat("zint: ", symbol->errtxt));
  }
  ModuleMatrix modules;
  modules.columns = symbol->width;
  modules.rows = symbol->rows;
  modules.dark.resize(static_cast<size_t>(modules.columns) * modules.rows);
  for (int r = 0; r < modules.rows; ++r) {
    for (int c = 0; c < modules.columns; ++c) {
      // Zint packs eight modules to a byte, lowest bit first: column 10 is bit 2 of byte 1.
      modules.dark[static_cast<size_t>(r) * modules.columns + c] =
          (symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
    }
    const float height = symbol->row_height[r];
    // A row without a height of its own gets the configured bar height if it is the only row, as
    // in a linear code, and one module otherwise.
    modules.row_heights.push_back(
        height > 0 ? height : (modules.rows == 1 ? options.bar_height_modules : 1.0f));
  }
  return modules;
}

GrayImage RenderModules(const ModuleMatrix& modules, const ZintOptions& options) {
  const float size = options.module_size;
  float symbol_height = 0;
  for (float height : modules.row_heights) symbol_height += height;
  const int quiet = options.quiet_zone_modules;
  const int width = static_cast<int>(std::ceil((modules.columns + 2 * quiet) * size));
  const int height = static_cast<int>(std::ceil((symbol_height + 2 * quiet) * size));
  GrayImage image(width, height, options.light);
  // Top edge of each row, in modules.
  std::vector<float> row_tops = {0};
  // Running sums give one entry more than there are rows: heights 2 and 3 become 0, 2, 5. The row
  // search moves forward only, which works because y grows steadily.
  for (float row_height : modules.row_heights) row_tops.push_back(row_tops.back() + row_height);
  int row = 0;
  for (int y = 0; y < height; ++y) {
    // Maps the pixel centre to modules, with zero at the symbol's edge. With 3 pixels per module
    // and a quiet zone of 4, y = 11 gives about -0.17 and stays light, while y = 12 gives 0.17 and
    // falls in the first row.
    const float my = (y + 0.5f) / size - quiet;
    if (my < 0 || my >= symbol_height) continue;
    while (row + 1 < modules.rows && my >= row_tops[row + 1]) ++row;
    for (int x = 0; x < width; ++x) {
      const float mx = (x + 0.5f) / size - quiet;
      if (mx < 0 || mx >= modules.columns) continue;
      // One sample per pixel gives hard edges, so a fractional module size makes modules uneven:
      // at 2.5 pixels they alternate between 2 and 3 wide.
      if (modules.Get(static_cast<int>(mx), row)) image.at(x, y) = options.dark;
    }
  }
  return image;
}

absl::StatusOr<GrayImage> RenderZint(int symbology, std::string_view data,
                                     const ZintOptions& options) {
  absl::StatusOr<ModuleMatrix> modules = EncodeZint(symbology, data, options);
  if (!modules.ok()) return modules.status();
  return RenderModules(*modules, options);
}

// Averages rows first and then columns of that result, which equals a square window at far lower
// cost. Pixels past the border repeat the edge pixel, so the borders do not darken.
GrayImage BoxBlur(const GrayImage& image, int radius) {
  if (radius <= 0) return image;
  GrayImage horizontal(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int sum = 0;
      int count = 0;
      for (int dx = -radius; dx <= radius; ++dx) {
        const int sx = std::clamp(x + dx, 0, image.width - 1);
        sum += image.at(sx, y);
        ++count;
      }
      // Half the count is added to round to nearest: 10, 10 and 12 sum to 32, and (32 + 1) / 3 is
      // 11 where plain division gives 10.
      horizontal.at(x, y) = static_cast<uint8_t>((sum + count / 2) / count);
    }
  }
  GrayImage blurred(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int sum = 0;
      int count = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        const int sy = std::clamp(y + dy, 0, image.height - 1);
        sum += horizontal.at(x, sy);
        ++count;
      }
      blurred.at(x, y) = static_cast<uint8_t>((sum + count / 2) / count);
    }
  }
  return blurred;
}

GrayImage AddNoise(const GrayImage& image, float sigma, uint32_t seed) {
  // A generator seeded per call makes the noise repeatable for the same seed and image size.
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0, sigma);
  GrayImage noisy = image;
  for (uint8_t& pixel : noisy.pixels) pixel = Clamp(pixel + noise(rng));
  return noisy;
}

// Turns clockwise: the top-left pixel lands in the top-right corner. No resampling takes place, so
// pixel values stay exact.
GrayImage Rotate90(const GrayImage& image) {
  GrayImage rotated(image.height, image.width);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      rotated.at(image.height - 1 - y, x) = image.at(x, y);
    }
  }
  return rotated;
}

// Swaps the axes, which mirrors the image about its main diagonal. Unlike a rotation this reverses
// handedness, and a second call restores the input.
GrayImage Transposed(const GrayImage& image) {
  GrayImage out(image.height, image.width);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) out.at(y, x) = image.at(x, y);
  }
  return out;
}

GrayImage Rotate(const GrayImage& image, float degrees, uint8_t fill) {
  const float radians = degrees * static_cast<float>(M_PI) / 180;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  // The output is the bounding box of the turned image, so no corner is cut off. Positive angles
  // turn clockwise, as y points down.
  const int width = static_cast<int>(std::ceil(std::fabs(image.width * c) + std::fabs(image.height * s)));
  const int height = static_cast<int>(std::ceil(std::fabs(image.width * s) + std::fabs(image.height * c)));
  GrayImage rotated(width, height, fill);
  const float cx = image.width / 2.0f;
  const float cy = image.height / 2.0f;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float dx = x + 0.5f - width / 2.0f;
      const float dy = y + 0.5f - height / 2.0f;
      // Inverse rotation into the source, pixel centres at +0.5.
      const float sx = c * dx + s * dy + cx - 0.5f;
      const float sy = -s * dx + c * dy + cy - 0.5f;
      // Only points between source pixel centres are interpolated; the rest keep the fill value. A
      // point exactly on the last centre is allowed, which is why x1 and y1 are limited to the
      // last index.
      if (sx < 0 || sy < 0 || sx > image.width - 1 || sy > image.height - 1) continue;
      const int x0 = static_cast<int>(sx);
      const int y0 = static_cast<int>(sy);
      const int x1 = std::min(x0 + 1, image.width - 1);
      const int y1 = std::min(y0 + 1, image.height - 1);
      const float fx = sx - x0;
      const float fy = sy - y0;
      const float top = image.at(x0, y0) * (1 - fx) + image.at(x1, y0) * fx;
      const float bottom = image.at(x0, y1) * (1 - fx) + image.at(x1, y1) * fx;
      rotated.at(x, y) = Clamp(top * (1 - fy) + bottom * fy);
    }
  }
  return rotated;
}

GrayImage Scale(const GrayImage& image, float factor) {
  const int width = std::max(1, static_cast<int>(std::lround(image.width * factor)));
  const int height = std::max(1, static_cast<int>(std::lround(image.height * factor)));
  GrayImage scaled(width, height, 0);
  for (int y = 0; y < height; ++y) {
    // Aligns pixel centres instead of corners: at factor 2, output row 0 maps to -0.25, clamped to
    // 0, and row 1 to 0.25. The factor must be positive. Strong reduction skips source pixels, as
    // only two per axis are blended.
    const float sy = std::clamp((y + 0.5f) / factor - 0.5f, 0.0f, image.height - 1.0f);
    const int y0 = static_cast<int>(sy);
    const int y1 = std::min(y0 + 1, image.height - 1);
    const float fy = sy - y0;
    for (int x = 0; x < width; ++x) {
      const float sx = std::clamp((x + 0.5f) / factor - 0.5f, 0.0f, image.width - 1.0f);
      const int x0 = static_cast<int>(sx);
      const int x1 = std::min(x0 + 1, image.width - 1);
      const float fx = sx - x0;
      const float top = image.at(x0, y0) * (1 - fx) + image.at(x1, y0) * fx;
      const float bottom = image.at(x0, y1) * (1 - fx) + image.at(x1, y1) * fx;
      scaled.at(x, y) = Clamp(top * (1 - fy) + bottom * fy);
    }
  }
  return scaled;
}

GrayImage Foreshortened(const GrayImage& image, float scale, float ratio, uint8_t fill) {
  // Source column X (from the edge turned towards the camera) is drawn at
  // x = scale·X / (1 + c·X): its columns dx/dX = scale / (1 + c·X)² wide,
  // (1 + c·W)² = ratio times narrower at the far edge; its height shrinks
  // as 1 / (1 + c·X), about the middle row.
  const bool mirrored = ratio < 1;
  // Both directions share one formula with a steepness of at least 1; a ratio below 1 only swaps
  // the side. For a ratio of 4 the root is 2, so c·W is 1 and the drawn width is half of scale·W;
  // 0.25 gives the same width, flipped.
  const float steepness = mirrored ? 1 / ratio : ratio;
  const float w = static_cast<float>(image.width);
  const float h = static_cast<float>(image.height);
  const float c = (std::sqrt(steepness) - 1) / w;
  const float drawn_width = scale * w / (1 + c * w);
  const int margin = 16;
  GrayImage out(static_cast<int>(std::ceil(drawn_width)) + 2 * margin,
                static_cast<int>(std::ceil(scale * h)) + 2 * margin, fill);
  const float middle = out.height / 2.0f;
  constexpr int kSub = 4;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      int sum = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          float px = x - margin + (sx + 0.5f) / kSub;
          if (mirrored) px = drawn_width - px;
          const float py = y + (sy + 0.5f) / kSub;
          // Solves the drawing formula for X. At px = drawn_width it gives exactly W, and the
          // denominator stays positive up to there.
          const float source_x = px / (scale - c * px);
          const float depth = 1 + c * source_x;
          const float source_y = h / 2 + (py - middle) * depth / scale;
          // The test must come before the pixel access, since points in the margin map outside the
          // source or beyond the pole of the formula.
          const bool inside = px >= 0 && px < drawn_width && source_x >= 0 && source_x < w &&
                              source_y >= 0 && source_y < h;
          sum += inside ? image.at(static_cast<int>(source_x), static_cast<int>(source_y))
                        : fill;
        }
      }
      out.at(x, y) = static_cast<uint8_t>((sum + kSub * kSub / 2) / (kSub * kSub));
    }
  }
  return out;
}

// The offsets may be negative and the target smaller than the image; whatever falls outside is
// cropped. With x = -3, source column 3 lands in column 0.
GrayImage Pad(const GrayImage& image, int width, int height, int x, int y, uint8_t fill) {
  GrayImage padded(width, height, fill);
  for (int sy = 0; sy < image.height; ++sy) {
    for (int sx = 0; sx < image.width; ++sx) {
      const int tx = sx + x;
      const int ty = sy + y;
      if (tx >= 0 && tx < width && ty >= 0 && ty < height) padded.at(tx, ty) = image.at(sx, sy);
    }
  }
  return padded;
}

GrayImage RenderDefocused(const ModuleMatrix& modules, const ZintOptions& options,
                          int blur_radius, float noise, uint32_t seed) {
  GrayImage image = RenderModules(modules, options);
  // Three box passes come close to a Gaussian blur. With radius 2 they reach 6 pixels, so a
  // narrower quiet zone lets the symbol's blur touch the image border. Noise is added last so that
  // it is not smoothed away.
  for (int pass = 0; pass < 3; ++pass) image = BoxBlur(image, blur_radius);
  return AddNoise(image, noise, seed);
}

absl::StatusOr<DefocusedSymbol> RenderDefocusedSymbol(int symbology, std::string_view data,
                                                      const ZintOptions& options,
                                                      int blur_radius, float noise,
                                                      uint32_t seed) {
  absl::StatusOr<ModuleMatrix> modules = EncodeZint(symbology, data, options);
  if (!modules.ok()) return modules.status();
  DefocusedSymbol symbol;
  symbol.image = RenderDefocused(*modules, options, blur_radius, noise, seed);
  const float left = options.quiet_zone_modules * options.module_size;
  const float right = left + modules->columns * options.module_size;
  // Counts one module per row, so the corners fit only symbols whose row heights are 1. They are
  // x, y pairs clockwise from the top left.
  const float bottom = left + modules->rows * options.module_size;
  symbol.corners = {left, left, right, left, right, bottom, left, bottom};
  // Moved last, because the image and the corners above still read the matrix.
  symbol.modules = *std::move(modules);
  return symbol;
}

// Scales the box about the mean of its corners and then shifts it by dx and dy, given in modules.
// Edges at 0 and 10 with scale 1.2, dx 1 and module size 2 move to 1 and 13.
std::array<float, 8> MovedBox(const std::array<float, 8>& corners, float dx, float dy,
                              float scale, float module_size) {
  float cx = 0;
  float cy = 0;
  for (int i = 0; i < 4; ++i) {
    cx += corners[2 * i] / 4;
    cy += corners[2 * i + 1] / 4;
  }
  std::array<float, 8> box;
  for (int i = 0; i < 4; ++i) {
    box[2 * i] = cx + (corners[2 * i] - cx) * scale + dx * module_size;
    box[2 * i + 1] = cy + (corners[2 * i + 1] - cy) * scale + dy * module_size;
  }
  return box;
}

BwImage ThresholdedHalfway(const GrayImage& image) {
  const ZintOptions colours;
  // The threshold comes from the default colours, so the image should have been rendered with
  // them. A pixel exactly at the middle counts as light.
  const int middle = (colours.dark + colours.light) / 2;
  BwImage binary(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) < middle) binary.Set(x, y);
    }
  }
  // The run-length rows are built from the finished pixels, so this has to follow the last Set.
  binary.BuildRleImage();
  return binary;
}

absl::StatusOr<GrayImage> RenderBlurredDataMatrix(const BlurredDataMatrix& symbol) {
  ZintOptions options;
  // Rendering at one pixel per module and scaling afterwards allows fractional module sizes
  // without uneven modules; interpolation spreads the edges instead. 20 modules at 2.5 give an
  // image 50 pixels wide, with no quiet zone around it.
  options.module_size = 1;
  options.quiet_zone_modules = 0;
  options.option_2 = symbol.size;
  absl::StatusOr<GrayImage> rendered = RenderZint(BARCODE_DATAMATRIX, symbol.text, options);
  if (!rendered.ok()) return rendered.status();
  return BoxBlur(Scale(*rendered, symbol.module), symbol.blur);
}

}  // namespace pelindor::testing
