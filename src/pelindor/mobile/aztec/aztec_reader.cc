#include "pelindor/mobile/aztec/aztec_reader.h"

#include <string>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/aztec/decoder/decoder.h"
#include "pelindor/mobile/aztec/decoder/matrix_decoder.h"
#include "pelindor/mobile/aztec/detector/detector.h"
#include "pelindor/mobile/aztec/levels_reader.h"
#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor {

namespace {

// Decodes every symbol of `results`; true when one was added.
bool DecodeResults(const std::vector<aztec::DetectorResult>& results,
                   const RecognitionOptions& options, Candidates* candidates) {
  bool added = false;
  for (const aztec::DetectorResult& result : results) {
    Candidate candidate;
    candidate.format = AZTEC;
    const aztec::AztecStructure& structure = result.structure;
    if (structure.data_layers() != 0 || structure.data_blocks() != 0) {
      if (!aztec::Decoder::Decode(structure, result.bits,
                                  options.encodings_converter, &candidate)) {
        continue;
      }
    } else {
      if (!aztec::MatrixDecoder(structure, result.bits).ValidateBullseye()) {
        continue;
      }
      candidate.raw_bytes = std::string(1, static_cast<char>(result.rune));
      candidate.text = legacy::Encodings::ConvertToUTF8(
          candidate.raw_bytes, options.encodings_converter);
    }
    candidate.points = result.corners;
    candidates->Merge(candidate);
    added = true;
  }
  return added;
}

}  // namespace

void AztecReader::Decode(const BwImage& image,
                         const RecognitionOptions& options,
                         Candidates* candidates) {
  CHECK(candidates != nullptr);
  // The reader's own grid first; the other fits only when it found a
  // bullseye and read nothing from it. The bullseyes are located once for
  // all fits: on a busy image (slanted stripes) there are tens of
  // thousands.
  std::vector<aztec::DetectorResult> located;
  aztec::Detector::Locate(image, &located);
  // Only where no bullseye was found: a scratch or a blot over it breaks
  // every row and diagonal through its centre.
  if (located.empty() && options.aztec_broken_bullseyes) {
    aztec::Detector::LocateBroken(image, &located);
  }
  for (const aztec::GridFit fit : {aztec::GridFit::kAxesFromPixelCorners,
                                   aztec::GridFit::kAxesFromPixelCentres,
                                   aztec::GridFit::kBullseyeOnly,
                                   aztec::GridFit::kReferenceGrid,
                                   aztec::GridFit::kReferenceGridInPerspective}) {
    std::vector<aztec::DetectorResult> results;
    aztec::Detector::Sample(image, located, fit, &results);
    if (results.empty()) return;
    if (DecodeResults(results, options, candidates)) return;
    // The perspective placement reuses the reference points the bilinear
    // one followed, the costlier part of both.
    if (fit == aztec::GridFit::kReferenceGrid) located = std::move(results);
  }
}

void AztecReader::DecodeFromLevels(const Luminance& luminance, const RecognitionOptions& options,
                                   const std::array<float, 8>& box_corners,
                                   Candidates* candidates) {
  CHECK(candidates != nullptr);
  Candidate candidate;
  if (aztec::ReadFromLevels(luminance, box_corners, options.encodings_converter, &candidate)) {
    candidates->Merge(candidate);
  }
}

}  // namespace pelindor
