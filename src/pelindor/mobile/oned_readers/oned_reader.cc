#include "pelindor/mobile/oned_readers/oned_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/oned_readers/bar_end_entry.h"
#include "pelindor/mobile/oned_readers/codabar_reader.h"
#include "pelindor/mobile/oned_readers/code128_reader.h"
#include "pelindor/mobile/oned_readers/code39_reader.h"
#include "pelindor/mobile/oned_readers/code93_reader.h"
#include "pelindor/mobile/oned_readers/itf_reader.h"
#include "pelindor/mobile/oned_readers/upc_ean_ink.h"
#include "pelindor/mobile/oned_readers/upc_ean_reader.h"

namespace pelindor {
namespace {

// The mean width in pixels of the bars and spaces of a row read, from its
// first point to its second; 0 when it has no elements there.
float ElementPixels(const ImageRow& row, const Candidate& read) {
  if (read.points.size() < 2) return 0;
  const float start = std::min(read.points[0].x, read.points[1].x);
  const float end = std::max(read.points[0].x, read.points[1].x);
  const auto run_at = [&row](float x) {
    return std::upper_bound(row.rle_position.begin(), row.rle_position.end(),
                            static_cast<int>(x)) -
           row.rle_position.begin();
  };
  const auto elements = run_at(end) - run_at(start);
  return elements <= 0 ? 0 : (end - start) / static_cast<float>(elements);
}

// Whether the bars and spaces of a row read are at least `min_pixels` wide
// on average.
bool WideEnoughElements(const Candidate& read, float min_pixels) {
  return min_pixels <= 0 || read.element_pixels == 0 || read.element_pixels >= min_pixels;
}

// Every reader's read of one row, in reader order, appended to `reads`.
void DecodeRow(const ImageRow& row, const RecognitionOptions& options,
               std::vector<Candidate>* reads) {
  const int mask = options.barcode_formats;
  const float min_pixels = options.oned_recognition_options.min_pixels_per_element;
  Candidate candidate;
  if (options.HasBarcodeFormat(EAN_13 | EAN_8 | UPC_A | UPC_E)) {
    UpcEanReader::DecodeRow(row, &candidate,
                            options.oned_recognition_options.upc_ean_narrow_quiet_zones,
                            options.oned_recognition_options.upc_ean_label_edges);
    // A format of its own family may still be unrequested (UPC-A when only
    // EAN-13 is asked for).
    if (!candidate.text.empty() && candidate.format != 0 &&
        (mask == 0 || (mask & candidate.format) != 0)) {
      candidate.element_pixels = ElementPixels(row, candidate);
      if (WideEnoughElements(candidate, min_pixels)) reads->push_back(candidate);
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
    if (candidate.text.empty()) continue;
    candidate.element_pixels = ElementPixels(row, candidate);
    if (WideEnoughElements(candidate, min_pixels)) reads->push_back(candidate);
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

bool IsEan13OrUpca(const Candidate& candidate) {
  return candidate.format == EAN_13 || candidate.format == UPC_A;
}

// The text as its EAN-13 number: a UPC-A number is an EAN-13 one with a
// leading zero.
std::string AsEan13(const Candidate& candidate) {
  return candidate.format == UPC_A ? "0" + candidate.text : candidate.text;
}

// What a row read of an EAN or UPC symbol spans: the modules from its first
// bar to its last, and its bars.
struct UpcEanLayout {
  float modules;
  int bars;
};

// The layout of an EAN or UPC format; nullptr for any other.
const UpcEanLayout* LayoutOf(BarcodeFormat format) {
  static constexpr UpcEanLayout kEan13{95, 30};
  static constexpr UpcEanLayout kEan8{67, 22};
  static constexpr UpcEanLayout kUpce{51, 17};
  switch (format) {
    case EAN_13:
    case UPC_A:
      return &kEan13;
    case EAN_8:
      return &kEan8;
    case UPC_E:
      return &kUpce;
    default:
      return nullptr;
  }
}

// Whether two reads are of the same EAN or UPC format (EAN-13 and UPC-A
// counting as one) with different numbers.
bool ReadOtherUpcEanNumbers(const Candidate& a, const Candidate& b) {
  if (LayoutOf(a.format) == nullptr || LayoutOf(a.format) != LayoutOf(b.format)) return false;
  return AsEan13(a) != AsEan13(b);
}

// How far, in modules, the ends of another line may lie from a read's and
// still cross the same symbol: slant moves them, and so does a guard found a
// bar off, two modules away.
constexpr float kSameSymbolModules = 3;
// How far across, in lengths of the symbol, another line may lie and still
// cross the same symbol, as for reads that contradict each other, unless the
// rows between show that symbol throughout: farther lies a symbol of its
// own, stacked above or below.
constexpr float kSameSymbolReach = 0.25f;
// The tallest band, in modules, of rows between two lines that may fail to
// show their symbol (glare, a smear across the bars) while the lines still
// cross one symbol. The digits printed under a symbol and the space that
// parts it from one stacked below are taller.
constexpr float kLargestBandModules = 4;
// Of the bars of an EAN or UPC symbol (30 of an EAN-13 or UPC-A), the
// share a row must show between its guards to cross it: two thirds, so
// that bars merged by blur or split by noise still count, while the strokes
// of the digits printed under the symbol, one or two a digit, mostly do not.
constexpr int kMinBarsAcrossPerThree = 2;
// The share of pixels between the guards in which a row showing a symbol
// may differ from the last row before it that showed it: slant, blur and
// noise move edges by a pixel, while another number between the same
// guards differs in about half of them.
constexpr float kMaxDifferingShare = 0.2f;

// Whether a row shows a symbol of `layout` from `start` to `end`: enough
// bars between them, the first beginning and the last ending within
// `tolerance` of them.
bool RowShowsSymbol(const ImageRow& row, const UpcEanLayout& layout, float start, float end,
                    float tolerance) {
  int bars = 0;
  float first = 0;
  float last = 0;
  for (size_t j = 1; j < row.rle.size(); j += 2) {
    const float begin = static_cast<float>(row.rle_position[j]);
    const float finish = begin + static_cast<float>(row.rle[j]);
    if (begin < start - tolerance) continue;
    if (finish > end + tolerance) break;
    if (bars == 0) first = begin;
    last = finish;
    ++bars;
  }
  return bars * 3 >= layout.bars * kMinBarsAcrossPerThree &&
         std::fabs(first - start) <= tolerance &&
         std::fabs(last - end) <= tolerance;
}

// The number of pixels from `from` to `to` that are a bar on one row and a
// space on the other.
int DifferingPixels(const ImageRow& a, const ImageRow& b, int from, int to) {
  to = std::min({to, a.Length(), b.Length()});
  if (from >= to || from < 0) return 0;
  auto run_at = [from](const ImageRow& row) {
    return static_cast<size_t>(
        std::upper_bound(row.rle_position.begin(), row.rle_position.end(), from) -
        row.rle_position.begin() - 1);
  };
  size_t i = run_at(a);
  size_t j = run_at(b);
  int differing = 0;
  for (int x = from; x < to;) {
    const int end_a = a.rle_position[i] + a.rle[i];
    const int end_b = b.rle_position[j] + b.rle[j];
    const int next = std::min({end_a, end_b, to});
    if (i % 2 != j % 2) differing += next - x;
    x = next;
    if (x == end_a) ++i;
    if (x == end_b) ++j;
  }
  return differing;
}

// Whether the rows from `from` to `to` (in either order) show one symbol of
// `layout` from `start` to `end` throughout: each row that shows it looks
// like the last one before it that did, and no band of rows that do not is
// taller than kLargestBandModules.
bool RowsShowOneSymbol(const BwImage& image, const UpcEanLayout& layout, int from, int to,
                       float start, float end, float tolerance) {
  const float left = std::min(start, end);
  const float right = std::max(start, end);
  const float largest_band = kLargestBandModules * (right - left) / layout.modules;
  const int first_x = std::max(0, static_cast<int>(left));
  const int last_x = static_cast<int>(right);
  const int max_differing = static_cast<int>(kMaxDifferingShare * (right - left));
  int shown = std::min(from, to);
  const int last = std::max(from, to);
  if (shown < 0 || last >= image.height()) return false;
  for (int index = shown + 1; index <= last; ++index) {
    const ImageRow& row = image.GetRleRow(index);
    if (row.index < 0 || !RowShowsSymbol(row, layout, left, right, tolerance)) continue;
    if (static_cast<float>(index - shown) > largest_band + 1 ||
        DifferingPixels(image.GetRleRow(shown), row, first_x, last_x) > max_differing) {
      return false;
    }
    shown = index;
  }
  return shown == last;
}

// Whether another line across the same symbol as a single-line EAN-13 or
// UPC-A read reads a different number that passes the check digit. One
// damaged line passes it with two slips one time in ten; when a second line
// does so with other digits, either may be the slipped one, even where the
// width and ink spread checks turned the other down.
bool ContradictedByAnotherLine(const BwImage& image, const Candidate& candidate,
                               const std::vector<UpcEanReader::GuardedNumber>& numbers) {
  const Point& start = candidate.points[0];
  const Point& end = candidate.points[1];
  const float length = std::fabs(end.x - start.x);
  const float tolerance = kSameSymbolModules * length / 95;
  const std::string digits = AsEan13(candidate);
  for (const UpcEanReader::GuardedNumber& number : numbers) {
    if (!number.checked || std::fabs(number.start_x - start.x) > tolerance ||
        std::fabs(number.end_x - end.x) > tolerance || number.digits == digits) {
      continue;
    }
    if (std::fabs(number.y - start.y) <= kSameSymbolReach * length ||
        RowsShowOneSymbol(image, *LayoutOf(EAN_13), static_cast<int>(start.y),
                          static_cast<int>(number.y), start.x, end.x, tolerance)) {
      return true;
    }
  }
  return false;
}

// Below this module, in pixels, a pixel of blur or threshold is more than
// half a module: the digits of a line slip often.
constexpr float kFineModulePixels = 2;
// How many other lines must read a digit for them to outvote a read's, and
// the share of them that must read the same digit for them not to.
constexpr int kMinLinesPerDigit = 3;
constexpr float kMinAgreeingShare = 0.25f;
// How many outvoted digits a read line may have: one can be the slip of the
// lines beside it, and a line with a single slipped digit fails the check
// digit.
constexpr int kMaxOutvotedDigits = 1;

// Whether the lines beside a single-line EAN-13 or UPC-A read of a fine
// symbol, read without the check digit, outvote more than one of its
// digits. Where a pixel is over half a module, two slips that pass the
// check digit together (two digits of one weight changed by opposite
// amounts) are no rarer on the read line than on the others: the read is
// contradicted even where no other line passes the check digit. At a
// digit where most of the lines beside it read another digit, one of the
// two is the slipped one; the other lines' slips lie scattered over their
// digits, so two such digits point at the read line (right single-line
// reads of fine symbols, photographed or rendered, show at most one). The
// first digit, implied by the left half's parities, is left out. Larger
// modules are left alone: there the lines beside a symbol worn or blurred
// alike along its height outvote two or three digits of right reads.
bool OutvotedDigitByDigit(const Candidate& candidate,
                          const std::vector<UpcEanReader::GuardedNumber>& numbers) {
  const Point& start = candidate.points[0];
  const Point& end = candidate.points[1];
  const float length = std::fabs(end.x - start.x);
  if (length >= kFineModulePixels * 95) return false;
  const float tolerance = kSameSymbolModules * length / 95;
  const std::string digits = AsEan13(candidate);
  std::array<int, 13> lines{};
  std::array<int, 13> agreeing{};
  for (const UpcEanReader::GuardedNumber& number : numbers) {
    if (number.y == start.y || std::fabs(number.y - start.y) > kSameSymbolReach * length ||
        std::fabs(number.start_x - start.x) > tolerance ||
        std::fabs(number.end_x - end.x) > tolerance) {
      continue;
    }
    for (size_t d = 1; d < digits.size(); ++d) {
      if (number.digits[d] == '?') continue;
      ++lines[d];
      if (number.digits[d] == digits[d]) ++agreeing[d];
    }
  }
  int outvoted = 0;
  for (size_t d = 1; d < digits.size(); ++d) {
    if (lines[d] >= kMinLinesPerDigit &&
        static_cast<float>(agreeing[d]) < kMinAgreeingShare * static_cast<float>(lines[d])) {
      ++outvoted;
    }
  }
  return outvoted > kMaxOutvotedDigits;
}

// How far, in modules of bar, the ink of the two digits straying most may
// stray from a single-line read's bars (DigitInkStray). Right reads of
// photographed and rendered symbols stray by up to one module, a twin
// read in place of the printed digit by two.
constexpr float kMaxDigitInkStray = 1.5f;

// How far a single-line EAN-13 or UPC-A read's digit ink strays from its
// bars (DigitInkStray) on the row it was read from, forwards or mirrored;
// 0 when that row or its runs are not found.
float DigitInkStrayOfLine(const BwImage& image, const Luminance& gray,
                          const Candidate& candidate) {
  const Point& start = candidate.points[0];
  const Point& end = candidate.points[1];
  const int y = static_cast<int>(start.y);
  if (gray.width != image.width() || y < 0 || y >= image.height() || y >= gray.height) {
    return 0;
  }
  const ImageRow& row = image.GetRleRow(y);
  if (row.index < 0) return 0;
  const uint8_t* pixels = gray.data + static_cast<ptrdiff_t>(y) * gray.row_stride;
  int start_x = static_cast<int>(start.x);
  const bool mirrored = start.x > end.x;
  ImageRow mirrored_row;
  std::vector<uint8_t> mirrored_pixels;
  if (mirrored) {
    row.Reverse(&mirrored_row);
    mirrored_pixels.assign(std::make_reverse_iterator(pixels + gray.width),
                           std::make_reverse_iterator(pixels));
    pixels = mirrored_pixels.data();
    start_x = gray.width - 1 - start_x;
  }
  const ImageRow& read_row = mirrored ? mirrored_row : row;
  const auto found = std::lower_bound(read_row.rle_position.begin(), read_row.rle_position.end(),
                                      start_x);
  if (found == read_row.rle_position.end() || *found != start_x) return 0;
  const int start_run = static_cast<int>(found - read_row.rle_position.begin());
  if (start_run % 2 == 0 || read_row.Length() > gray.width) return 0;
  return DigitInkStray(read_row, start_run, pixels, AsEan13(candidate));
}

// Whether two reads of symbols of `layout` lie on one symbol: of their
// lines that end at the same guards (read forwards or mirrored), the nearest
// two are joined by rows showing that symbol.
bool OnOneSymbol(const BwImage& image, const UpcEanLayout& layout, const Candidate& a,
                 const Candidate& b) {
  const Point* nearest_a = nullptr;
  const Point* nearest_b = nullptr;
  float nearest = 0;
  for (size_t i = 0; i + 1 < a.points.size(); i += 2) {
    const float a_left = std::min(a.points[i].x, a.points[i + 1].x);
    const float a_right = std::max(a.points[i].x, a.points[i + 1].x);
    const float tolerance = kSameSymbolModules * (a_right - a_left) / layout.modules;
    for (size_t j = 0; j + 1 < b.points.size(); j += 2) {
      const float distance = std::fabs(b.points[j].y - a.points[i].y);
      if (std::fabs(std::min(b.points[j].x, b.points[j + 1].x) - a_left) > tolerance ||
          std::fabs(std::max(b.points[j].x, b.points[j + 1].x) - a_right) > tolerance ||
          (nearest_a != nullptr && distance >= nearest)) {
        continue;
      }
      nearest_a = &a.points[i];
      nearest_b = &b.points[j];
      nearest = distance;
    }
  }
  if (nearest_a == nullptr) return false;
  const float length = std::fabs(nearest_a[1].x - nearest_a[0].x);
  return RowsShowOneSymbol(image, layout, static_cast<int>(nearest_a->y),
                           static_cast<int>(nearest_b->y), nearest_a[0].x, nearest_a[1].x,
                           kSameSymbolModules * length / layout.modules);
}

// Resolves EAN and UPC reads of different numbers that the rows between
// them show to lie on one symbol, however far apart their lines are: a worn
// or inked band of the symbol, or lines near the ends of its bars seen
// steeply, can read another number on several lines.
// As among reads within the symbol's reach, a read that outvotes the other
// three to one stays; otherwise neither does, since either may be the wrong
// one.
void RemoveContradictionsOnOneSymbol(const BwImage& image, Candidates* found) {
  constexpr int64_t kOutvoteFactor = 3;
  std::vector<Candidate>& reads = found->candidates;
  std::vector<bool> removed(reads.size(), false);
  for (size_t i = 0; i < reads.size(); ++i) {
    for (size_t j = i + 1; j < reads.size(); ++j) {
      if (!ReadOtherUpcEanNumbers(reads[i], reads[j]) ||
          !OnOneSymbol(image, *LayoutOf(reads[i].format), reads[i], reads[j])) {
        continue;
      }
      const int64_t votes_i = reads[i].votes;
      const int64_t votes_j = reads[j].votes;
      if (votes_i < kOutvoteFactor * votes_j) removed[i] = true;
      if (votes_j < kOutvoteFactor * votes_i) removed[j] = true;
    }
  }
  std::vector<Candidate> kept;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (!removed[i]) kept.push_back(std::move(reads[i]));
  }
  reads = std::move(kept);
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
                        Candidates* candidates, const Luminance* gray) {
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
  RemoveContradictionsOnOneSymbol(image, &found);
  // Gathered only when needed: a read on two or more lines has the lines
  // themselves to agree.
  std::vector<UpcEanReader::GuardedNumber> numbers;
  bool numbers_gathered = false;
  for (const Candidate& candidate : found.candidates) {
    int minimum = MinimumVotes(candidate.format, options.oned_recognition_options);
    // A single line has only the check digit to vouch for it; textures and
    // the bars of other symbologies pass that one time in ten.
    if (IsEan13OrUpca(candidate) &&
        !ShowsQuietZone(candidate, width)) {
      minimum = std::max(minimum, 2);
    }
    if (candidate.votes < minimum || EntersThroughBarEnds(image, candidate)) continue;
    if (IsEan13OrUpca(candidate) && candidate.votes == 1) {
      if (!numbers_gathered) {
        numbers = GuardedNumbers(image);
        numbers_gathered = true;
      }
      if (ContradictedByAnotherLine(image, candidate, numbers) ||
          OutvotedDigitByDigit(candidate, numbers)) {
        continue;
      }
      if (gray != nullptr && DigitInkStrayOfLine(image, *gray, candidate) > kMaxDigitInkStray) {
        continue;
      }
    }
    candidates->Merge(candidate);
  }
}

}  // namespace pelindor
