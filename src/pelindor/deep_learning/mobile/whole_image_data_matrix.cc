#include "pelindor/deep_learning/mobile/whole_image_data_matrix.h"

#include <algorithm>
#include <cstdint>

#include "pelindor/deep_learning/mobile/whole_image_rows.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/datamatrix/detector/dark_regions.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor::deep_learning {
namespace {

// Regions read, the largest first. A textured frame has many dark patches
// of a symbol's size; past this many the reads cost more than the few
// symbols still found are worth.
constexpr size_t kMaxRegions = 64;
// A region wider or taller than this share of the image's shorter side is
// background or a symbol large enough for the detector to have found.
constexpr int kMaxSideDivisor = 4;
// But in a small image (a symbol photographed or cut out on its own) the
// detector misses large symbols too, in a dim, noisy or moire-striped view
// where its features fade: where the regions of a small symbol's size read
// nothing, the larger regions of an image of at most this many pixels a
// side are read as well, the largest first, and seen at a slant, their
// quadrilaterals.
constexpr int kMaxSmallImageSide = 400;
constexpr size_t kMaxLargeRegions = 8;

}  // namespace

bool RecognizeWholeImageDataMatrix(const Context& context, const BarcodeRecognizer& recognizer,
                                   const Luminance& luminance, const RecognitionOptions& options,
                                   std::vector<Barcode>* barcodes) {
  const int requested = options.RequestedFormats();
  if ((requested & DATA_MATRIX) == 0 || luminance.data == nullptr ||
      luminance.width < BarcodeRecognizer::GetMinimumDimension() ||
      luminance.height < BarcodeRecognizer::GetMinimumDimension() ||
      int64_t{luminance.width} * luminance.height > kMaxWholeImagePixels) {
    return false;
  }
  ScopedLatencyLogger scope("RecognizeWholeImageDataMatrix", context);
  RecognitionOptions local = options;
  local.barcode_formats = DATA_MATRIX;
  datamatrix::DarkRegionLimits limits;
  limits.max_regions = kMaxRegions;
  limits.max_side = std::min(luminance.width, luminance.height) / kMaxSideDivisor;
  const size_t before = barcodes->size();
  recognizer.RecognizeDataMatrixInDarkRegions(context, luminance, local, barcodes, nullptr,
                                              limits);
  if (barcodes->size() > before) {
    LogEvent(context, "rescued_by", "whole_image_data_matrix");
    return true;
  }
  if (std::max(luminance.width, luminance.height) > kMaxSmallImageSide) return false;
  datamatrix::DarkRegionLimits large;
  large.max_regions = kMaxLargeRegions;
  large.min_extent = limits.max_side;
  large.quadrilaterals = true;
  recognizer.RecognizeDataMatrixInDarkRegions(context, luminance, local, barcodes, nullptr,
                                              large);
  if (barcodes->size() > before) {
    LogEvent(context, "rescued_by", "whole_image_data_matrix_large");
    return true;
  }
  return false;
}

}  // namespace pelindor::deep_learning
