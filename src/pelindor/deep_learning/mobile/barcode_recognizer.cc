#include "pelindor/deep_learning/mobile/barcode_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "absl/types/span.h"
#include "base/logging.h"
#include "lumora_vision/image/gray_buffer.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/barcode_from_candidate.h"
#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/mobile/pdf417/detector/detector.h"
#include "pelindor/mobile/reader_chain.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor::deep_learning {
namespace {

// Rescaled copies larger than this many pixels are not made.
constexpr int64_t kMaxScaledPixels = int64_t{1} << 26;

// Appends the barcodes of `candidates`, in their order.
void AppendBarcodes(const Candidates& candidates, std::vector<Barcode>* barcodes) {
  for (const Candidate& candidate : candidates.candidates) {
    barcodes->push_back(BarcodeFromCandidate(candidate));
  }
}

bool HasFormat(const Candidates& candidates, BarcodeFormat format) {
  for (const Candidate& candidate : candidates.candidates) {
    if (candidate.format == format) return true;
  }
  return false;
}

bool ReadOnlyTwoDimensional(const Candidates& candidates) {
  return !candidates.candidates.empty() &&
         std::none_of(candidates.candidates.begin(), candidates.candidates.end(),
                      [](const Candidate& candidate) { return IsOnedFormat(candidate.format); });
}

bool ReadBars(const Candidates& candidates) {
  return std::any_of(candidates.candidates.begin(), candidates.candidates.end(),
                     [](const Candidate& candidate) { return IsOnedFormat(candidate.format); });
}

// Runs `read` on the transposed view into a fresh container and merges its
// results, in image coordinates, into `candidates`.
template <typename Read>
void ReadTransposed(BwImage& image, Candidates& candidates, Read&& read) {
  Candidates transposed;
  WithTransposedView(image, [&] { read(&transposed); });
  SwapCoordinates(&transposed);
  candidates.Merge(transposed);
}

// The reader chain over one binary image: each reader of the formats of
// `mask` (a mask as the options hold it) runs only while the chain has
// added nothing since it started.
void RecognizeInternal(const Context& context, BwImage& image, const Luminance& luminance,
                       const RecognitionOptions& options, int mask, Candidates& candidates,
                       std::array<float, 8>* corners) {
  const size_t entry_size = candidates.candidates.size();
  const auto open = [&] { return candidates.candidates.size() <= entry_size; };
  if (Requests(mask, QR_CODE)) {
    ScopedLatencyLogger scope("QrcodeReader_Decode", context);
    ReadQrCode(context, image, options, corners, &candidates);
  }
  if (open() && Requests(mask, kOnedFormats)) {
    ScopedLatencyLogger scope("OnedReader_Decode", context);
    ReadOned(image, options, &candidates, &luminance);
    ReadTransposed(image, candidates,
                   [&](Candidates* transposed) { ReadOned(image, options, transposed); });
  }
  if (open() && Requests(mask, DATA_MATRIX)) {
    ScopedLatencyLogger scope("DataMatrixReader_Decode", context);
    ReadDataMatrix(image, options, &candidates);
  }
  if (open() && Requests(mask, PDF417)) {
    ScopedLatencyLogger scope("Pdf417Reader_Decode", context);
    ReadPdf417(image, luminance, /*recognizer_flags=*/true, options, &candidates);
    if (!HasFormat(candidates, PDF417) && luminance.width <= luminance.height) {
      ReadTransposed(image, candidates, [&](Candidates* transposed) {
        ReadPdf417(image, luminance, /*recognizer_flags=*/true, options, transposed);
      });
    }
  }
  if (open() && Requests(mask, AZTEC)) {
    ScopedLatencyLogger scope("AztecReader_Decode", context);
    ReadAztec(image, options, &candidates);
  }
  if (open() && (mask & DOVRA_CODE) != 0) {
    ScopedLatencyLogger scope("DOVRACodeReader_Decode", context);
    ReadDovraCode(image, &candidates);
  }
}

using Binarizer = CropBinarizations::Binarizer;
using RotatedRows = CropBinarizations::RotatedRows;

bool Binarize(const Luminance& luminance, Binarizer binarizer, BwImage* image) {
  return binarizer == Binarizer::kLocalBlock ? LocalBlockBinarizer::Binarize(luminance, image)
                                             : OnedBinarizer::Binarize(luminance, image);
}

void BuildRows(RotatedRows rotated, BwImage* image) {
  image->BuildRleImage();
  if (rotated != RotatedRows::kNone) {
    image->BuildRotatedRleImageWhenSelected(rotated == RotatedRows::kAll);
  }
}

// Where one read's binary images come from: the crop's kept images when
// given, else one image of the pool for every pass in turn, each pass
// reusing the memory of the one before.
class ImageSource {
 public:
  ImageSource(BwImagePool& pool, CropBinarizations* binarized)
      : pool_(pool), binarized_(binarized) {}

  // `luminance` binarized with its rows built; null when the binarizer
  // refuses it.
  BwImage* Binarized(const Luminance& luminance, Binarizer binarizer, RotatedRows rotated) {
    if (binarized_ != nullptr) return binarized_->Get(luminance, binarizer, rotated, pool_);
    if (!lease_.has_value()) lease_.emplace(pool_.Acquire());
    BwImage& image = **lease_;
    if (!Binarize(luminance, binarizer, &image)) return nullptr;
    BuildRows(rotated, &image);
    return &image;
  }

  BwImagePool& pool() { return pool_; }

 private:
  BwImagePool& pool_;
  CropBinarizations* binarized_;
  std::optional<BwImagePool::Lease> lease_;
};

// The size of the crop at `scale`, or nothing when it is not worth reading
// (shorter side not above `threshold`) or too large to make.
bool ScaledSize(const Luminance& luminance, float scale, uint32_t threshold, int* width,
                int* height) {
  const double w = std::trunc(static_cast<double>(static_cast<float>(luminance.width) * scale));
  const double h = std::trunc(static_cast<double>(static_cast<float>(luminance.height) * scale));
  if (!(std::min(w, h) > static_cast<double>(threshold))) return false;
  if (w * h > static_cast<double>(kMaxScaledPixels)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// Below this mean width of its bars and spaces, in pixels (a module of
// about 1.7 px), a linear read rests on edges that whole pixels place half a
// module or more off: a neighbouring character's pattern can pass within
// tolerance on every line of a symbol alike, and so can its check.
constexpr float kFineElementPixels = 3;
// The crop is read again at this scale where a read is fine: interpolated
// pixels place its edges between the crop's pixels.
constexpr float kFineRereadScale = 2;

// Where a linear read of `candidates` is fine, reads the crop again,
// magnified, for its formats, and drops a fine read over which the
// magnified crop reads another text on more lines than the read's own: the
// read is in doubt, and further attempts (a finer crop) may read the
// symbol. Where the magnified crop reads the read's own text on more lines,
// or nothing over it, the read stays as it was: a magnified read can slip
// as well, most of all in a format without a check character.
void RereadFineLinearReads(const Context& context, const Luminance& luminance,
                           const RecognitionOptions& options, BwImagePool& pool,
                           Candidates& candidates) {
  int formats = 0;
  for (const Candidate& candidate : candidates.candidates) {
    if (IsOnedFormat(candidate.format) && candidate.element_pixels > 0 &&
        candidate.element_pixels < kFineElementPixels) {
      formats |= candidate.format;
    }
  }
  if (formats == 0) return;
  ScopedLatencyLogger scope("BarcodeRecognizer_RereadFineLinearReads", context);
  int width = 0;
  int height = 0;
  if (!ScaledSize(luminance, kFineRereadScale, 0, &width, &height)) return;
  lumora_vision::image::GrayBuffer source(const_cast<uint8_t*>(luminance.data), luminance.width,
                                          luminance.height, luminance.row_stride);
  lumora_vision::image::GrayBuffer scaled(width, height);
  if (!source.Resize(&scaled)) return;
  const std::unique_ptr<uint8_t[]> pixels = scaled.ReleasePixels();
  const Luminance magnified(pixels.get(), width, height);
  RecognitionOptions local = options;
  local.barcode_formats = formats;
  Candidates reread;
  ImageSource images(pool, nullptr);
  for (const Binarizer binarizer : {Binarizer::kLocalBlock, Binarizer::kLine}) {
    if (BwImage* image = images.Binarized(magnified, binarizer, RotatedRows::kNone)) {
      RecognizeInternal(context, *image, magnified, local, formats, reread, nullptr);
    }
  }
  for (Candidate& candidate : reread.candidates) {
    for (Point& point : candidate.points) point.Rescale(1 / kFineRereadScale);
  }
  std::vector<Candidate> kept;
  for (Candidate& read : candidates.candidates) {
    int same = 0;
    int other = 0;
    if (read.element_pixels > 0 && read.element_pixels < kFineElementPixels) {
      for (const Candidate& candidate : reread.candidates) {
        if (ReadsAnotherTextAcross(candidate, read)) {
          other = std::max(other, candidate.votes);
        } else if (candidate.format == read.format && candidate.text == read.text) {
          same = candidate.votes;
        }
      }
    }
    if (other <= same) kept.push_back(std::move(read));
  }
  candidates.candidates = std::move(kept);
}

// One scale: both binarizer passes, reconciliation and conversion.
void RecognizeScale(const Context& context, const Luminance& luminance,
                    const RecognitionOptions& options, ImageSource& images,
                    std::vector<Barcode>& barcodes, std::array<float, 8>* corners) {
  CHECK(luminance.data != nullptr);
  const int mask = options.barcode_formats;
  Candidates candidates;
  {
    ScopedLatencyLogger scope("LocalBlockBinarizer_BinarizeAndDecode", context);
    const RotatedRows rotated = mask == 0 ? RotatedRows::kAll
                                : (mask & kOnedAndPdf417Formats) == 0 ? RotatedRows::kNone
                                : (mask & PDF417) != 0               ? RotatedRows::kAll
                                                                     : RotatedRows::kEveryFourth;
    if (BwImage* image = images.Binarized(luminance, Binarizer::kLocalBlock, rotated)) {
      RecognizeInternal(context, *image, luminance, options, mask, candidates, corners);
      if (!candidates.candidates.empty()) {
        LogEvent(context, "decoded_by_binarizer", "local_block");
      }
      LogImage(context, "binarizer_local_block", static_cast<int>(candidates.candidates.size()),
               *image);
    }
  }
  // The crop was cut around one symbol. Once the first pass has read it,
  // the line pass reads it again only to merge it with the first read, and
  // its other readers look for a second symbol the crop was not cut for. So
  // a two-dimensional symbol read (dropped as the one already read when
  // read again) ends the crop's work; bars read get the line pass with the
  // bar readers alone, whose scan lines add their votes and ends to the
  // same result.
  const int line_mask = ReadBars(candidates) ? (mask == 0 ? kOnedFormats : mask & kOnedFormats)
                                             : mask;
  if (!ReadOnlyTwoDimensional(candidates) && !options.only_local_block_binarizer) {
    ScopedLatencyLogger scope("OnedBinarizer_BinarizeAndDecode", context);
    const RotatedRows rotated = mask == 0 || (mask & kOnedAndPdf417Formats) != 0
                                    ? RotatedRows::kEveryFourth
                                    : RotatedRows::kNone;
    if (BwImage* image = images.Binarized(luminance, Binarizer::kLine, rotated)) {
      const size_t before = candidates.candidates.size();
      RecognizeInternal(context, *image, luminance, options, line_mask, candidates, corners);
      if (candidates.candidates.size() > before) {
        LogEvent(context, "decoded_by_binarizer", "one_d");
      }
      LogImage(context, "binarizer_oned", static_cast<int>(candidates.candidates.size()),
               *image);
    }
  }
  RereadFineLinearReads(context, luminance, options, images.pool(), candidates);
  candidates.RemoveConflictingOnedReads();
  candidates.Dedup();
  candidates.Sort(luminance.width, luminance.height);
  barcodes.reserve(barcodes.size() + candidates.candidates.size());
  AppendBarcodes(candidates, &barcodes);
}

void CopyBarcodes(absl::Span<const Barcode> barcodes, std::vector<Barcode>& out,
                  float rescale_factor) {
  CHECK(rescale_factor > 0.0f);
  for (const Barcode& barcode : barcodes) {
    out.push_back(barcode);
    for (Point& corner : out.back().corner_point) corner.Rescale(rescale_factor);
  }
}

// The Data Matrix further attempts: `read` fills `candidates` from the
// binarized crop, under the local-block binarizer and then, when that found
// nothing, the line binarizer; what it found is appended as Recognize does.
template <typename Read>
void ReadDataMatrixUnderBothBinarizers(BwImagePool& images, const Luminance& luminance,
                                       CropBinarizations* binarized, Read read,
                                       std::vector<Barcode>* barcodes) {
  Candidates candidates;
  ImageSource source(images, binarized);
  for (const Binarizer binarizer : {Binarizer::kLocalBlock, Binarizer::kLine}) {
    if (!candidates.candidates.empty()) break;
    const BwImage* image = source.Binarized(luminance, binarizer, RotatedRows::kNone);
    if (image == nullptr) continue;
    read(*image, &candidates);
  }
  AppendBarcodes(candidates, barcodes);
}

}  // namespace

BwImage* CropBinarizations::Get(const Luminance& crop, Binarizer binarizer,
                                RotatedRows rotated, BwImagePool& pool) {
  auto made = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.binarizer == binarizer &&
           (entry.rotated == rotated || rotated == RotatedRows::kNone);
  });
  if (made == entries_.end()) {
    made = entries_.insert(entries_.end(), Entry{binarizer, rotated, false, pool.Acquire()});
    made->ok = Binarize(crop, binarizer, &*made->image);
    if (made->ok) BuildRows(rotated, &*made->image);
  }
  return made->ok ? &*made->image : nullptr;
}

int BarcodeRecognizer::GetMinimumDimension() {
  return std::max(LocalBlockBinarizer::GetMinimumDimension(), OnedBinarizer::GetMinimumWidth());
}

void BarcodeRecognizer::Recognize(const Context& context, const Luminance& luminance,
                                  const RecognitionOptions& options,
                                  std::array<float, 8>* corners, std::vector<Barcode>* barcodes,
                                  CropBinarizations* binarized) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_Recognize", context);
  const MultiScaleDecodingOptions& multi_scale = options.multi_scale_decoding_options;
  std::set<float> scales = {1.0f};
  for (const float scale : multi_scale.extra_scales) {
    if (scale > 0 && std::isfinite(scale)) scales.insert(scale);
  }
  const uint32_t threshold = std::max(static_cast<uint32_t>(GetMinimumDimension()),
                                      multi_scale.minimum_detected_dimension);
  for (const float scale : scales) {
    std::vector<Barcode> results;
    if (scale == 1.0f) {
      ImageSource images(images_, binarized);
      RecognizeScale(context, luminance, options, images, results, corners);
      CopyBarcodes(results, *barcodes, 1.0f);
    } else {
      int width = 0;
      int height = 0;
      if (!ScaledSize(luminance, scale, threshold, &width, &height)) continue;
      lumora_vision::image::GrayBuffer source(const_cast<uint8_t*>(luminance.data),
                                              luminance.width, luminance.height,
                                              luminance.row_stride);
      lumora_vision::image::GrayBuffer scaled(width, height);
      bool resized;
      {
        ScopedLatencyLogger resize_scope("GrayBuffer_Resize", context);
        resized = source.Resize(&scaled);
      }
      if (!resized) continue;
      const std::unique_ptr<uint8_t[]> pixels = scaled.ReleasePixels();
      // The corners follow the crop into the scaled image.
      std::array<float, 8> scaled_corners;
      std::array<float, 8>* corners_at_scale = nullptr;
      if (corners != nullptr) {
        for (size_t i = 0; i < scaled_corners.size(); ++i) scaled_corners[i] = (*corners)[i] * scale;
        corners_at_scale = &scaled_corners;
      }
      ImageSource images(images_, nullptr);
      RecognizeScale(context, Luminance(pixels.get(), width, height), options, images, results,
                     corners_at_scale);
      CopyBarcodes(results, *barcodes, 1.0f / scale);
    }
    if (!results.empty()) {
      LogEvent(context, "decoded_at_scale", scale);
      if (multi_scale.skip_processing_if_barcode_found) break;
    }
  }
}

void BarcodeRecognizer::RecognizeLinearRows(const Context& context, const Luminance& luminance,
                                            const RecognitionOptions& options,
                                            std::vector<Barcode>* barcodes,
                                            RowThreshold threshold,
                                            RowLevelsSpan levels) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_RecognizeLinearRows", context);
  if (options.barcode_formats != 0 && (options.barcode_formats & kOnedFormats) == 0) return;
  const BwImagePool::Lease image = images_.Acquire();
  if (!OnedBinarizer::Binarize(luminance, &*image, threshold, levels)) return;
  image->BuildRleImage();
  Candidates candidates;
  ReadOned(*image, options, &candidates, &luminance);
  candidates.RemoveConflictingOnedReads();
  candidates.Dedup();
  candidates.Sort(luminance.width, luminance.height);
  AppendBarcodes(candidates, barcodes);
}

void BarcodeRecognizer::RecognizeTransposedPdf417(const Context& context,
                                                  const Luminance& luminance,
                                                  const RecognitionOptions& options,
                                                  std::vector<Barcode>* barcodes,
                                                  CropBinarizations* binarized) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_RecognizeTransposedPdf417", context);
  if (!Requests(options.barcode_formats, PDF417)) return;
  // Every column's rows, as the PDF417 reader needs; the ladder's read of
  // the crop made them when it asked for PDF417.
  ImageSource images(images_, binarized);
  BwImage* image = images.Binarized(luminance, Binarizer::kLocalBlock, RotatedRows::kAll);
  if (image == nullptr) return;
  Candidates candidates;
  ReadTransposed(*image, candidates, [&](Candidates* transposed) {
    ReadPdf417(*image, luminance, /*recognizer_flags=*/true, options, transposed);
  });
  candidates.Dedup();
  candidates.Sort(luminance.width, luminance.height);
  AppendBarcodes(candidates, barcodes);
}

bool BarcodeRecognizer::HasTransposedPdf417Patterns(const Luminance& luminance,
                                                    CropBinarizations* binarized) const {
  ImageSource images(images_, binarized);
  BwImage* image = images.Binarized(luminance, Binarizer::kLocalBlock, RotatedRows::kAll);
  if (image == nullptr) return false;
  bool found = false;
  WithTransposedView(*image, [&] {
    const pdf417::PatternStrokes strokes =
        pdf417::Detector::FindStrokes(*image, luminance, /*refine_patterns=*/true);
    found = (!strokes.starts.empty() && !strokes.stops.empty()) ||
            (!strokes.reversed_starts.empty() && !strokes.reversed_stops.empty());
  });
  return found;
}

void BarcodeRecognizer::RecognizeLinearRowsUnderBothBinarizers(
    const Context& context, const Luminance& luminance, const RecognitionOptions& options,
    std::vector<Barcode>* barcodes) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_RecognizeLinearRowsUnderBothBinarizers", context);
  if (options.barcode_formats != 0 && (options.barcode_formats & kOnedFormats) == 0) return;
  Candidates candidates;
  ImageSource source(images_, nullptr);
  for (const Binarizer binarizer : {Binarizer::kLocalBlock, Binarizer::kLine}) {
    if (const BwImage* image = source.Binarized(luminance, binarizer, RotatedRows::kNone)) {
      ReadOned(*image, options, &candidates, &luminance);
    }
  }
  candidates.RemoveConflictingOnedReads();
  candidates.Dedup();
  candidates.Sort(luminance.width, luminance.height);
  AppendBarcodes(candidates, barcodes);
}

void BarcodeRecognizer::RecognizeDataMatrixNearBox(const Context& context,
                                                   const Luminance& luminance,
                                                   const RecognitionOptions& options,
                                                   const std::array<float, 8>& corners,
                                                   std::vector<Barcode>* barcodes,
                                                   CropBinarizations* binarized) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_RecognizeDataMatrixNearBox", context);
  ReadDataMatrixUnderBothBinarizers(
      images_, luminance, binarized,
      [&](const BwImage& image, Candidates* candidates) {
        ReadDataMatrixNearBox(image, options, corners, candidates);
      },
      barcodes);
}

void BarcodeRecognizer::RecognizeDataMatrixFromLevels(const Context& context,
                                                      const Luminance& luminance,
                                                      const RecognitionOptions& options,
                                                      const std::array<float, 8>& corners,
                                                      std::vector<Barcode>* barcodes,
                                                      CropBinarizations* binarized) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_RecognizeDataMatrixFromLevels", context);
  ImageSource source(images_, binarized);
  const BwImage* image = source.Binarized(luminance, Binarizer::kLocalBlock, RotatedRows::kNone);
  if (image == nullptr) return;
  Candidates candidates;
  ReadDataMatrixFromLevels(*image, luminance, options, corners, &candidates);
  AppendBarcodes(candidates, barcodes);
}

void BarcodeRecognizer::RecognizeSquareFromLevels(const Context& context,
                                                  const Luminance& luminance,
                                                  const RecognitionOptions& options,
                                                  const std::array<float, 8>& corners,
                                                  std::vector<Barcode>* barcodes) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_RecognizeSquareFromLevels", context);
  Candidates candidates;
  if (Requests(options.barcode_formats, AZTEC)) {
    ReadAztecFromLevels(luminance, options, corners, &candidates);
  }
  if (candidates.candidates.empty() && Requests(options.barcode_formats, QR_CODE)) {
    ReadQrCodeFromLevels(luminance, options, corners, &candidates);
  }
  AppendBarcodes(candidates, barcodes);
}

void BarcodeRecognizer::RecognizeDataMatrixInDarkRegions(const Context& context,
                                                         const Luminance& luminance,
                                                         const RecognitionOptions& options,
                                                         std::vector<Barcode>* barcodes,
                                                         CropBinarizations* binarized,
                                                         const datamatrix::DarkRegionLimits& limits) const {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  ScopedLatencyLogger scope("BarcodeRecognizer_RecognizeDataMatrixInDarkRegions", context);
  ReadDataMatrixUnderBothBinarizers(
      images_, luminance, binarized,
      [&](const BwImage& image, Candidates* candidates) {
        ReadDataMatrixInDarkRegions(image, options, limits, candidates);
      },
      barcodes);
}

}  // namespace pelindor::deep_learning
