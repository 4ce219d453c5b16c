#include "pelindor/deep_learning/mobile/whole_image_rows.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pelindor/deep_learning/mobile/bar_bands.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor::deep_learning {
namespace {

// Side of the square blocks the transposition copies, so that both the rows
// read and the rows written stay in cache.
constexpr int kTransposeBlock = 64;
// Side of the blocks transposed in registers.
constexpr int kRegisterBlock = 16;
static_assert(kTransposeBlock % kRegisterBlock == 0);

// The 16 x 16 bytes from `from` (rows `from_stride` apart) to `to` (rows
// `to_stride` apart), transposed. Each round interleaves the bytes of
// register k with those of register k + 8: a byte's register index takes
// one bit of its column index per round and its place one bit of its row
// index, so after four rounds register c holds column c.
void Transpose16(const uint8_t* from, ptrdiff_t from_stride, uint8_t* to, ptrdiff_t to_stride) {
  __m128i rows[kRegisterBlock];
  for (int i = 0; i < kRegisterBlock; ++i) {
    rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * from_stride));
  }
  for (int round = 0; round < 4; ++round) {
    __m128i mixed[kRegisterBlock];
    for (int k = 0; k < kRegisterBlock / 2; ++k) {
      mixed[2 * k] = _mm_unpacklo_epi8(rows[k], rows[k + 8]);
      mixed[2 * k + 1] = _mm_unpackhi_epi8(rows[k], rows[k + 8]);
    }
    for (int i = 0; i < kRegisterBlock; ++i) rows[i] = mixed[i];
  }
  for (int i = 0; i < kRegisterBlock; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * to_stride), rows[i]);
  }
}

// The rows, or the columns, of `band` as an image of their own.
Luminance RowBand(const Luminance& luminance, const PixelSpan& band) {
  Luminance rows = luminance;
  rows.data += static_cast<ptrdiff_t>(band.begin) * luminance.row_stride;
  rows.height = band.end - band.begin;
  return rows;
}

Luminance ColumnBand(const Luminance& luminance, const PixelSpan& band) {
  Luminance columns = luminance;
  columns.data += band.begin;
  columns.width = band.end - band.begin;
  return columns;
}

// A linear symbol seen small, in rows that run on over ground brighter or
// darker than its own light and dark (a low-contrast label in a camera
// frame): the line binarizer thresholds a row by the levels of all of it,
// and the ground's put the threshold outside the symbol's. Where a band's
// whole rows read nothing, each stretch where it crosses bars is read on its
// own, over the rows around the lines of blocks it joins (a band may join
// texture above and below the symbol), its rows thresholded by the levels
// of the stretch's middle half
// (where the symbol lies, while a stretch's ends may hold the ground beside
// it), over the stretch widened on each side by this share of its length
// (at least kMinStretchMargin pixels): room for the symbol's quiet zones
// and for a stretch that stops a block short of its ends.
constexpr int kStretchMarginDivisor = 4;
constexpr int kMinStretchMargin = 32;

// A stretch to read on its own: the pixels [begin, end) of the reading
// axis it is read over, and the part of them whose levels set the
// threshold, relative to its begin.
struct StretchWindow {
  PixelSpan span;
  RowLevelsSpan levels;
};

// The window of `stretch` along an axis of `length` pixels; nothing for a
// stretch over the whole axis (a symbol filling the image, or a grating),
// whose rows the band's read has thresholded by their bars already.
std::optional<StretchWindow> WindowOf(const PixelSpan& stretch, int length) {
  if (stretch.begin == 0 && stretch.end == length) return std::nullopt;
  const int stretch_length = stretch.end - stretch.begin;
  const int margin = std::max(kMinStretchMargin, stretch_length / kStretchMarginDivisor);
  const PixelSpan span{std::max(0, stretch.begin - margin), std::min(length, stretch.end + margin)};
  const int middle_begin = stretch.begin + stretch_length / 4;
  const int middle_end = stretch.end - stretch_length / 4;
  return StretchWindow{span, {middle_begin - span.begin, middle_end - span.begin}};
}

// Moves the corners of the barcodes from `first` on by (dx, dy).
void Translate(float dx, float dy, size_t first, std::vector<Barcode>* barcodes) {
  for (size_t i = first; i < barcodes->size(); ++i) {
    for (pelindor::Point& corner : (*barcodes)[i].corner_point) {
      corner.x += dx;
      corner.y += dy;
    }
  }
}

}  // namespace

WholeImageView::WholeImageView(const Luminance& luminance) : view_(luminance) {
  const int64_t pixels = int64_t{luminance.width} * luminance.height;
  if (luminance.data == nullptr || pixels <= kMaxWholeImageReadPixels) return;
  while (pixels > kMaxWholeImageReadPixels * factor_ * factor_) ++factor_;
  const int width = luminance.width / factor_;
  const int height = luminance.height / factor_;
  const int area = factor_ * factor_;
  pixels_.resize(static_cast<size_t>(width) * height);
  std::vector<int> sums(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int dy = 0; dy < factor_; ++dy) {
      const uint8_t* row =
          luminance.data + static_cast<ptrdiff_t>(y * factor_ + dy) * luminance.row_stride;
      for (int x = 0; x < width; ++x) {
        for (int dx = 0; dx < factor_; ++dx) sums[x] += row[x * factor_ + dx];
      }
    }
    uint8_t* out = pixels_.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((sums[x] + area / 2) / area);
  }
  view_ = Luminance(pixels_.data(), width, height);
}

void WholeImageView::ToImage(size_t first, std::vector<Barcode>* barcodes) const {
  if (factor_ == 1) return;
  for (size_t i = first; i < barcodes->size(); ++i) {
    for (pelindor::Point& corner : (*barcodes)[i].corner_point) {
      corner.Rescale(static_cast<float>(factor_));
    }
  }
}

void TransposedCrop(const Luminance& luminance, CropBarcodeOutput* crop) {
  const int width = luminance.width;
  const int height = luminance.height;
  crop->width = height;
  crop->height = width;
  crop->pixels.resize(static_cast<size_t>(width) * height);
  for (int y0 = 0; y0 < height; y0 += kTransposeBlock) {
    const int y1 = std::min(y0 + kTransposeBlock, height);
    for (int x0 = 0; x0 < width; x0 += kTransposeBlock) {
      const int x1 = std::min(x0 + kTransposeBlock, width);
      // Whole 16 x 16 blocks in registers, the rest of the block's rows
      // and columns pixel by pixel.
      const int y16 = y0 + (y1 - y0) / kRegisterBlock * kRegisterBlock;
      const int x16 = x0 + (x1 - x0) / kRegisterBlock * kRegisterBlock;
      for (int y = y0; y < y16; y += kRegisterBlock) {
        for (int x = x0; x < x16; x += kRegisterBlock) {
          Transpose16(luminance.data + static_cast<ptrdiff_t>(y) * luminance.row_stride + x,
                      luminance.row_stride, crop->pixels.data() + static_cast<size_t>(x) * height + y,
                      height);
        }
      }
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = luminance.data + static_cast<ptrdiff_t>(y) * luminance.row_stride;
        for (int x = y < y16 ? x16 : x0; x < x1; ++x) {
          crop->pixels[static_cast<size_t>(x) * height + y] = row[x];
        }
      }
    }
  }
  // Crop pixel (u, v) is image pixel (v, u).
  crop->crop_to_image.Initialize(0, 1, 0, 1, 0, 0, 0, 0, 1);
  const float w = static_cast<float>(crop->width);
  const float h = static_cast<float>(crop->height);
  crop->quad = {0, 0, w, 0, w, h, 0, h};
}

bool RecognizeWholeImageRows(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const RecognitionOptions& options,
                             std::vector<Barcode>* barcodes) {
  const int requested = options.RequestedFormats();
  const int formats = requested & kOnedFormats;
  if (formats == 0 || luminance.data == nullptr || luminance.width < 1 ||
      luminance.height < 1 ||
      int64_t{luminance.width} * luminance.height > kMaxWholeImagePixels) {
    return false;
  }
  ScopedLatencyLogger scope("RecognizeWholeImageRows", context);
  RecognitionOptions local = options;
  local.barcode_formats = formats;
  // A label cut or printed close after its symbol leaves less light after
  // an EAN or UPC end guard than the ladder's reads ask for.
  local.oned_recognition_options.upc_ean_narrow_quiet_zones = true;
  // Nothing vouches for a symbol here: bars repeating every three or four
  // pixels (a fence, a grille, a fabric) read as symbols of one-pixel
  // modules, whose bars and spaces average under two pixels.
  local.oned_recognition_options.min_pixels_per_element = 2;
  // Only the bands of rows that cross bar-like edges are read (FindBarBands),
  // each whole across the image: what the readers find there is in image
  // pixels but for the band's offset.
  const BarBands bands = FindBarBands(luminance, BarcodeRecognizer::GetMinimumDimension());
  const size_t before = barcodes->size();
  for (const PixelBand& band : bands.rows) {
    const Luminance rows = RowBand(luminance, {band.begin, band.end});
    const size_t first = barcodes->size();
    recognizer.RecognizeLinearRowsUnderBothBinarizers(context, rows, local, barcodes);
    Translate(0, static_cast<float>(band.begin), first, barcodes);
  }
  if (barcodes->size() > before) {
    LogEvent(context, "rescued_by", "whole_image_rows");
    return true;
  }
  // Both binarizers threshold along rows: a code standing upright is read
  // along the columns, the rows of the transposed image (a mirrored row
  // reads as a code turned upside down), under the line binarizer, which a
  // blurred code needs.
  for (const PixelBand& band : bands.columns) {
    CropBarcodeOutput columns;
    TransposedCrop(ColumnBand(luminance, {band.begin, band.end}), &columns);
    std::vector<Barcode> read;
    recognizer.RecognizeLinearRows(
        context, Luminance(columns.pixels.data(), columns.width, columns.height), local, &read);
    const size_t first = barcodes->size();
    AppendTransformedBarcodes(columns.crop_to_image, read, barcodes);
    Translate(static_cast<float>(band.begin), 0, first, barcodes);
  }
  if (barcodes->size() > before) {
    LogEvent(context, "rescued_by", "whole_image_columns");
    return true;
  }
  // The bands' stretches, each on its own (see kStretchMarginDivisor).
  for (const PixelBand& band : bands.rows) {
    for (const BarStretch& stretch : band.stretches) {
      const std::optional<StretchWindow> window = WindowOf(stretch.along, luminance.width);
      if (!window.has_value()) continue;
      Luminance rows = RowBand(luminance, stretch.lines);
      rows.data += window->span.begin;
      rows.width = window->span.end - window->span.begin;
      const size_t first = barcodes->size();
      recognizer.RecognizeLinearRows(context, rows, local, barcodes, RowThreshold::kValley,
                                     window->levels);
      Translate(static_cast<float>(window->span.begin), static_cast<float>(stretch.lines.begin),
                first, barcodes);
    }
  }
  if (barcodes->size() > before) {
    LogEvent(context, "rescued_by", "whole_image_row_stretches");
    return true;
  }
  for (const PixelBand& band : bands.columns) {
    for (const BarStretch& stretch : band.stretches) {
      const std::optional<StretchWindow> window = WindowOf(stretch.along, luminance.height);
      if (!window.has_value()) continue;
      Luminance columns = ColumnBand(luminance, stretch.lines);
      columns.data += static_cast<ptrdiff_t>(window->span.begin) * luminance.row_stride;
      columns.height = window->span.end - window->span.begin;
      CropBarcodeOutput transposed;
      TransposedCrop(columns, &transposed);
      std::vector<Barcode> read;
      recognizer.RecognizeLinearRows(
          context, Luminance(transposed.pixels.data(), transposed.width, transposed.height),
          local, &read, RowThreshold::kValley, window->levels);
      const size_t first = barcodes->size();
      AppendTransformedBarcodes(transposed.crop_to_image, read, barcodes);
      Translate(static_cast<float>(stretch.lines.begin), static_cast<float>(window->span.begin),
                first, barcodes);
    }
  }
  if (barcodes->size() > before) {
    LogEvent(context, "rescued_by", "whole_image_column_stretches");
    return true;
  }
  return false;
}

}  // namespace pelindor::deep_learning
