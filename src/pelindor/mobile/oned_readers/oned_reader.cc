#include "pelindor/mobile/oned_readers/oned_reader.h"

#include <algorithm>
#include <cmath>
#include <string>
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

// Every reader's read of one row, in reader order, appended to `reads`.
void DecodeRow(const ImageRow& row, const RecognitionOptions& options,
               std::vector<Candidate>* reads) {
  const int mask = options.barcode_formats;
  Candidate candidate;
  if (options.HasBarcodeFormat(EAN_13 | EAN_8 | UPC_A | UPC_E)) {
    UpcEanReader::DecodeRow(row, &candidate);
    // A format of its own family may still be unrequested (UPC-A when only
    // EAN-13 is asked for).
    if (!candidate.text.empty() && candidate.format != 0 &&
        (mask == 0 || (mask & candidate.format) != 0)) {
      reads->push_back(candidate);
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
    if (!candidate.text.empty()) reads->push_back(candidate);
  }
}

bool SameRuns(const ImageRow& a, const ImageRow& b) {
  return a.rle == b.rle && a.rle_position == b.rle_position;
}

// Whether one of the scan lines of an EAN-13 or UPC-A read (95 modules)
// shows a quiet zone of at least three modules inside the row. The row
// reader only checks the spaces beside the guards that lie within the row,
// so a line that runs from one end of the row to the other, its quiet zones
// both cut off by the crop, has not been checked against either.
bool ShowsQuietZone(const Candidate& candidate, int width) {
  constexpr float kModules = 95;
  constexpr float kQuietModules = 3;
  const std::vector<Point>& points = candidate.points;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const float start = std::min(points[i].x, points[i + 1].x);
    const float end = std::max(points[i].x, points[i + 1].x);
    const float quiet = kQuietModules * (end - start) / kModules;
    if (start >= quiet || static_cast<float>(width) - end >= quiet) return true;
  }
  return false;
}

// The EAN-13 and UPC-A numbers that the rows read forwards and mirrored,
// with their ends in image coordinates.
std::vector<UpcEanReader::GuardedNumber> GuardedNumbers(const BwImage& image) {
  const float width = static_cast<float>(image.width());
  std::vector<UpcEanReader::GuardedNumber> numbers;
  ImageRow mirrored;
  for (int index = 0; index < image.height(); ++index) {
    const ImageRow& row = image.GetRleRow(index);
    if (row.index < 0) continue;
    UpcEanReader::ReadGuardedNumbers(row, &numbers);
    row.Reverse(&mirrored);
    const size_t forwards = numbers.size();
    UpcEanReader::ReadGuardedNumbers(mirrored, &numbers);
    for (size_t i = forwards; i < numbers.size(); ++i) {
      numbers[i].start_x = width - numbers[i].start_x - 1;
      numbers[i].end_x = width - numbers[i].end_x - 1;
    }
  }
  return numbers;
}

// How far, in modules, the ends of another line may lie from a read's and
// still cross the same symbol: slant moves them, and so does a guard found a
// bar off, two modules away.
constexpr float kSameSymbolModules = 3;
// How far across, in lengths of the symbol, another line may lie and still
// cross the same symbol, as for reads that contradict each other: farther
// lies a symbol of its own, stacked above or below.
constexpr float kSameSymbolReach = 0.25f;

// Whether another line across the same symbol as a single-line EAN-13 or
// UPC-A read reads a different number that passes the check digit. One
// damaged line passes it with two slips one time in ten; when a second line
// does so with other digits, either may be the slipped one, even where the
// width and ink spread checks turned the other down.
bool ContradictedByAnotherLine(const Candidate& candidate,
                               const std::vector<UpcEanReader::GuardedNumber>& numbers) {
  const Point& start = candidate.points[0];
  const Point& end = candidate.points[1];
  const float length = std::fabs(end.x - start.x);
  const float tolerance = kSameSymbolModules * length / 95;
  const std::string digits = candidate.format == UPC_A ? "0" + candidate.text : candidate.text;
  for (const UpcEanReader::GuardedNumber& number : numbers) {
    if (std::fabs(number.start_x - start.x) <= tolerance &&
        std::fabs(number.end_x - end.x) <= tolerance &&
        std::fabs(number.y - start.y) <= kSameSymbolReach * length && number.digits != digits) {
      return true;
    }
  }
  return false;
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

}  // namespace

void OnedReader::Decode(const BwImage& image, const RecognitionOptions& options,
                        Candidates* candidates) {
  CHECK(candidates != nullptr);
  const int width = image.width();
  Candidates found;
  ImageRow mirrored;
  // The bars of a linear symbol run across many rows, and the row readers
  // see nothing but the runs and the row's number: a row with the runs of
  // the one read before it gives that row's reads at its own height, which
  // are merged again instead of read again.
  const ImageRow* previous = nullptr;
  std::vector<Candidate> row_reads;
  for (int index = 0; index < image.height(); ++index) {
    const ImageRow& row = image.GetRleRow(index);
    if (row.index < 0) continue;
    if (previous != nullptr && SameRuns(row, *previous)) {
      for (Candidate& candidate : row_reads) {
        for (Point& point : candidate.points) point.y = static_cast<float>(row.index);
        found.Merge(candidate);
      }
      continue;
    }
    previous = &row;
    row_reads.clear();
    DecodeRow(row, options, &row_reads);
    for (const Candidate& candidate : row_reads) found.Merge(candidate);
    row.Reverse(&mirrored);
    std::vector<Candidate> mirrored_reads;
    DecodeRow(mirrored, options, &mirrored_reads);
    Candidates mirrored_found;
    for (const Candidate& candidate : mirrored_reads) mirrored_found.Merge(candidate);
    for (Candidate& candidate : mirrored_found.candidates) {
      for (Point& point : candidate.points) point.x = static_cast<float>(width) - point.x - 1;
      found.Merge(candidate);
      row_reads.push_back(candidate);
    }
  }
  found.RemoveConflictingOnedReads();
  // Gathered only when needed: a read on two or more lines has the lines
  // themselves to agree.
  std::vector<UpcEanReader::GuardedNumber> numbers;
  bool numbers_gathered = false;
  for (const Candidate& candidate : found.candidates) {
    int minimum = MinimumVotes(candidate.format, options.oned_recognition_options);
    // A single line has only the check digit to vouch for it; textures and
    // the bars of other symbologies pass that one time in ten.
    if ((candidate.format == EAN_13 || candidate.format == UPC_A) &&
        !ShowsQuietZone(candidate, width)) {
      minimum = std::max(minimum, 2);
    }
    if (candidate.votes < minimum) continue;
    if ((candidate.format == EAN_13 || candidate.format == UPC_A) && candidate.votes == 1) {
      if (!numbers_gathered) {
        numbers = GuardedNumbers(image);
        numbers_gathered = true;
      }
      if (ContradictedByAnotherLine(candidate, numbers)) continue;
    }
    candidates->Merge(candidate);
  }
}

}  // namespace pelindor
