#include "pelindor/deep_learning/mobile/strip_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "pelindor/deep_learning/mobile/rescue_crops.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor::deep_learning {
namespace {

// A strip is at most this thick and at least this many times as long, and
// no longer than the longest crop made.
constexpr int kMaxThickness = 24;
constexpr int kMinElongation = 4;
constexpr int kMaxLength = 4096;
// Its lines are repeated to at least this height, and a short strip is
// magnified along its length to at least this many pixels (at most 4
// times): the readers need a few pixels per module and the binarizers a
// few blocks of height.
constexpr int kMinHeight = 48;
constexpr int kMinLength = 300;
constexpr int kMaxLengthMagnification = 4;
// Share of the strip's pixels darker than the border's light level.
constexpr size_t kLightPercentile = 95;
constexpr int kBorder = 16;

uint8_t LightLevel(const Luminance& luminance) {
  std::array<size_t, 256> histogram{};
  for (int y = 0; y < luminance.height; ++y) {
    const uint8_t* row = luminance.data + static_cast<ptrdiff_t>(y) * luminance.row_stride;
    for (int x = 0; x < luminance.width; ++x) ++histogram[row[x]];
  }
  const size_t target =
      static_cast<size_t>(luminance.width) * luminance.height * kLightPercentile / 100;
  size_t seen = 0;
  for (int level = 0; level < 256; ++level) {
    seen += histogram[level];
    if (seen > target) return static_cast<uint8_t>(level);
  }
  return 255;
}

}  // namespace

bool StripCrop(const Luminance& luminance, CropBarcodeOutput* crop) {
  const bool tall = luminance.height > luminance.width;
  const int length = tall ? luminance.height : luminance.width;
  const int thickness = tall ? luminance.width : luminance.height;
  if (luminance.data == nullptr || thickness < 1 || thickness > kMaxThickness ||
      length < kMinElongation * thickness || length > kMaxLength) {
    return false;
  }
  const int across = (kMinHeight + thickness - 1) / thickness;
  const int along = std::clamp((kMinLength + length - 1) / length, 1, kMaxLengthMagnification);
  crop->width = length * along + 2 * kBorder;
  crop->height = thickness * across + 2 * kBorder;
  crop->pixels.assign(static_cast<size_t>(crop->width) * crop->height, LightLevel(luminance));
  // Each source pixel becomes a block of along x across crop pixels; a
  // tall strip is transposed.
  for (int v = 0; v < thickness * across; ++v) {
    for (int u = 0; u < length * along; ++u) {
      const int i = u / along;
      const int j = v / across;
      const int x = tall ? j : i;
      const int y = tall ? i : j;
      crop->pixels[static_cast<size_t>(v + kBorder) * crop->width + u + kBorder] =
          luminance.data[static_cast<ptrdiff_t>(y) * luminance.row_stride + x];
    }
  }
  // Crop pixel (u, v) has its centre on the source point
  // ((u - border + 0.5) / along - 0.5, (v - border + 0.5) / across - 0.5)
  // along and across the strip.
  const float a = 1.0f / static_cast<float>(along);
  const float c = 1.0f / static_cast<float>(across);
  const float a0 = (0.5f - kBorder) * a - 0.5f;
  const float c0 = (0.5f - kBorder) * c - 0.5f;
  if (tall) {
    crop->crop_to_image.Initialize(0, c, c0, a, 0, a0, 0, 0, 1);
  } else {
    crop->crop_to_image.Initialize(a, 0, a0, 0, c, c0, 0, 0, 1);
  }
  const float left = kBorder;
  const float top = kBorder;
  const float right = static_cast<float>(kBorder + length * along);
  const float bottom = static_cast<float>(kBorder + thickness * across);
  crop->quad = {left, top, right, top, right, bottom, left, bottom};
  return true;
}

bool RecognizeStripImage(const Context& context, const BarcodeRecognizer& recognizer,
                         const Luminance& luminance, const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes) {
  const int requested = options.RequestedFormats();
  const int formats = requested & kOnedFormats;
  if (formats == 0) return false;
  CropBarcodeOutput crop;
  if (!StripCrop(luminance, &crop)) return false;
  ScopedLatencyLogger scope("RecognizeStripImage", context);
  // A strip cut out along a label often ends close after an EAN or UPC end
  // guard.
  RecognitionOptions local = options;
  local.oned_recognition_options.upc_ean_narrow_quiet_zones = true;
  const bool appended = ReadCrop(context, recognizer, crop, local, formats, barcodes);
  if (appended) LogEvent(context, "rescued_by", "strip_image");
  return appended;
}

}  // namespace pelindor::deep_learning
