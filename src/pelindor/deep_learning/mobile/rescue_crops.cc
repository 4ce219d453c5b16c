#include "pelindor/deep_learning/mobile/rescue_crops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pelindor/deep_learning/mobile/cubic_rows.h"
#include "pelindor/deep_learning/mobile/further_detection.h"
#include "pelindor/deep_learning/mobile/magnified_rows.h"
#include "pelindor/deep_learning/mobile/row_sharpening.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/common/uninitialized_allocator.h"
#include "pelindor/mobile/datamatrix/detector/dark_regions.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor::deep_learning {
namespace {

// Formats whose error correction makes a read on an unusual crop as
// trustworthy as one on the ladder's crops.
constexpr int kSelfCheckingFormats = QR_CODE | DATA_MATRIX | AZTEC | PDF417;
// Margins of the ladder's crops and of the wider crop, as fractions of the
// detection's sides.
constexpr float kLadderMargin = 0.2f;
constexpr float kWideMargin = 0.4f;
// Share of the crop's pixels darker than its light level.
constexpr size_t kLightPercentile = 95;
// Most pixels a crisp image has between its dark and light levels.
constexpr size_t kMaxBlurredPercent = 10;
// Symbols whose detection is shorter than this are magnified: the binarizer
// and the finder steps need a few pixels per module, and the crop must reach
// the recognizer's minimum size. Two-dimensional symbols have many more
// modules across than a linear code's bars are tall.
constexpr float kMinRescueSide2D = 160;
constexpr float kMinRescueSide1D = 80;
constexpr float kMaxMagnification = 4;
// Detections turned less than this from upright, or from lying on a side,
// are cropped without turning.
constexpr float kQuarterTurn = 1.57079632679f;
constexpr float kSnapAngle = 0.175f;  // 10 degrees
// Images read whole when the detections gave nothing: at most this long,
// magnified to about this many pixels across.
constexpr int kMaxWholeImageSide = 400;
constexpr float kWholeImageSide = 500;
// Larger magnified crops are not made.
constexpr float kMaxRescuePixels = 4.0e6f;
// The pixels the last attempts of a scan read at most: this many, and
// this many times the image's pixels more. Their magnified crops of a small
// image read up to 15 million pixels (a 480x480 development image), and a
// camera frame's up to 20 million (a barcode-free 1920x1080 frame, 9 times
// its size), under half of this budget; a 1920x1080 frame of dense stripes
// would take 150 million.
constexpr int64_t kLastAttemptsPixels = int64_t{1} << 25;
constexpr int64_t kLastAttemptsImages = 4;
// A two-dimensional detection at least this many times as long as wide is
// a long one (see IsLongTwoDimensional).
constexpr float kMinLongTwoDimensionalRatio = 2;
// The margin of the square around a linear detection, as a fraction of the
// detection's longest edge.
constexpr float kSquareMargin = 0.15f;

// Counts of the gray levels of a set of pixels.
using Histogram = std::array<size_t, 256>;

Histogram HistogramOf(const uint8_t* pixels, size_t count) {
  Histogram histogram{};
  for (size_t i = 0; i < count; ++i) ++histogram[pixels[i]];
  return histogram;
}

// The level below which `percent` of the pixels lie.
int Percentile(const Histogram& histogram, size_t percent) {
  size_t total = 0;
  for (const size_t n : histogram) total += n;
  if (total == 0) return 255;
  const size_t rank = (total - 1) * percent / 100;
  size_t seen = 0;
  for (int level = 0; level < 256; ++level) {
    seen += histogram[level];
    if (seen > rank) return level;
  }
  return 255;
}

// The light level: a high percentile, as paper around a print.
uint8_t LightLevel(const Histogram& histogram) {
  return static_cast<uint8_t>(Percentile(histogram, kLightPercentile));
}

// Whether nearly every pixel lies near the dark or the light level, as in
// a printed or rendered image rather than a photograph; such an image keeps
// its sharp module edges best when each pixel is repeated.
bool IsCrisp(const Histogram& histogram) {
  const int light = Percentile(histogram, kLightPercentile);
  const int dark = Percentile(histogram, 100 - kLightPercentile);
  const int band = (light - dark) / 4;
  if (band <= 0) return false;
  size_t between = 0;
  size_t total = 0;
  for (int level = 0; level < 256; ++level) {
    total += histogram[level];
    if (level > dark + band && level < light - band) between += histogram[level];
  }
  return between * 100 <= total * kMaxBlurredPercent;
}

// Frames the `width` x `height` crop that `output` holds `border` pixels in
// from its edges in a border of `light`, and moves its corners and its map
// to the image to the framed pixels.
void FrameInLightBorder(uint8_t light, int border, int width, int height,
                        CropBarcodeOutput* output) {
  const size_t stride = static_cast<size_t>(output->width);
  uint8_t* const pixels = output->pixels.data();
  std::fill_n(pixels, static_cast<size_t>(border) * stride, light);
  for (int y = border; y < border + height; ++y) {
    uint8_t* const row = pixels + static_cast<size_t>(y) * stride;
    std::fill_n(row, border, light);
    std::fill_n(row + border + width, border, light);
  }
  std::fill_n(pixels + static_cast<size_t>(border + height) * stride,
              static_cast<size_t>(border) * stride, light);
  PerspectiveTransform shift;
  const float b = static_cast<float>(border);
  shift.Initialize(1, 0, -b, 0, 1, -b, 0, 0, 1);
  const PerspectiveTransform crop_to_image = output->crop_to_image;
  crop_to_image.Multiply(shift, &output->crop_to_image);
  for (float& coordinate : output->quad) coordinate += b;
}

// No image row: a crop row whose points lie off the image's rows.
constexpr int64_t kOffImageRows = -1;
// Not yet known.
constexpr int64_t kNoSourceRow = std::numeric_limits<int64_t>::min();

// The image row whose pixels crop row `y` takes by nearest sampling through
// `m`, when `m` keeps crop rows along image rows (m[1] and m[3] zero), or
// kOffImageRows: the row SampleMagnifiedRow's points of crop row `y` read,
// with its sums in its order (m[3] x column adds a zero that moves no
// point onto or off a row).
int64_t NearestSourceRow(const Luminance& luminance, const AffineMatrix& m, int y) {
  const float v = m[3] * 0.0f + m[4] * static_cast<float>(y) + m[5];
  if (!(v >= -0.5f && v <= static_cast<float>(luminance.height) - 0.5f)) return kOffImageRows;
  return static_cast<int64_t>(
      std::clamp(v, 0.0f, static_cast<float>(luminance.height - 1)) + 0.5f);
}

// A crop of the detection laid along its long edge with `margin` on every
// side, magnified `scale` times. A detection within a few degrees of upright
// is not turned at all: resampling a symbol of one or two pixels a module
// at a slight angle blurs it, and the readers find a slightly turned symbol
// themselves. Unlike the ladder's affine crop its margins are not shortened
// at the image's edges: what lies outside the image takes the crop's light
// level, as the paper the symbol was cut from.
// With `interpolate`, every crop is interpolated, also one turned by whole
// quarter turns: see kFineLinearMagnifications.
// With `bordered`, the crop comes framed in a light border of
// LightBorderWidth, sampled into place. With `cubic` (and `interpolate`),
// the crop is interpolated by cubic convolution rather than bilinearly.
bool MagnifiedCropOf(const Luminance& luminance, const Detection& detection, float margin,
                     float scale, bool interpolate, bool bordered, CropBarcodeOutput* output,
                     bool cubic = false) {
  const int index = detection.Height() > detection.Width() ? 1 : 0;
  const Point& p = detection.keypoints[index];
  const Point& q = detection.keypoints[(index + 1) % 4];
  float angle = -Angle(p, q);
  const float snapped = std::round(angle / kQuarterTurn) * kQuarterTurn;
  if (std::fabs(angle - snapped) < kSnapAngle) angle = snapped;
  // Image to crop, unmagnified: the keypoints' extent plus the margins.
  AffineMatrix m = CalculateRotationMatrix(angle, 0, 0);
  float min_x = std::numeric_limits<float>::max();
  float min_y = min_x;
  float max_x = -min_x;
  float max_y = -min_x;
  for (const Point& k : detection.keypoints) {
    const float x = m[0] * k.x + m[1] * k.y;
    const float y = m[3] * k.x + m[4] * k.y;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  const float margin_x = margin * (max_x - min_x);
  const float margin_y = margin * (max_y - min_y);
  const float out_w = (max_x - min_x + 2 * margin_x) * scale;
  const float out_h = (max_y - min_y + 2 * margin_y) * scale;
  if (!(out_w >= 1 && out_h >= 1 && out_w * out_h <= kMaxRescuePixels)) return false;
  m[2] = margin_x - min_x;
  m[5] = margin_y - min_y;
  // Crop pixel (x, y) has its centre at ((x + 0.5) / scale - 0.5, ...) of
  // the unmagnified crop, so that each source pixel becomes a block of
  // scale x scale pixels around its own centre.
  const AffineMatrix inverse = InverseAffineTransform(m);
  const float shift = 0.5f / scale - 0.5f;
  const AffineMatrix minv = {inverse[0] / scale, inverse[1] / scale,
                             inverse[2] + (inverse[0] + inverse[1]) * shift,
                             inverse[3] / scale, inverse[4] / scale,
                             inverse[5] + (inverse[3] + inverse[4]) * shift};
  const int crop_width = static_cast<int>(out_w);
  const int crop_height = static_cast<int>(out_h);
  const int border = bordered ? LightBorderWidth(crop_width, crop_height) : 0;
  output->width = crop_width + 2 * border;
  output->height = crop_height + 2 * border;
  // Every byte of both is written below: the crop's by its rows, the
  // border's by the frame.
  output->pixels.resize(static_cast<size_t>(output->width) * output->height);
  const size_t width = static_cast<size_t>(crop_width);
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> outside(width * crop_height);
  Histogram inside{};
  static const RowInstructions instructions = SupportedRowInstructions();
  const size_t stride = static_cast<size_t>(output->width);
  // The crop's first pixel.
  uint8_t* const pixels = output->pixels.data() + static_cast<size_t>(border) * stride + border;
  std::optional<CubicRowSampler> cubic_rows;
  if (cubic) cubic_rows.emplace(luminance, minv, crop_width);
  // Whether a row holds a point off the image: only those rows take the
  // light level below.
  std::vector<uint8_t> row_leaves_image(static_cast<size_t>(crop_height));
  // Upright (each crop row along an image row, each column along an image
  // column), a crop sampled by nearest pixels repeats an image row in every
  // crop row that lands on it: such a row is copied from the one before.
  const bool upright = !cubic && minv[1] == 0 && minv[3] == 0;
  const auto fill = [&](bool nearest) {
    // Neighbouring pixels of a magnified crop mostly share their level;
    // counting them in four histograms in turn keeps one count's increments
    // from waiting for each other.
    std::array<Histogram, 4> counts{};
    const bool rows_repeat = upright && nearest;
    int64_t previous_source_row = kNoSourceRow;
    for (int y = 0; y < crop_height; ++y) {
      uint8_t* const row = pixels + static_cast<size_t>(y) * stride;
      uint8_t* const row_outside = outside.data() + static_cast<size_t>(y) * width;
      const int64_t source_row =
          rows_repeat ? NearestSourceRow(luminance, minv, y) : kNoSourceRow;
      if (rows_repeat && y > 0 && source_row == previous_source_row) {
        std::memcpy(row, row - stride, width);
        std::memcpy(row_outside, row_outside - width, width);
      } else if (cubic_rows) {
        cubic_rows->Sample(y, row, row_outside);
      } else {
        SampleMagnifiedRow(luminance, minv, y, crop_width, nearest, instructions, row,
                           row_outside);
      }
      previous_source_row = source_row;
      // Eight marks at a time: most crops lie wholly on the image, and a
      // run of points on it is counted without a test per point.
      uint64_t marks_seen = 0;
      size_t x = 0;
      for (; x + 8 <= width; x += 8) {
        uint64_t marks;
        std::memcpy(&marks, row_outside + x, sizeof(marks));
        marks_seen |= marks;
        if (marks == 0) {
          for (size_t i = 0; i < 8; ++i) ++counts[i % 4][row[x + i]];
        } else {
          for (size_t i = 0; i < 8; ++i) {
            if (!row_outside[x + i]) ++counts[i % 4][row[x + i]];
          }
        }
      }
      for (; x < width; ++x) {
        marks_seen |= row_outside[x];
        if (!row_outside[x]) ++counts[x % 4][row[x]];
      }
      row_leaves_image[static_cast<size_t>(y)] = marks_seen != 0;
    }
    for (size_t level = 0; level < inside.size(); ++level) {
      inside[level] = counts[0][level] + counts[1][level] + counts[2][level] + counts[3][level];
    }
  };
  // Turned by whole quarter turns, a crisp image is magnified by repeating
  // its pixels; anything else is interpolated.
  const bool quarter_turns = angle == snapped && !interpolate;
  fill(/*nearest=*/quarter_turns);
  if (quarter_turns && scale > 1 && !IsCrisp(inside)) fill(/*nearest=*/false);
  if (std::all_of(inside.begin(), inside.end(), [](size_t n) { return n == 0; })) return false;
  const uint8_t light = LightLevel(inside);
  size_t outside_count = 0;
  for (int y = 0; y < crop_height; ++y) {
    if (!row_leaves_image[static_cast<size_t>(y)]) continue;
    uint8_t* const row = pixels + static_cast<size_t>(y) * stride;
    const uint8_t* const row_outside = outside.data() + static_cast<size_t>(y) * width;
    for (size_t x = 0; x < width; ++x) {
      if (row_outside[x]) {
        row[x] = light;
        ++outside_count;
      }
    }
  }
  output->crop_to_image.Initialize(minv[0], minv[1], minv[2], minv[3], minv[4], minv[5], 0,
                                   0, 1);
  for (int i = 0; i < 4; ++i) {
    const Point& k = detection.keypoints[(index + i) % 4];
    output->quad[2 * i] = (m[0] * k.x + m[1] * k.y + m[2] + 0.5f) * scale - 0.5f;
    output->quad[2 * i + 1] = (m[3] * k.x + m[4] * k.y + m[5] + 0.5f) * scale - 0.5f;
  }
  if (bordered) {
    // The crop's own pixels are the inside ones and the outside ones, now
    // at the light level: the frame's level is theirs.
    Histogram all = inside;
    all[light] += outside_count;
    FrameInLightBorder(LightLevel(all), border, crop_width, crop_height, output);
  }
  return true;
}

// How many times more than the light-border rescue the last attempt on a
// two-dimensional detection magnifies its crop.
constexpr float kFinerMagnifications[] = {3, 2};
// The last attempt on a two-dimensional detection magnified by cubic
// convolution: its short side magnified to about this many pixels, at least
// twice and at most this many times, at the ladder's margin. At a pixel a
// module, a lone module blended linearly with its light neighbours keeps
// too little of the dark level to pass a threshold at its full width; the
// cubic kernel keeps its width. The crop's pixels set the attempt's cost on
// every unread detection: at 320 pixels and the wide margin it read about
// as many small symbols of the stress images for 1.7 times the added cost.
constexpr float kCubicMagnifiedSide = 240;
constexpr float kMinCubicMagnification = 2;
constexpr float kMaxCubicMagnification = 8;
// Only detections up to this short side: the largest symbols are under 180
// modules across, so a larger detection is not one of a pixel a module, and
// its crop at twice its size would cost millions of pixels.
constexpr float kMaxCubicMagnifiedShortSide = 180;
// A QR Code's finder centres lie its side less seven modules apart, at
// least two thirds of its side; finders the crop's texture shows closer
// than this share of the detection's short side (which a box cut wide
// leaves room for) are not tried. Texture magnified this much shows many
// triples, and each is sampled and decoded many times over: on an unread
// detection they cost half the attempt.
constexpr float kMinCubicFinderDistance = 0.5f;
// How many times the crop of a tall PDF417 of fine modules is magnified.
constexpr float kFinePdf417Magnification = 2;
// How many times the light-border rescue magnifies the detection's crop.
float RescueScale(const Detection& detection) {
  const float short_side = std::min(detection.Width(), detection.Height());
  return std::clamp(
      std::ceil((detection.barcode_type == Detection::TWO_D ? kMinRescueSide2D
                                                            : kMinRescueSide1D) /
                short_side),
      1.0f, kMaxMagnification);
}

// Runs `read`, one of the recognizer's further reads, on `crop` for `format`
// alone and appends what maps back into the image.
template <typename Read>
bool ReadCropFor(int32_t format, DetectionCrops::Crop& crop, const RecognitionOptions& options,
                 std::vector<Barcode>* barcodes, Read read) {
  RecognitionOptions local = options;
  local.barcode_formats = format;
  std::vector<Barcode> list;
  const CropBarcodeOutput& output = crop.output;
  read(Luminance(output.pixels.data(), output.width, output.height), local, &list);
  return AppendTransformedBarcodes(output.crop_to_image, list, barcodes);
}

// A Data Matrix symbol near `crop`'s quad.
bool ReadNearBox(const Context& context, const BarcodeRecognizer& recognizer,
                 DetectionCrops::Crop& crop, const RecognitionOptions& options,
                 std::vector<Barcode>* barcodes) {
  return ReadCropFor(DATA_MATRIX, crop, options, barcodes,
                     [&](const Luminance& luminance, const RecognitionOptions& local,
                         std::vector<Barcode>* list) {
                       recognizer.RecognizeDataMatrixNearBox(context, luminance, local,
                                                             crop.output.quad, list,
                                                             &crop.binarized);
                     });
}

// A blurred Data Matrix symbol near `crop`'s quad, read from its levels.
bool ReadFromLevels(const Context& context, const BarcodeRecognizer& recognizer,
                    DetectionCrops::Crop& crop, const RecognitionOptions& options,
                    std::vector<Barcode>* barcodes) {
  return ReadCropFor(DATA_MATRIX, crop, options, barcodes,
                     [&](const Luminance& luminance, const RecognitionOptions& local,
                         std::vector<Barcode>* list) {
                       recognizer.RecognizeDataMatrixFromLevels(context, luminance, local,
                                                                crop.output.quad, list,
                                                                &crop.binarized);
                     });
}

// A blurred symbol of `format` (Aztec or QR Code) in `crop`'s quad, read
// from its levels.
bool ReadSquareLevels(const Context& context, const BarcodeRecognizer& recognizer,
                      DetectionCrops::Crop& crop, int format, const RecognitionOptions& options,
                      std::vector<Barcode>* barcodes) {
  return ReadCropFor(format, crop, options, barcodes,
                     [&](const Luminance& luminance, const RecognitionOptions& local,
                         std::vector<Barcode>* list) {
                       recognizer.RecognizeSquareFromLevels(context, luminance, local,
                                                            crop.output.quad, list);
                     });
}

// PDF417 on the transposed view of `crop`.
bool ReadTransposedPdf417(const Context& context, const BarcodeRecognizer& recognizer,
                          DetectionCrops::Crop& crop, const RecognitionOptions& options,
                          std::vector<Barcode>* barcodes) {
  return ReadCropFor(PDF417, crop, options, barcodes,
                     [&](const Luminance& luminance, const RecognitionOptions& local,
                         std::vector<Barcode>* list) {
                       recognizer.RecognizeTransposedPdf417(context, luminance, local, list,
                                                            &crop.binarized);
                     });
}

// A Data Matrix symbol in a dark region of `crop`, or, seen at a slant, in
// the quadrilateral of one.
bool ReadInDarkRegions(const Context& context, const BarcodeRecognizer& recognizer,
                       DetectionCrops::Crop& crop, const RecognitionOptions& options,
                       std::vector<Barcode>* barcodes) {
  return ReadCropFor(DATA_MATRIX, crop, options, barcodes,
                     [&](const Luminance& luminance, const RecognitionOptions& local,
                         std::vector<Barcode>* list) {
                       datamatrix::DarkRegionLimits limits;
                       limits.quadrilaterals = true;
                       recognizer.RecognizeDataMatrixInDarkRegions(context, luminance, local,
                                                                   list, &crop.binarized, limits);
                     });
}

// A blurred symbol read from its modules' levels on `crops`, for the
// formats of `requested` that have such a read.
bool ReadModuleLevels(const Context& context, const BarcodeRecognizer& recognizer,
                      DetectionCrops& crops, const RecognitionOptions& options, int requested,
                      std::vector<Barcode>* barcodes) {
  // A blurred Data Matrix symbol: over half a module, its modules run into
  // one another on every binary image, while their gray levels, each the
  // module's own share and its neighbours', still tell them apart. The
  // perspective crop, which undoes a slant; a long detection's in its own
  // proportions, as the square one stretches a rectangle's rows.
  if ((requested & DATA_MATRIX) != 0) {
    DetectionCrops::Crop* crop =
        crops.Get(PERSPECTIVE, kLadderMargin,
                  /*keep_proportions=*/IsLongTwoDimensional(crops.detection()));
    if (crop != nullptr && ReadFromLevels(context, recognizer, *crop, options, barcodes)) {
      LogEvent(context, "rescued_by", "module_levels");
      return true;
    }
  }
  // A blurred Aztec symbol: over half a module, its bullseye's inner rings
  // run together on every binary image; the box gives the grid, the
  // bullseye at its centre. A blurred QR Code symbol: the box gives the
  // grid at each version, the finder, timing and alignment patterns fit it
  // to the levels. The perspective crop, which undoes a slant.
  const struct {
    int format;
    const char* event;
  } kSquareLevelReads[] = {{AZTEC, "aztec_module_levels"}, {QR_CODE, "qr_module_levels"}};
  for (const auto& square : kSquareLevelReads) {
    if ((requested & square.format) == 0) continue;
    DetectionCrops::Crop* crop = crops.Get(PERSPECTIVE, kLadderMargin);
    if (crop != nullptr &&
        ReadSquareLevels(context, recognizer, *crop, square.format, options, barcodes)) {
      LogEvent(context, "rescued_by", square.event);
      return true;
    }
  }
  return false;
}

// ReadCrop, its pixels drawn from `budget` first; false without reading
// when they exceed what is left.
bool ReadCropWithin(LastAttemptsBudget& budget, const Context& context,
                    const BarcodeRecognizer& recognizer, const CropBarcodeOutput& crop,
                    const RecognitionOptions& options, int formats,
                    std::vector<Barcode>* barcodes, CropBinarizations* binarized = nullptr) {
  if (!budget.Take(int64_t{crop.width} * crop.height)) return false;
  return ReadCrop(context, recognizer, crop, options, formats, barcodes, binarized);
}

// The part of the image inside the upright square around the middle of
// `detection`, as wide as its longest edge and `margin` of that on every
// side: copied pixel for pixel, unturned and unscaled. False when it holds
// too few pixels for the recognizer, or more than a last attempt's crop may:
// at a coarser scale it would lose what it is read for.
bool UprightSquareCrop(const Luminance& luminance, const Detection& detection, float margin,
                       CropBarcodeOutput* crop) {
  const std::array<Point, 4>& k = detection.keypoints;
  float longest = 0;
  for (size_t i = 0; i < k.size(); ++i) {
    longest = std::max(longest, Distance(k[i], k[(i + 1) % k.size()]));
  }
  const pelindor::Point middle = Centre(k);
  const float half = longest * (0.5f + margin);
  const float left = std::max(0.0f, std::floor(middle.x - half));
  const float top = std::max(0.0f, std::floor(middle.y - half));
  const float right = std::min(static_cast<float>(luminance.width), std::ceil(middle.x + half));
  const float bottom = std::min(static_cast<float>(luminance.height), std::ceil(middle.y + half));
  const int minimum = BarcodeRecognizer::GetMinimumDimension();
  if (!(right - left >= minimum && bottom - top >= minimum)) return false;
  if ((right - left) * (bottom - top) > LastAttemptsBudget::kMaxCropPixels) return false;
  const int x0 = static_cast<int>(left);
  const int y0 = static_cast<int>(top);
  crop->width = static_cast<int>(right) - x0;
  crop->height = static_cast<int>(bottom) - y0;
  crop->pixels.resize(static_cast<size_t>(crop->width) * crop->height);
  for (int y = 0; y < crop->height; ++y) {
    std::copy_n(luminance.data + static_cast<ptrdiff_t>(y0 + y) * luminance.row_stride + x0,
                crop->width, crop->pixels.data() + static_cast<size_t>(y) * crop->width);
  }
  crop->crop_to_image.Initialize(1, 0, left, 0, 1, top, 0, 0, 1);
  const float w = static_cast<float>(crop->width);
  const float h = static_cast<float>(crop->height);
  crop->quad = {0, 0, w, 0, w, h, 0, h};
  return true;
}

// Margins, as fractions of the detection's sides, of the further crops of
// a linear symbol beside the ladder's 0.2: wider where the detection cut off
// a guard and its quiet zone, tighter where dark print or background beside
// the symbol drags the binarizer's thresholds.
constexpr float kLinearMargins[] = {0.4f, 0.05f, 0.6f};
// The crops a linear symbol that the detector took for a two-dimensional
// one is read on: the ladder's own margin and the wider one. The tighter
// and the widest margins read nothing more there and would double the cost
// of every unread two-dimensional detection.
constexpr float kMisclassedLinearMargins[] = {0.2f, 0.4f};
// The crops a Code 128, Code 39 or Codabar symbol with narrow quiet zones
// is read on: the ladder's own margin and the wider one. A dark edge close
// to the symbol lies inside both.
constexpr float kNarrowQuietMargins[] = {0.2f, 0.4f};
// How many of those crops must read a text before it counts: a linear
// symbol has only a check character (or none) to vouch for a read, and a
// crop that cuts a symbol's edge can read another number that passes it.
constexpr int kLinearAgreement = 2;

// The ladder's perspective and affine crops at each of `margins`, each read
// by `read_crop` (a crop to the barcodes read there, in image coordinates;
// false where nothing was read or the budget closed) and counted in the
// scan's `tally`; appends the first text the tally has from
// kLinearAgreement crops.
template <typename ReadCrop>
bool ReadCropsUntilAgreed(DetectionCrops& crops, std::span<const float> margins,
                          LastAttemptsBudget& budget, AgreementTally& tally,
                          std::vector<Barcode>* barcodes, ReadCrop read_crop) {
  for (const float margin : margins) {
    for (const TransformType type : {PERSPECTIVE, AFFINE}) {
      if (budget.closed()) return false;
      DetectionCrops::Crop* crop = crops.Get(type, margin);
      if (crop == nullptr) continue;
      std::vector<Barcode> read;
      if (!read_crop(*crop, &read)) continue;
      for (const Barcode& barcode : read) {
        if (tally.Agreed(barcode, {&crops.detection(), type, margin}, barcodes)) return true;
      }
    }
  }
  return false;
}

// The ladder's crops of a linear symbol at `margins`, read for the linear
// formats of `formats`.
bool ReadLinearAtMargins(const Context& context, const BarcodeRecognizer& recognizer,
                         DetectionCrops& crops, std::span<const float> margins,
                         const RecognitionOptions& options, int formats,
                         LastAttemptsBudget& budget, AgreementTally& tally,
                         std::vector<Barcode>* barcodes) {
  return ReadCropsUntilAgreed(
      crops, margins, budget, tally, barcodes,
      [&](DetectionCrops::Crop& crop, std::vector<Barcode>* read) {
        return ReadCropWithin(budget, context, recognizer, crop.output, options, formats, read,
                              &crop.binarized);
      });
}

// How far a detection's corners may lie from the symbol's own: most often a
// box cut short of the symbol's edge, less often one shifted by a fiftieth
// of a side along the symbol's rows. A reader on the edge of reading a crop
// (a finder pattern cut at a module's edge, a guard sampled across a bar)
// reads it or not as the corners move by a pixel, and two detector models
// put them a few pixels apart. Tried in this order, most useful first; few,
// since a frame the reader cannot read yet pays for each of them.
struct BoxMove {
  float grow;
  float along;
  float across;
};
constexpr BoxMove kBoxMoves[] = {{1.1f, 0, 0}, {1, -0.02f, 0}};
// Smallest share of the image a detection covers for its box to be moved:
// a symbol the camera was aimed at, or one cut out. A frame of a scene
// without a symbol would otherwise pay the moved boxes on every texture the
// detector takes for one; such textures cover up to a sixth of a frame.
constexpr float kMinMovedBoxShare = 0.25f;

Detection MovedBox(const Detection& detection, const BoxMove& move) {
  const std::array<Point, 4>& k = detection.keypoints;
  const Point centre{(k[0].x + k[1].x + k[2].x + k[3].x) * 0.25f,
                     (k[0].y + k[1].y + k[2].y + k[3].y) * 0.25f};
  // The box's own axes: along the edges 0-1 and 2-3, and across them.
  const Point along{(k[1].x - k[0].x + k[2].x - k[3].x) * 0.5f,
                    (k[1].y - k[0].y + k[2].y - k[3].y) * 0.5f};
  const Point across{(k[3].x - k[0].x + k[2].x - k[1].x) * 0.5f,
                     (k[3].y - k[0].y + k[2].y - k[1].y) * 0.5f};
  Detection moved = detection;
  for (Point& point : moved.keypoints) {
    point.x = centre.x + (point.x - centre.x) * move.grow + move.along * along.x +
              move.across * across.x;
    point.y = centre.y + (point.y - centre.y) * move.grow + move.along * along.y +
              move.across * across.y;
  }
  moved.UpdateBoundingBox();
  return moved;
}

// The crops of a small two-dimensional symbol's detection read again where
// its ladder and rescue read nothing (RecognizeAtNearbyBoxes): the ladder's
// two crops at a wider and a tighter margin, then the perspective crop with
// the box moved by a fiftieth of a side each way along and across it.
constexpr float kNearbyMargins[] = {0.3f, 0.1f};
constexpr BoxMove kNearbyBoxMoves[] = {
    {1, 0.02f, 0}, {1, -0.02f, 0}, {1, 0, 0.02f}, {1, 0, -0.02f}};

// One crop of the ladder (perspective, at the ladder's margin: it follows
// each moved corner) again on `detection` with its corners moved as
// kBoxMoves lists, read for `formats`: a self-checking symbol's first read
// counts, a linear text once the scan's tally has it from kLinearAgreement
// crops, moved boxes or others.
// Only the one crop per box: the full ladder and the rescues on every moved
// box cost a frame nothing is read from twice its time.
bool ReadMovedBoxes(const Context& context, const BarcodeRecognizer& recognizer,
                    const Luminance& luminance, const Detection& detection,
                    const RecognitionOptions& options, int formats,
                    LastAttemptsBudget& budget, AgreementTally& tally,
                    std::vector<Barcode>* barcodes) {
  const bool linear_only = (formats & kSelfCheckingFormats) == 0;
  const int box_count = static_cast<int>(std::size(kBoxMoves));
  for (int box = 0; box < box_count; ++box) {
    const BoxMove& move = kBoxMoves[box];
    // A linear text needs kLinearAgreement boxes: once the boxes left
    // cannot bring any text to it, they are not worth their crops.
    if (linear_only && tally.most() + (box_count - box) < kLinearAgreement) break;
    if (budget.closed()) break;
    // DetectionCrops keeps a reference to the box it crops.
    const Detection moved = MovedBox(detection, move);
    DetectionCrops crops(luminance, moved, options);
    DetectionCrops::Crop* crop = crops.Get(PERSPECTIVE, kLadderMargin);
    std::vector<Barcode> read;
    if (crop == nullptr || !ReadCropWithin(budget, context, recognizer, crop->output, options,
                                           formats, &read, &crop->binarized)) {
      continue;
    }
    for (const Barcode& barcode : read) {
      if ((barcode.format & kSelfCheckingFormats) != 0) {
        barcodes->push_back(barcode);
        return true;
      }
      if (tally.Agreed(barcode, {&detection, PERSPECTIVE, kLadderMargin, 1, box}, barcodes)) {
        return true;
      }
    }
  }
  return false;
}

// The whole image as one upright two-dimensional detection, magnified a
// whole number of times (at most kMaxMagnification) for its shorter side to
// reach kWholeImageSide pixels.
bool MagnifiedWholeImage(const Luminance& luminance, CropBarcodeOutput* output,
                         bool interpolate = false) {
  const float w = static_cast<float>(luminance.width);
  const float h = static_cast<float>(luminance.height);
  Detection whole;
  whole.keypoints = {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}};
  whole.barcode_type = Detection::TWO_D;
  whole.UpdateBoundingBox();
  const float scale =
      std::clamp(std::ceil(kWholeImageSide / std::min(w, h)), 1.0f, kMaxMagnification);
  return MagnifiedCrop(luminance, whole, 0, scale, output, interpolate);
}

}  // namespace

int LightBorderWidth(int width, int height) { return std::max(8, std::min(width, height) / 8); }

bool MagnifiedCrop(const Luminance& luminance, const Detection& detection, float margin,
                   float scale, CropBarcodeOutput* output, bool interpolate) {
  return MagnifiedCropOf(luminance, detection, margin, scale, interpolate, /*bordered=*/false,
                         output);
}

bool MagnifiedCropInLightBorder(const Luminance& luminance, const Detection& detection,
                                float margin, float scale, CropBarcodeOutput* output) {
  return MagnifiedCropOf(luminance, detection, margin, scale, /*interpolate=*/false,
                         /*bordered=*/true, output);
}

DetectionCrops::Crop* DetectionCrops::Get(TransformType type, float margin,
                                          bool keep_proportions) {
  auto made = std::find_if(crops_.begin(), crops_.end(), [&](const Made& crop) {
    return crop.type == type && crop.margin == margin &&
           crop.keep_proportions == keep_proportions;
  });
  if (made == crops_.end()) {
    made = crops_.insert(crops_.end(), Made{type, margin, keep_proportions, false, {}});
    made->ok = CropForRecognizer(luminance_, detection_, type, margin, options_,
                                 &made->crop.output, kMaxCropPixels, keep_proportions);
    const CropBarcodeOutput& output = made->crop.output;
    const bool repeated =
        made->ok && std::any_of(crops_.begin(), made, [&](const Made& earlier) {
          const CropBarcodeOutput& other = earlier.crop.output;
          return earlier.ok && earlier.type == type && other.width == output.width &&
                 other.height == output.height &&
                 other.crop_to_image.m() == output.crop_to_image.m();
        });
    if (repeated) {
      made->ok = false;
      made->crop = {};
    }
  }
  return made->ok ? &made->crop : nullptr;
}

bool ReadCrop(const Context& context, const BarcodeRecognizer& recognizer,
              const CropBarcodeOutput& crop, const RecognitionOptions& options, int formats,
              std::vector<Barcode>* barcodes, CropBinarizations* binarized) {
  RecognitionOptions local = options;
  local.barcode_formats = formats;
  std::vector<Barcode> list;
  // The readers may move the corners they are given.
  std::array<float, 8> quad = crop.quad;
  recognizer.Recognize(context, Luminance(crop.pixels.data(), crop.width, crop.height), local,
                       &quad, &list, binarized);
  return AppendTransformedBarcodes(crop.crop_to_image, list, barcodes);
}

CropBarcodeOutput AddLightBorder(const CropBarcodeOutput& crop, int border) {
  CropBarcodeOutput out;
  const size_t pixels = static_cast<size_t>(crop.width) * crop.height;
  const uint8_t light =
      pixels > 0 ? LightLevel(HistogramOf(crop.pixels.data(), pixels)) : uint8_t{255};
  out.width = crop.width + 2 * border;
  out.height = crop.height + 2 * border;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < crop.height; ++y) {
    std::copy_n(crop.pixels.data() + static_cast<size_t>(y) * crop.width, crop.width,
                out.pixels.data() + static_cast<size_t>(y + border) * out.width + border);
  }
  out.crop_to_image = crop.crop_to_image;
  out.quad = crop.quad;
  FrameInLightBorder(light, border, crop.width, crop.height, &out);
  return out;
}

// Reads `crop` inside a light border an eighth of its short side wide (at
// least 8 pixels): room for the quiet zone a symbol cut close needs.
// With a `budget`, the bordered crop's pixels are drawn from it.
bool ReadInLightBorder(const Context& context, const BarcodeRecognizer& recognizer,
                       const CropBarcodeOutput& crop, const RecognitionOptions& options,
                       int formats, std::vector<Barcode>* barcodes,
                       LastAttemptsBudget* budget = nullptr) {
  const int border = LightBorderWidth(crop.width, crop.height);
  if (budget != nullptr &&
      !budget->Take((int64_t{crop.width} + 2 * border) * (int64_t{crop.height} + 2 * border))) {
    return false;
  }
  CropBarcodeOutput bordered = AddLightBorder(crop, border);
  return ReadCrop(context, recognizer, bordered, options, formats, barcodes);
}

void Invert(CropBarcodeOutput* crop) {
  for (uint8_t& pixel : crop->pixels) pixel = static_cast<uint8_t>(255 - pixel);
}

bool IsLongTwoDimensional(const Detection& detection) {
  const float long_side = std::max(detection.Width(), detection.Height());
  const float short_side = std::min(detection.Width(), detection.Height());
  return detection.barcode_type == Detection::TWO_D &&
         long_side >= kMinLongTwoDimensionalRatio * short_side;
}

int RescueFormats(const RecognitionOptions& options, int ladder_formats) {
  const int requested = options.RequestedFormats();
  const int ladder = ladder_formats == 0 ? requested : ladder_formats;
  return ladder | (requested & kSelfCheckingFormats & ~ladder);
}

bool ReachesImageEdge(const Luminance& luminance, const Detection& detection) {
  const float near = std::max(1.0f, std::min(detection.Width(), detection.Height()) / 20);
  return std::any_of(detection.keypoints.begin(), detection.keypoints.end(),
                     [&](const auto& corner) {
                       return !(corner.x >= near && corner.y >= near &&
                                corner.x <= static_cast<float>(luminance.width) - near &&
                                corner.y <= static_cast<float>(luminance.height) - near);
                     });
}

bool ReadFramedInLightBorder(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const Detection& detection,
                             const RecognitionOptions& options, int formats,
                             std::vector<Barcode>* barcodes) {
  CropBarcodeOutput framed;
  return MagnifiedCropInLightBorder(luminance, detection, kWideMargin, RescueScale(detection),
                                    &framed) &&
         ReadCrop(context, recognizer, framed, options, formats, barcodes);
}

bool CropForRecognizer(const Luminance& luminance, const Detection& detection,
                       TransformType type, float margin, const RecognitionOptions& options,
                       CropBarcodeOutput* output, double max_pixels,
                       bool keep_proportions) {
  CropBarcodeInput input;
  input.luminance = luminance;
  input.detection = detection;
  input.transform_type = type;
  input.margin_x = margin;
  input.margin_y = margin;
  // The ladder's own crops, read again by the rescues, are cut as the
  // ladder cuts them; at the other margins the code keeps its size.
  input.margins_of_code = margin != kLadderMargin;
  input.max_pixels = max_pixels;
  input.keep_proportions = keep_proportions;
  return CropBarcode::Crop(options, input, BarcodeRecognizer::GetMinimumDimension(), output);
}

bool RecognizeRescue(const Context& context, const BarcodeRecognizer& recognizer,
                     const Luminance& luminance, const Detection& detection,
                     const RecognitionOptions& options, int ladder_formats,
                     DetectionCrops& crops, bool image_read, std::vector<Barcode>* barcodes) {
  const int requested = options.RequestedFormats();
  const int ladder = ladder_formats == 0 ? requested : ladder_formats;
  const int other_class = requested & kSelfCheckingFormats & ~ladder;
  const int all = RescueFormats(options, ladder_formats);

  if (other_class != 0) {
    for (const TransformType type : {AFFINE, PERSPECTIVE}) {
      DetectionCrops::Crop* crop = crops.Get(type, kLadderMargin);
      if (crop != nullptr && ReadCrop(context, recognizer, crop->output, options, other_class,
                                      barcodes, &crop->binarized)) {
        LogEvent(context, "rescued_by", "other_class");
        return true;
      }
    }
  }

  // A PDF417 symbol taller than wide (few columns, many rows) lies across
  // the crop that lays its long edge horizontal, its rows upright; the
  // reader chain reads the transposed view of tall crops only. The crop's
  // binary image is the ladder's, so only the reader's search runs again.
  if ((requested & PDF417) != 0) {
    // A crop wider than tall holds the rows of a tall symbol across.
    const auto across = [](const DetectionCrops::Crop* crop) {
      return crop != nullptr && crop->output.width > crop->output.height;
    };
    DetectionCrops::Crop* affine = crops.Get(AFFINE, kLadderMargin);
    if (across(affine)) {
      if (ReadTransposedPdf417(context, recognizer, *affine, options, barcodes)) {
        LogEvent(context, "rescued_by", "transposed_pdf417");
        return true;
      }
      // Where that view shows start and stop patterns but reads nothing: the
      // perspective crop, for a symbol whose outline the affine one skews,
      // and the crop magnified twice, interpolated, for modules of little
      // more than a pixel, whose narrowest elements the crops' resampling
      // blurs into their neighbours.
      const Luminance affine_view(affine->output.pixels.data(), affine->output.width,
                                  affine->output.height);
      if (recognizer.HasTransposedPdf417Patterns(affine_view, &affine->binarized)) {
        DetectionCrops::Crop* perspective = crops.Get(PERSPECTIVE, kLadderMargin);
        if (across(perspective) &&
            ReadTransposedPdf417(context, recognizer, *perspective, options, barcodes)) {
          LogEvent(context, "rescued_by", "transposed_pdf417");
          return true;
        }
        DetectionCrops::Crop fine;
        if (MagnifiedCrop(luminance, detection, kLadderMargin, kFinePdf417Magnification,
                          &fine.output, /*interpolate=*/true) &&
            across(&fine) && ReadTransposedPdf417(context, recognizer, fine, options, barcodes)) {
          LogEvent(context, "rescued_by", "transposed_pdf417_magnified");
          return true;
        }
      }
    }
  }

  if (crops.framed_formats_read != all &&
      ReadFramedInLightBorder(context, recognizer, luminance, detection, options, all,
                              barcodes)) {
    LogEvent(context, "rescued_by", "light_border");
    return true;
  }

  // Light-on-dark printing is a matter of two-dimensional symbols (marked
  // parts, screens); the QR Code reader finds inverted finder patterns
  // itself, the others need the crop inverted.
  // Both crops: a tilted symbol reads on the perspective one only.
  const int inverted_formats = requested & (DATA_MATRIX | AZTEC);
  if (detection.barcode_type == Detection::TWO_D && inverted_formats != 0) {
    for (const TransformType type : {AFFINE, PERSPECTIVE}) {
      const DetectionCrops::Crop* crop = crops.Get(type, kLadderMargin);
      if (crop == nullptr) continue;
      CropBarcodeOutput inverted = crop->output;
      Invert(&inverted);
      if (ReadCrop(context, recognizer, inverted, options, inverted_formats, barcodes)) {
        LogEvent(context, "rescued_by", "inverted");
        return true;
      }
    }
  }

  // A Data Matrix symbol with other print close around it: the reader's
  // finder needs a light margin, the edges sought near the box's do not.
  // Where the box is not the symbol's (one box around labels that overlap
  // each other, or a symbol the detector took for a linear one), the
  // symbol's own dark region, set apart from the print beside it by a thin
  // light gap, leads to its edges; the affine crop alone, as the perspective
  // one doubles the cost on every unread detection and reads no more. A
  // long detection's crop in its own proportions, which the ladder read,
  // comes before its square one.
  const bool data_matrix = (requested & DATA_MATRIX) != 0;
  if (data_matrix && detection.barcode_type == Detection::TWO_D) {
    const bool long_detection = IsLongTwoDimensional(detection);
    struct NearBoxCrop {
      TransformType type;
      bool keep_proportions;
    };
    for (const NearBoxCrop near : {NearBoxCrop{AFFINE, false}, NearBoxCrop{PERSPECTIVE, true},
                                   NearBoxCrop{PERSPECTIVE, false}}) {
      if (near.keep_proportions && !long_detection) continue;
      DetectionCrops::Crop* crop = crops.Get(near.type, kLadderMargin, near.keep_proportions);
      if (crop != nullptr && ReadNearBox(context, recognizer, *crop, options, barcodes)) {
        LogEvent(context, "rescued_by", "near_box");
        return true;
      }
    }
  }
  if (data_matrix && (detection.barcode_type == Detection::TWO_D ||
                      (other_class & DATA_MATRIX) != 0)) {
    DetectionCrops::Crop* crop = crops.Get(AFFINE, kLadderMargin);
    if (crop != nullptr && ReadInDarkRegions(context, recognizer, *crop, options, barcodes)) {
      LogEvent(context, "rescued_by", "dark_regions");
      return true;
    }
  }
  // The reads from the modules' levels lay, fit and read grids of every
  // size: tens of millions of instructions on a detection of print or
  // texture that no binary reader found a symbol in. An image blurred so
  // far leaves its other symbols unread too, so they are kept for images
  // nothing else was read from.
  return !image_read && detection.barcode_type == Detection::TWO_D &&
         ReadModuleLevels(context, recognizer, crops, options, requested, barcodes);
}

bool AgreementTally::Agreed(const Barcode& barcode, const CropName& crop,
                            std::vector<Barcode>* barcodes) {
  const bool by_margin = barcode.format == ITF;
  auto seen = std::find_if(texts_.begin(), texts_.end(), [&](const Text& text) {
    const CropName& first = text.crops.front();
    return text.first.format == barcode.format && text.first.raw_value == barcode.raw_value &&
           (!by_margin || (first.detection == crop.detection && first.margin == crop.margin));
  });
  if (seen == texts_.end()) {
    texts_.push_back({barcode, {crop}});
    return false;
  }
  // A Code 39 or Codabar text counts the same fine cut under two
  // detections once.
  const bool by_cut =
      (barcode.format == CODE_39 || barcode.format == CODABAR) && crop.magnification > 1;
  const auto same = [&](const CropName& counted) {
    return counted == crop ||
           (by_cut && counted.type == crop.type && counted.margin == crop.margin &&
            counted.magnification == crop.magnification && counted.moved_box == crop.moved_box);
  };
  if (std::any_of(seen->crops.begin(), seen->crops.end(), same)) return false;
  seen->crops.push_back(crop);
  if (static_cast<int>(seen->crops.size()) < kLinearAgreement) return false;
  barcodes->push_back(seen->first);
  return true;
}

int AgreementTally::most() const {
  int most = 0;
  for (const Text& text : texts_) most = std::max(most, static_cast<int>(text.crops.size()));
  return most;
}

LastAttemptsBudget::LastAttemptsBudget(int64_t image_pixels)
    : limit_(kLastAttemptsPixels + kLastAttemptsImages * image_pixels) {}

bool LastAttemptsBudget::Take(int64_t pixels) {
  if (closed_ || pixels > limit_ - taken_) {
    closed_ = true;
    return false;
  }
  taken_ += pixels;
  largest_ = std::max(largest_, pixels);
  return true;
}

namespace {

// A linear symbol of fine modules (about a pixel and a fifth each) reads
// on none of the crops cut at the image's scale, nor on one magnified by
// repeating pixels: its narrow elements are one or two pixels wide by
// chance, and its edges fall anywhere inside a pixel. Interpolated, the
// magnified image keeps an edge's place within its pixel in the levels of
// the pixels it becomes, where the binarizer finds it. The ladder's own
// crops are cut from the detection's surroundings magnified so, at two
// magnifications, since which of them reads a symbol is a matter of where
// its edges fall; a text counts when two crops read it, these or those of
// the other linear last attempts.
constexpr float kFineLinearMagnifications[] = {3, 6};

bool ReadFineLinear(const Context& context, const BarcodeRecognizer& recognizer,
                    const Luminance& luminance, const Detection& detection,
                    const RecognitionOptions& options, int formats, LastAttemptsBudget& budget,
                    AgreementTally& tally, std::vector<Barcode>* barcodes) {
  for (const float scale : kFineLinearMagnifications) {
    CropBarcodeOutput magnified;
    if (budget.closed() ||
        !MagnifiedCrop(luminance, detection, kWideMargin, scale, &magnified,
                       /*interpolate=*/true) ||
        !budget.Take(int64_t{magnified.width} * magnified.height)) {
      return false;
    }
    // The detection's corners in the magnified image, in their own order.
    PerspectiveTransform image_to_magnified;
    if (!magnified.crop_to_image.BuildInverse(&image_to_magnified)) return false;
    Detection inside;
    if (!MappedDetection(detection, image_to_magnified, &inside)) return false;
    const Luminance view(magnified.pixels.data(), magnified.width, magnified.height);
    for (const TransformType type : {PERSPECTIVE, AFFINE}) {
      CropBarcodeOutput crop;
      if (!CropForRecognizer(view, inside, type, kLadderMargin, options, &crop)) continue;
      PerspectiveTransform crop_to_image;
      magnified.crop_to_image.Multiply(crop.crop_to_image, &crop_to_image);
      crop.crop_to_image = crop_to_image;
      std::vector<Barcode> read;
      if (!ReadCropWithin(budget, context, recognizer, crop, options, formats, &read)) continue;
      for (const Barcode& barcode : read) {
        if (tally.Agreed(barcode, {&detection, type, kLadderMargin, scale}, barcodes)) {
          return true;
        }
      }
    }
  }
  return false;
}

// A linear symbol blurred over more than a narrow element: its narrow
// spaces between wide bars stay well below the light level, and its narrow
// bars between wide spaces above the dark one. The line binarizer's
// threshold, in the valley near the light peak, closes those spaces, and a
// local block's, set by the wide elements around them, does alike. The
// ladder's two crops are read again with each row thresholded halfway
// between its dark and light levels; a text counts when both read it, or
// one of them and another crop of the linear last attempts.
bool ReadLinearAtMidwayThreshold(const Context& context, const BarcodeRecognizer& recognizer,
                                 DetectionCrops& crops, const RecognitionOptions& options,
                                 int formats, LastAttemptsBudget& budget, AgreementTally& tally,
                                 std::vector<Barcode>* barcodes) {
  RecognitionOptions local = options;
  local.barcode_formats = formats;
  // The ladder's crops, read before at their own threshold: the same
  // pixels, so the same crops to the tally.
  constexpr float kMargins[] = {kLadderMargin};
  return ReadCropsUntilAgreed(
      crops, kMargins, budget, tally, barcodes,
      [&](const DetectionCrops::Crop& crop, std::vector<Barcode>* read) {
        const CropBarcodeOutput& output = crop.output;
        if (!budget.Take(int64_t{output.width} * output.height)) return false;
        std::vector<Barcode> list;
        recognizer.RecognizeLinearRows(
            context, Luminance(output.pixels.data(), output.width, output.height), local, &list,
            RowThreshold::kMidway);
        return AppendTransformedBarcodes(output.crop_to_image, list, read);
      });
}

// Out of focus, a linear symbol's guards and narrow elements keep so little
// contrast that no threshold of the row parts them, midway or not: its
// narrow spaces stay darker than the light ground beside the symbol, and
// its guards' bars lighter than the print's dark level. The ladder's two
// crops and the two at the wide margin are sharpened along their rows (an
// unsharp mask over about half a narrow element of a symbol at the image's
// scale) and read again; a text counts when two of them read it alike, or
// one of them and another crop of the linear last attempts. The ladder's
// crops alone often leave one read: the blur differs along the symbol.
constexpr float kSharpeningSigma = 2;
constexpr float kSharpeningAmount = 2;

bool ReadLinearSharpened(const Context& context, const BarcodeRecognizer& recognizer,
                         DetectionCrops& crops, const RecognitionOptions& options, int formats,
                         LastAttemptsBudget& budget, AgreementTally& tally,
                         std::vector<Barcode>* barcodes) {
  RecognitionOptions local = options;
  local.barcode_formats = formats;
  constexpr float kMargins[] = {kLadderMargin, kWideMargin};
  return ReadCropsUntilAgreed(
      crops, kMargins, budget, tally, barcodes,
      [&](const DetectionCrops::Crop& crop, std::vector<Barcode>* read) {
        const CropBarcodeOutput& output = crop.output;
        if (!budget.Take(int64_t{output.width} * output.height)) return false;
        const std::vector<uint8_t> sharpened =
            SharpenedAlongRows(Luminance(output.pixels.data(), output.width, output.height),
                               kSharpeningSigma, kSharpeningAmount);
        std::vector<Barcode> list;
        recognizer.RecognizeLinearRows(
            context, Luminance(sharpened.data(), output.width, output.height), local, &list);
        return AppendTransformedBarcodes(output.crop_to_image, list, read);
      });
}

}  // namespace

bool RecognizeLinearAtOtherMargins(const Context& context, const BarcodeRecognizer& recognizer,
                                   const Detection& detection, const RecognitionOptions& options,
                                   int ladder_formats, DetectionCrops& ladder_crops,
                                   LastAttemptsBudget& budget, AgreementTally& tally,
                                   std::vector<Barcode>* barcodes) {
  const int ladder = ladder_formats == 0 ? options.RequestedFormats() : ladder_formats;
  const int linear = ladder & kOnedFormats;
  if (detection.barcode_type != Detection::ONE_D || linear == 0 ||
      !ReadLinearAtMargins(context, recognizer, ladder_crops, kLinearMargins, options, linear,
                           budget, tally, barcodes)) {
    return false;
  }
  LogEvent(context, "rescued_by", "other_margins");
  return true;
}

bool RecognizeAtOtherMargins(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const Detection& detection,
                             const RecognitionOptions& options, int ladder_formats,
                             DetectionCrops& ladder_crops, LastAttemptsBudget& budget,
                             AgreementTally& tally, std::vector<Barcode>* barcodes) {
  const int requested = options.RequestedFormats();
  const int ladder = ladder_formats == 0 ? requested : ladder_formats;
  const int all = RescueFormats(options, ladder_formats);
  CropBarcodeOutput crop;
  // The light-border rescue's wide margin cut as the ladder cuts: turned by
  // the detection's own angle, however small, and at the image's scale
  // rather than laid along the image's axes and magnified. Symbols of fine rows (PDF417) are
  // read on one of the two and not the other. Their error correction
  // vouches for a single read. A PDF417 symbol is also corrected here with
  // more cells lost than the ladder's correction takes on (whole rows under
  // spread ink, or worn), while check codewords stay in reserve to vouch
  // for the result: on the crop the ladder read nothing from, not as a
  // read of its own, which would cost every unread detection two more.
  const int self_checking = all & kSelfCheckingFormats;
  if (self_checking != 0) {
    RecognitionOptions reserve = options;
    reserve.pdf417_erasures_up_to_reserve = true;
    const DetectionCrops::Crop* wide =
        budget.closed() ? nullptr : ladder_crops.Get(AFFINE, kWideMargin);
    if (wide != nullptr && ReadInLightBorder(context, recognizer, wide->output, reserve,
                                             self_checking, barcodes, &budget)) {
      LogEvent(context, "rescued_by", "wide_affine");
      return true;
    }
  }

  // A two-dimensional symbol of many fine modules (a large Aztec or QR
  // Code at two pixels a module) in a detection large enough to go
  // unmagnified in the light-border rescue: its finder step needs more
  // pixels a module than the binarizer leaves it. Twice and three times
  // the light-border rescue's magnification: neither reads all that the
  // other does.
  if (detection.barcode_type == Detection::TWO_D && self_checking != 0) {
    const float rescue_scale = RescueScale(detection);
    float last = rescue_scale;
    for (const float factor : kFinerMagnifications) {
      const float scale = std::min(factor * rescue_scale, kMaxMagnification);
      if (scale == last) continue;
      last = scale;
      if (budget.closed()) break;
      if (MagnifiedCrop(luminance, detection, kWideMargin, scale, &crop) &&
          ReadInLightBorder(context, recognizer, crop, options, self_checking, barcodes,
                            &budget)) {
        LogEvent(context, "rescued_by", "finer_magnified");
        return true;
      }
    }
    // A symbol at about a pixel a module (a small QR Code, Data Matrix or
    // Aztec symbol seen from afar), which no repeated or linearly blended
    // magnification reads: the crop magnified by cubic convolution. Its
    // modules are set apart by local thresholds only: the line binarizer's
    // pass after them read none of the stress images' symbols there, and on
    // an unread detection it cost as much again. A QR Code's finder triples
    // are tried only where the finders lie as far apart as a symbol the
    // detection outlines puts them (see kMinCubicFinderDistance).
    const float short_side = std::min(detection.Width(), detection.Height());
    const float cubic_scale = std::clamp(std::ceil(kCubicMagnifiedSide / short_side),
                                         kMinCubicMagnification, kMaxCubicMagnification);
    RecognitionOptions local_blocks = options;
    local_blocks.only_local_block_binarizer = true;
    local_blocks.qr_min_finder_distance = kMinCubicFinderDistance * short_side * cubic_scale;
    if (short_side <= kMaxCubicMagnifiedShortSide && !budget.closed() &&
        MagnifiedCropOf(luminance, detection, kLadderMargin, cubic_scale, /*interpolate=*/true,
                        /*bordered=*/false, &crop, /*cubic=*/true) &&
        ReadInLightBorder(context, recognizer, crop, local_blocks, self_checking, barcodes,
                          &budget)) {
      LogEvent(context, "rescued_by", "cubic_magnified");
      return true;
    }
  }

  const int linear = all & kOnedFormats;
  if (RecognizeLinearAtOtherMargins(context, recognizer, detection, options, ladder_formats,
                                    ladder_crops, budget, tally, barcodes)) {
    return true;
  }

  // Each family read again with a quiet zone narrower than its reader asks,
  // `relax` setting the options that allow it.
  const auto read_narrow_quiet = [&](int formats, auto relax) {
    if (detection.barcode_type != Detection::ONE_D || formats == 0) return false;
    RecognitionOptions narrow = options;
    relax(narrow.oned_recognition_options);
    if (!ReadLinearAtMargins(context, recognizer, ladder_crops, kNarrowQuietMargins, narrow,
                             formats, budget, tally, barcodes)) {
      return false;
    }
    LogEvent(context, "rescued_by", "narrow_quiet_zones");
    return true;
  };
  // A Code 128 label printed close around its symbol, or a symbol on a
  // label cut close to it and set on a dark ground: less light before the
  // start or after the stop than the reader asks of a quiet zone.
  if (read_narrow_quiet(linear & CODE_128, [](OnedRecognitionOptions& o) {
        o.code128_narrow_quiet_zones = true;
      })) {
    return true;
  }
  // The same for Code 39 and Codabar, whose readers ask half the start
  // character's width (six to eight modules) of a quiet zone.
  if (read_narrow_quiet(linear & (CODE_39 | CODABAR), [](OnedRecognitionOptions& o) {
        o.code39_narrow_quiet_zones = true;
        o.codabar_narrow_quiet_zones = true;
      })) {
    return true;
  }
  // The same for EAN-13, EAN-8, UPC-A and UPC-E, whose reader asks the
  // guard's width (three modules) before the start and after the end: two
  // modules after the end, and one on either side at a label's edge.
  if (read_narrow_quiet(linear & (EAN_13 | EAN_8 | UPC_A | UPC_E), [](OnedRecognitionOptions& o) {
        o.upc_ean_narrow_quiet_zones = true;
        o.upc_ean_label_edges = true;
      })) {
    return true;
  }
  // The same for ITF, whose reader asks five modules before the start and
  // eight after the end: a module at a label's edge.
  if (read_narrow_quiet(linear & ITF, [](OnedRecognitionOptions& o) { o.itf_label_edges = true; })) {
    return true;
  }
  // The same for Code 93, whose reader asks half the start's width (four
  // and a half modules) before it: a module at a label's edge.
  if (read_narrow_quiet(linear & CODE_93,
                        [](OnedRecognitionOptions& o) { o.code93_label_edges = true; })) {
    return true;
  }

  if (detection.barcode_type == Detection::ONE_D && linear != 0 &&
      ReadFineLinear(context, recognizer, luminance, detection, options, linear, budget, tally,
                     barcodes)) {
    LogEvent(context, "rescued_by", "fine_linear");
    return true;
  }

  if (detection.barcode_type == Detection::ONE_D && linear != 0 &&
      ReadLinearAtMidwayThreshold(context, recognizer, ladder_crops, options, linear, budget,
                                  tally, barcodes)) {
    LogEvent(context, "rescued_by", "midway_threshold");
    return true;
  }

  if (detection.barcode_type == Detection::ONE_D && linear != 0 &&
      ReadLinearSharpened(context, recognizer, ladder_crops, options, linear, budget, tally,
                          barcodes)) {
    LogEvent(context, "rescued_by", "sharpened_rows");
    return true;
  }

  // A linear symbol the detector took for a two-dimensional one (a short
  // code with tall bars, or one among other print) never reached the linear
  // readers: its crops are read as a linear detection's would be, a text
  // counting when two of them read it alike, as above.
  const int misclassed_linear = requested & kOnedFormats & ~ladder;
  if (detection.barcode_type == Detection::TWO_D && misclassed_linear != 0 &&
      ReadLinearAtMargins(context, recognizer, ladder_crops, kMisclassedLinearMargins,
                          options, misclassed_linear, budget, tally, barcodes)) {
    LogEvent(context, "rescued_by", "linear_readers");
    return true;
  }

  // A QR Code seen so steeply that the detector took it for a linear
  // symbol: its box is a band along the symbol's long diagonal, and every
  // crop cut along the band leaves finders out. Any square symbol reaches
  // no farther across the band than the band is long, so an upright square
  // around the band's middle, as wide as the band is long and a margin more,
  // holds it whole. It is copied unturned and at the image's scale: a steep
  // view leaves the far finder's rings a pixel or two wide, which any
  // resampling would blur away.
  if (detection.barcode_type == Detection::ONE_D && (requested & QR_CODE) != 0 &&
      !budget.closed() && UprightSquareCrop(luminance, detection, kSquareMargin, &crop) &&
      ReadCropWithin(budget, context, recognizer, crop, options, QR_CODE, barcodes)) {
    LogEvent(context, "rescued_by", "square_around");
    return true;
  }

  // A PDF417 symbol whose narrow elements are barely resolved (modules of
  // a pixel and a half, or blurred) reads on none of the ladder's crops,
  // turned and scaled, nor on the transposed one: each resampling blurs
  // them together. The upright square around the detection, copied at the
  // image's scale, keeps them; the reader finds the start and stop patterns
  // at a turn itself. Tall symbols of few columns are often taken for linear
  // ones, so detections of either class get it. A low-contrast print on a
  // dark, busy ground is found badly by the detector, and its patterns'
  // strokes break off or run on into the ground: the square reads them
  // mended too.
  RecognitionOptions mended = options;
  mended.pdf417_mend_strokes = true;
  if ((requested & PDF417) != 0 &&
      !budget.closed() && UprightSquareCrop(luminance, detection, kSquareMargin, &crop) &&
      ReadCropWithin(budget, context, recognizer, crop, mended, PDF417, barcodes)) {
    LogEvent(context, "rescued_by", "square_around_pdf417");
    return true;
  }

  // Last, one of the ladder's crops again with the detection's corners
  // moved a little, on a detection that fills much of the image.
  const float image_area =
      static_cast<float>(luminance.width) * static_cast<float>(luminance.height);
  if (detection.Area() >= kMinMovedBoxShare * image_area &&
      ReadMovedBoxes(context, recognizer, luminance, detection, options, ladder, budget, tally,
                     barcodes)) {
    LogEvent(context, "rescued_by", "moved_box");
    return true;
  }
  return false;
}

bool MappedDetection(const Detection& detection, const PerspectiveTransform& transform,
                     Detection* mapped) {
  std::vector<float> corners;
  corners.reserve(2 * detection.keypoints.size());
  for (const Point& k : detection.keypoints) {
    corners.push_back(k.x);
    corners.push_back(k.y);
  }
  if (!transform.TransformPoints(&corners)) return false;
  *mapped = detection;
  for (size_t i = 0; i < mapped->keypoints.size(); ++i) {
    mapped->keypoints[i] = Point{corners[2 * i], corners[2 * i + 1]};
  }
  mapped->UpdateBoundingBox();
  return true;
}

bool RecognizeAtNearbyBoxes(const Context& context, const BarcodeRecognizer& recognizer,
                            const Luminance& luminance, const Detection& detection,
                            const RecognitionOptions& options, DetectionCrops& crops,
                            std::vector<Barcode>* barcodes) {
  const int formats = options.RequestedFormats() & kSelfCheckingFormats;
  if (detection.barcode_type != Detection::TWO_D || formats == 0) return false;
  for (const float margin : kNearbyMargins) {
    for (const TransformType type : {PERSPECTIVE, AFFINE}) {
      DetectionCrops::Crop* crop = crops.Get(type, margin);
      if (crop != nullptr && ReadCrop(context, recognizer, crop->output, options, formats, barcodes,
                                      &crop->binarized)) {
        LogEvent(context, "rescued_by", "nearby_box");
        return true;
      }
    }
  }
  for (const BoxMove& move : kNearbyBoxMoves) {
    // DetectionCrops keeps a reference to the box it crops.
    const Detection moved = MovedBox(detection, move);
    DetectionCrops moved_crops(luminance, moved, options);
    DetectionCrops::Crop* crop = moved_crops.Get(PERSPECTIVE, kLadderMargin);
    if (crop != nullptr &&
        ReadCrop(context, recognizer, crop->output, options, formats, barcodes, &crop->binarized)) {
      LogEvent(context, "rescued_by", "nearby_box");
      return true;
    }
    // A blurred Data Matrix symbol of two pixels or so a module, read from
    // its levels, keeps its modules by as fine a hair. (The Aztec and QR
    // Code level reads place their grids around the box themselves.)
    if (ReadModuleLevels(context, recognizer, moved_crops, options, formats & DATA_MATRIX,
                         barcodes)) {
      LogEvent(context, "rescued_by", "nearby_box");
      return true;
    }
  }
  return false;
}

bool RecognizeWholeImage(const Context& context, const BarcodeRecognizer& recognizer,
                         const Luminance& luminance, const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes) {
  const int formats = options.RequestedFormats() & kSelfCheckingFormats;
  if (formats == 0 || std::max(luminance.width, luminance.height) > kMaxWholeImageSide) {
    return false;
  }
  ScopedLatencyLogger scope("RecognizeWholeImage", context);
  CropBarcodeOutput crop;
  if (!MagnifiedWholeImage(luminance, &crop)) return false;
  if (!ReadInLightBorder(context, recognizer, crop, options, formats, barcodes)) return false;
  LogEvent(context, "rescued_by", "whole_image");
  return true;
}

bool WholeImageAtMidwayThreshold(const Luminance& luminance, CropBarcodeOutput* image) {
  if (std::max(luminance.width, luminance.height) > kMaxWholeImageSide) return false;
  if (!MagnifiedWholeImage(luminance, image, /*interpolate=*/true)) return false;
  // The symbol's levels, from the middle half of the image in each
  // direction, where a symbol cut out or rendered on its own lies.
  std::array<int, internal::kRowBuckets> histogram{};
  for (int y = image->height / 4; y < image->height - image->height / 4; ++y) {
    const uint8_t* row = image->pixels.data() + static_cast<size_t>(y) * image->width;
    for (int x = image->width / 4; x < image->width - image->width / 4; ++x) {
      ++histogram[row[x] >> 3];
    }
  }
  const int threshold = internal::ThresholdBetweenPeaks(histogram, RowThreshold::kMidway);
  if (threshold < 0) return false;
  for (uint8_t& pixel : image->pixels) pixel = pixel < threshold ? 0 : 255;
  return true;
}

bool RecognizeWholeImageAtMidwayThreshold(const Context& context,
                                          const BarcodeRecognizer& recognizer,
                                          const CropBarcodeOutput& thresholded,
                                          const RecognitionOptions& options,
                                          std::vector<Barcode>* barcodes) {
  const int formats = options.RequestedFormats() & kSelfCheckingFormats;
  if (formats == 0) return false;
  ScopedLatencyLogger scope("RecognizeWholeImageAtMidwayThreshold", context);
  // A symbol cut out on its own: one read of it, so it can afford the
  // search for an Aztec bullseye a blot breaks.
  RecognitionOptions local = options;
  local.aztec_broken_bullseyes = true;
  if (!ReadInLightBorder(context, recognizer, thresholded, local, formats, barcodes)) {
    return false;
  }
  LogEvent(context, "rescued_by", "whole_image_midway");
  return true;
}

}  // namespace pelindor::deep_learning
