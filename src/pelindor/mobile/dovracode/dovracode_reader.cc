/*
 * Finds finder patterns in the image and tries them three at a time until a group yields a
 * decodable symbol. Each group is put in order, sampled by the detector and passed to the decoder.
 * Dark and light patterns are searched separately, and each polarity adds at most one candidate.
 */
#include "pelindor/mobile/dovracode/dovracode_reader.h"

#include <vector>

#include "absl/types/span.h"
#include "base/logging.h"
#include "pelindor/mobile/dovracode/decoder/decoder.h"
#include "pelindor/mobile/dovracode/detector/detector.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern_detector.h"

namespace pelindor {
namespace {

using qrcode::FinderPattern;

void DecodeInternal(const BwImage& image, bool dark_on_light,
                    absl::Span<const FinderPattern> patterns,
                    Candidates* candidates) {
  const size_t n = patterns.size();
  // With i < j < k no group is tried twice. Four patterns give four groups, so a symbol can still
  // be read with one finder missing.
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      for (size_t k = j + 1; k < n; ++k) {
        qrcode::FinderPatterns triple = qrcode::OrderFinderPatterns(
            patterns[i], patterns[j], patterns[k], dark_on_light);
        dovracode::DetectorResult result;
        if (!dovracode::Detector::Detect(image, &triple, &result)) continue;
        Candidate candidate;
        dovracode::Decoder::Decode(&result.metadata, &result.payload,
                                   &candidate);
        // The decoder writes text just on success, so empty text means this group failed and the
        // next is tried.
        if (candidate.text.empty()) continue;
        // The decoder does not set points; they come from the detector.
        candidate.points = result.points;
        candidates->Merge(candidate);
        return;
      }
    }
  }
}

}  // namespace

void DOVRACodeReader::Decode(const BwImage& image, Candidates* candidates) {
  CHECK(candidates != nullptr);
  std::vector<FinderPattern> normal;
  std::vector<FinderPattern> inverted;
  qrcode::FinderPatternDetector::Detect(image, &normal, &inverted);
  // A group needs three patterns of the same polarity.
  if (normal.size() > 2) DecodeInternal(image, true, normal, candidates);
  if (inverted.size() > 2) DecodeInternal(image, false, inverted, candidates);
  candidates->RemoveDuplicateInvalidCodes();
}

}  // namespace pelindor
