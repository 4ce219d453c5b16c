/*
 * Turns a gray image into a list of barcodes by making two binary images of it, one after the
 * other, with different binarizers. The requested readers run over each binary image, and both
 * passes add to one shared candidate list. Only after the second pass is that list cleared of
 * conflicts, deduplicated, sorted and converted.
 */
#include "pelindor/mobile/pelindor.h"

#include <utility>

#include "base/logging.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/barcode_from_candidate.h"
#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/mobile/reader_chain.h"

namespace pelindor {
namespace {

// Every requested reader over one binary image, whatever the earlier ones
// found; results read on the transposed view are merged after the last one.
void RecognizeInternal(BwImage& image, const Luminance& luminance,
                       const RecognitionOptions& options, Candidates* candidates) {
  CHECK(candidates != nullptr);
  const int mask = options.barcode_formats;
  // Kept apart from the upright results because SwapCoordinates works on the whole set; mixing
  // them would swap upright positions too.
  Candidates transposed;
  if (Requests(mask, kOnedFormats)) {
    ReadOned(image, options, candidates, &luminance);
    WithTransposedView(image, [&] { ReadOned(image, options, &transposed); });
  }
  if (Requests(mask, QR_CODE)) {
    const Context throwaway;
    ReadQrCode(throwaway, image, options, /*corners=*/nullptr, candidates);
  }
  // The bit is tested directly, so a mask of 0 does not run this reader.
  if ((mask & DOVRA_CODE) != 0) ReadDovraCode(image, candidates);
  if (Requests(mask, DATA_MATRIX)) ReadDataMatrix(image, options, candidates);
  if (Requests(mask, AZTEC)) ReadAztec(image, options, candidates);
  if (Requests(mask, PDF417)) {
    ReadPdf417(image, luminance, /*recognizer_flags=*/false, options, candidates);
    WithTransposedView(image, [&] {
      ReadPdf417(image, luminance, /*recognizer_flags=*/false, options, &transposed);
    });
  }
  if (!transposed.candidates.empty()) {
    SwapCoordinates(&transposed);
    candidates->Merge(transposed);
  }
}

// The transposed rows a pass needs: every column when PDF417 may be read,
// every fourth column for the line readers alone, none otherwise.
void BuildTransposedRows(int mask, BwImage& image) {
  // A mask of 0 needs its own branch: the bit tests below would all fail for it and no transposed
  // rows would be built.
  if (mask == 0) {
    image.BuildRotatedRleImage(true);
  } else if ((mask & kOnedAndPdf417Formats) != 0) {
    image.BuildRotatedRleImage((mask & PDF417) != 0);
  }
}

}  // namespace

void Pelindor::Recognize(int width, int height, const uint8_t* data,
                         const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes) {
  Recognize(Luminance(data, width, height), options, barcodes);
}

void Pelindor::Recognize(const Luminance& luminance,
                         const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes) {
  CHECK(barcodes != nullptr);
  CHECK(luminance.data != nullptr);
  const int mask = options.barcode_formats;
  Candidates candidates;
  {
    // The image lives only in this block, so it is gone before the second one is made, while the
    // candidates outlive both.
    BwImage image;
    if (LocalBlockBinarizer::Binarize(luminance, &image)) {
      image.BuildRleImage();
      BuildTransposedRows(mask, image);
      RecognizeInternal(image, luminance, options, &candidates);
    }
  }
  {
    BwImage image;
    // Each pass depends on its own binarizer alone; if one fails, the other's candidates still
    // reach the steps below.
    if (OnedBinarizer::Binarize(luminance, &image)) {
      image.BuildRleImage();
      if (mask == 0 || (mask & kOnedAndPdf417Formats) != 0) {
        image.BuildRotatedRleImage(false);
      }
      RecognizeInternal(image, luminance, options, &candidates);
    }
  }
  candidates.RemoveConflictingOnedReads();
  candidates.Dedup();
  candidates.Sort(luminance.width, luminance.height);
  for (const Candidate& candidate : candidates.candidates) {
    // Results are appended, so entries the caller already had in the vector stay in front.
    barcodes->push_back(BarcodeFromCandidate(candidate));
  }
}

}  // namespace pelindor
