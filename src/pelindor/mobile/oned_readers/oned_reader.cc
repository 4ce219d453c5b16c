#include "pelindor/mobile/oned_readers/oned_reader.h"

#include <algorithm>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/oned_readers/codabar_reader.h"
#include "pelindor/mobile/oned_readers/code128_reader.h"
#include "pelindor/mobile/oned_readers/code39_reader.h"
#include "pelindor/mobile/oned_readers/code93_reader.h"
#include "pelindor/mobile/oned_readers/itf_reader.h"
#include "pelindor/mobile/oned_readers/upc_ean_reader.h"

namespace pelindor {
namespace {

void DecodeRow(const ImageRow& row, const RecognitionOptions& options, Candidates* found) {
  const int mask = options.barcode_formats;
  Candidate candidate;
  if (options.HasBarcodeFormat(EAN_13 | EAN_8 | UPC_A | UPC_E)) {
    UpcEanReader::DecodeRow(row, &candidate);
    // A format of its own family may still be unrequested (UPC-A when only
    // EAN-13 is asked for).
    if (!candidate.text.empty() && candidate.format != 0 &&
        (mask == 0 || (mask & candidate.format) != 0)) {
      found->Merge(candidate);
    }
  }
  using RowReader = void (*)(const ImageRow&, const RecognitionOptions&, Candidate*);
  static constexpr struct {
    BarcodeFormat format;
    RowReader read;
  } kReaders[] = {
      {CODABAR, &CodabarReader::DecodeRow}, {CODE_128, &Code128Reader::DecodeRow},
      {CODE_39, &Code39Reader::DecodeRow},  {CODE_93, &Code93Reader::DecodeRow},
      {ITF, &ItfReader::DecodeRow},
  };
  for (const auto& reader : kReaders) {
    if (!options.HasBarcodeFormat(reader.format)) continue;
    reader.read(row, options, &candidate);
    if (!candidate.text.empty()) found->Merge(candidate);
  }
}

int MinimumVotes(BarcodeFormat format, const OnedRecognitionOptions& options) {
  switch (format) {
    case EAN_13:
    case UPC_A:
      return options.ean13_upca_min_consistent_lines;
    case EAN_8:
      return options.ean8_min_consistent_lines;
    case UPC_E:
      return options.upce_min_consistent_lines;
    case CODE_128:
      return options.code128_min_consistent_lines;
    case CODE_39:
      return options.code39_min_consistent_lines;
    case CODE_93:
      return options.code93_min_consistent_lines;
    case ITF:
      return options.itf_min_consistent_lines;
    case CODABAR:
      return options.codabar_min_consistent_lines;
    default:
      return 1;
  }
}

// The extent of a candidate's scan-line end points.
struct Extent {
  float min_x, max_x, min_y, max_y;
};

Extent ExtentOf(const Candidate& candidate) {
  Extent extent{candidate.points[0].x, candidate.points[0].x, candidate.points[0].y,
                candidate.points[0].y};
  for (const Point& point : candidate.points) {
    extent.min_x = std::min(extent.min_x, point.x);
    extent.max_x = std::max(extent.max_x, point.x);
    extent.min_y = std::min(extent.min_y, point.y);
    extent.max_y = std::max(extent.max_y, point.y);
  }
  return extent;
}

bool SameVoteFamily(BarcodeFormat a, BarcodeFormat b) {
  const int upc_ean_13 = EAN_13 | UPC_A;
  return a == b || ((a & upc_ean_13) != 0 && (b & upc_ean_13) != 0);
}

// A few scan lines that read another text of the same format across the span
// of a symbol that many more lines agree on are a misread of that symbol, not
// a second barcode: a single damaged row can still pass an EAN-13 or UPC-A
// check digit. A separate symbol is read on its own rows and is kept.
bool IsOutvotedMisread(const Candidate& weak, const std::vector<Candidate>& found) {
  constexpr int kOutvoteFactor = 4;
  if (weak.points.empty()) return false;
  const Extent w = ExtentOf(weak);
  for (const Candidate& strong : found) {
    if (&strong == &weak || strong.points.empty() || strong.text == weak.text ||
        !SameVoteFamily(strong.format, weak.format) ||
        weak.votes * kOutvoteFactor > strong.votes) {
      continue;
    }
    const Extent s = ExtentOf(strong);
    const float overlap = std::min(w.max_x, s.max_x) - std::max(w.min_x, s.min_x);
    const float shorter = std::min(w.max_x - w.min_x, s.max_x - s.min_x);
    if (overlap <= 0 || overlap < 0.5f * shorter) continue;
    const float gap = std::max(w.min_y - s.max_y, s.min_y - w.max_y);
    const float reach = std::max(s.max_y - s.min_y, 0.25f * (s.max_x - s.min_x));
    if (gap <= reach) return true;
  }
  return false;
}

}  // namespace

void OnedReader::Decode(const BwImage& image, const RecognitionOptions& options,
                        Candidates* candidates) {
  CHECK(candidates != nullptr);
  const int width = image.width();
  Candidates found;
  ImageRow mirrored;
  for (int index = 0; index < image.height(); ++index) {
    const ImageRow& row = image.GetRleRow(index);
    if (row.index < 0) continue;
    DecodeRow(row, options, &found);
    row.Reverse(&mirrored);
    Candidates mirrored_found;
    DecodeRow(mirrored, options, &mirrored_found);
    for (Candidate& candidate : mirrored_found.candidates) {
      for (Point& point : candidate.points) point.x = static_cast<float>(width) - point.x - 1;
      found.Merge(candidate);
    }
  }
  for (const Candidate& candidate : found.candidates) {
    if (candidate.votes >= MinimumVotes(candidate.format, options.oned_recognition_options) &&
        !IsOutvotedMisread(candidate, found.candidates)) {
      candidates->Merge(candidate);
    }
  }
}

}  // namespace pelindor
