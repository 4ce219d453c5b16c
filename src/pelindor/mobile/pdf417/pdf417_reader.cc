#include "pelindor/mobile/pdf417/pdf417_reader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/common/matrix2.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/perspective_warp.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/pdf417/decoder/decoder.h"
#include "pelindor/mobile/pdf417/detector/detector.h"
#include "pelindor/mobile/pdf417/detector/lone_pattern_areas.h"

namespace pelindor {
namespace {

constexpr float kMaxWidthRatio = 2.5f;

float Length(const Point& a, const Point& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy + 0.5f);
}

// Larger areas first: by the product of the left and top side lengths.
bool DetectionAreaCompareFn(const std::vector<Point>& a,
                            const std::vector<Point>& b) {
  return Length(a[0], a[1]) * Length(a[0], a[2]) >
         Length(b[0], b[1]) * Length(b[0], b[2]);
}

// Which of its patterns an area has.
enum class Patterns { kBoth, kStartOnly, kStopOnly };

// Where the symbol's marks end in `row`, going from `x` away from the
// pattern read (towards the right when `rightward`): at the first run
// longer than `longest`, or at the row's end. Past a symbol cut off by the
// image's edge the view runs on over what the image does not hold.
int MarksEnd(const ImageRow& row, int x, bool rightward, float longest) {
  const int runs = static_cast<int>(row.rle.size());
  int k = 0;
  while (k + 1 < runs && row.rle_position[k + 1] <= x) ++k;
  for (; k >= 0 && k < runs; k += rightward ? 1 : -1) {
    if (static_cast<float>(row.rle[k]) > longest) {
      return rightward ? row.rle_position[k]
                       : row.rle_position[k] + row.rle[k];
    }
  }
  return rightward ? row.Length() : 0;
}

// The median over the symbol's rows of where its marks end beyond the
// outermost codeword found. Runs of codewords are at most 6 modules, the
// far pattern's widest bar 7; 9 modules leave room for print growth.
float MedianMarksEnd(const BwImage& bw, const pdf417::CodewordSpan& span,
                     bool rightward, float codeword) {
  std::vector<int> ends;
  for (int row = span.top_row; row <= span.bottom_row; ++row) {
    ends.push_back(MarksEnd(bw.GetRleRow(row),
                            rightward ? span.right_x : span.left_x, rightward,
                            codeword * 9 / 17));
  }
  std::nth_element(ends.begin(), ends.begin() + ends.size() / 2, ends.end());
  return static_cast<float>(ends[ends.size() / 2]);
}

// The corners of a symbol read from an area with one pattern, in the order
// of the area's first four points. Such an area runs from the pattern to
// the view's edge and along the stroke beyond its ends, so the symbol is
// placed by its codewords instead: down the rows holding them, and across
// from the pattern over the columns the row indicators count and the far
// pattern, at the codeword width found between the outermost codewords.
// Unless the far row indicator was found, the symbol may be compact (its
// stop a single bar) or cut off, so it ends no further than its marks in
// the rectified image `bw`; never past the view's edge. `warp_points` are
// the area's corners in `bw`, `to_luminance` maps it back. Empty when
// nothing could be placed.
std::vector<Point> CornersOnCodewords(const BwImage& bw,
                                      const std::vector<Point>& warp_points,
                                      const PerspectiveTransform& to_luminance,
                                      const pdf417::CodewordSpan& span,
                                      Patterns patterns, bool rotated) {
  if (span.top_row > span.bottom_row || span.left_x >= span.right_x) return {};
  const float codeword =
      static_cast<float>(span.right_x - span.left_x) /
      static_cast<float>(span.right_column - span.left_column + 1);
  const float edge = static_cast<float>(bw.width() - 1);
  float left = 0;
  float right = edge;
  if (patterns == Patterns::kStartOnly) {
    const int right_indicator = span.column_count + 1;
    right = static_cast<float>(span.right_x) +
            codeword * static_cast<float>(right_indicator - span.right_column) +
            codeword * 18 / 17;
    if (span.right_column != right_indicator) {
      right = std::min(right, MedianMarksEnd(bw, span, true, codeword));
    }
    right = std::min(right, edge);
  } else {
    left = static_cast<float>(span.left_x) -
           codeword * static_cast<float>(span.left_column + 1);
    if (span.left_column != 0) {
      left = std::max(left, MedianMarksEnd(bw, span, false, codeword));
    }
    left = std::max(left, 0.0f);
  }
  std::vector<float> q;
  for (const Point& p : warp_points) {
    q.push_back(std::clamp(p.x, left, right));
    q.push_back(std::clamp(p.y, static_cast<float>(span.top_row),
                           static_cast<float>(span.bottom_row)));
  }
  if (!to_luminance.TransformPoints(&q)) return {};
  std::vector<Point> corners;
  for (size_t i = 0; i < warp_points.size(); ++i) {
    corners.push_back(rotated ? Point(q[2 * i + 1], q[2 * i])
                              : Point(q[2 * i], q[2 * i + 1]));
  }
  return corners;
}

// Modules of a magnified rectification, in pixels, and the largest scale
// it takes to get there. Below kFineModule pixels a module, the runs of
// the first rectification measure elements to a pixel at best.
constexpr float kFineModule = 2.5f;
constexpr float kMagnifiedModule = 3.0f;
constexpr float kMaxMagnification = 3.0f;
// The modules measured on the two ends of an area's patterns differ by at
// most this factor on a symbol: both patterns are printed at one module,
// and a view steep enough to part them further is not read at fine
// modules anyway. Stripes that pass for patterns part them more.
constexpr float kMaxModuleSpread = 1.2f;
// Magnified rectifications stay below this many pixels.
constexpr int64_t kMaxMagnifiedPixels = int64_t{1} << 22;

// The scale that brings the modules of `area` to kMagnifiedModule pixels,
// judged from the narrowest end of its patterns (a start pattern is as
// wide as a codeword's 17 modules, a stop pattern 18); 1 when its modules
// are not fine, disagree, or the rectification would grow too large.
float MagnifyingScale(const std::vector<Point>& area, Patterns patterns) {
  float modules[4];
  int count = 0;
  if (patterns != Patterns::kStopOnly) {
    modules[count++] = Length(area[0], area[4]) / 17;
    modules[count++] = Length(area[1], area[5]) / 17;
  }
  if (patterns != Patterns::kStartOnly) {
    modules[count++] = Length(area[2], area[6]) / 18;
    modules[count++] = Length(area[3], area[7]) / 18;
  }
  const auto [narrowest, widest] =
      std::minmax_element(modules, modules + count);
  if (*narrowest <= 0 || *narrowest >= kFineModule ||
      *widest > *narrowest * kMaxModuleSpread) {
    return 1;
  }
  const float scale = std::min(kMagnifiedModule / *narrowest, kMaxMagnification);
  const float width = std::max(Length(area[0], area[2]), Length(area[1], area[3]));
  const float height = std::max(Length(area[0], area[1]), Length(area[2], area[3]));
  if (width * height * scale * scale > static_cast<float>(kMaxMagnifiedPixels)) {
    return 1;
  }
  return scale;
}

// How much wider or narrower than its patterns a codeword may be in the
// further reading of areas nothing was read from. A label bent around a
// cylinder shows its patterns, at the ends, foreshortened and its middle
// face on: at the strongest bend that leaves the patterns readable, the
// middle's codewords are about half as wide again as the patterns. Seen
// steeply, the widths the area's corners give the patterns may be off
// either way.
constexpr float kWidthGrowth = 1.6f;

// Rectifies one area from the gray image, `scale` times as large as the
// area, and decodes it. An area with one pattern takes the codeword width
// from that pattern alone; one with the stop pattern alone is read from its
// right row indicator. The codewords may be up to `width_growth` times
// wider or narrower than the patterns' widths span. Sets the candidate's
// corners too.
bool DecodeArea(const BwImage& image, const Matrix2<uint8_t>& gray,
                const std::vector<Point>& points, Patterns patterns,
                float scale, float width_growth, EncodingsConverter* converter,
                pdf417::Erasures erasures, Candidate* candidate) {
  CHECK(points.size() == 8u);
  const bool rotated = image.rotated();
  // The area's points in luminance coordinates.
  std::vector<Point> area = points;
  if (rotated) {
    for (Point& p : area) std::swap(p.x, p.y);
  }
  const Point corners[4] = {area[0], area[2], area[3], area[1]};
  int min_x = static_cast<int>(corners[0].x), max_x = min_x;
  int min_y = static_cast<int>(corners[0].y), max_y = min_y;
  for (const Point& c : corners) {
    min_x = std::min(min_x, static_cast<int>(c.x));
    max_x = std::max(max_x, static_cast<int>(c.x));
    min_y = std::min(min_y, static_cast<int>(c.y));
    max_y = std::max(max_y, static_cast<int>(c.y));
  }
  int dx = max_x - min_x;
  int dy = max_y - min_y;
  const int64_t size = static_cast<int64_t>(dx) * dy;
  if (size == 0 ||
      size > static_cast<int64_t>(gray.width()) * gray.height()) {
    return false;
  }
  // The binarizer takes no image below its minimum size: a symbol of few
  // rows, or a small one, is stretched to it rather than lost.
  dx = std::max(static_cast<int>(static_cast<float>(dx) * scale),
                LocalBlockBinarizer::kMinimumDimension);
  dy = std::max(static_cast<int>(static_cast<float>(dy) * scale),
                LocalBlockBinarizer::kMinimumDimension);
  // The warp has the symbol's rows along its rows.
  const float fx = static_cast<float>(dx - 1);
  const float fy = static_cast<float>(dy - 1);
  PerspectiveTransform transform;
  int warp_width = dx;
  int warp_height = dy;
  bool built;
  if (!rotated) {
    built = PerspectiveTransform::QuadrilateralToQuadrilateral(
        0, 0, fx, 0, fx, fy, 0, fy, corners[0].x, corners[0].y, corners[1].x,
        corners[1].y, corners[2].x, corners[2].y, corners[3].x, corners[3].y,
        &transform);
  } else {
    warp_width = dy;
    warp_height = dx;
    built = PerspectiveTransform::QuadrilateralToQuadrilateral(
        0, 0, fy, 0, fy, fx, 0, fx, corners[3].x, corners[3].y, corners[2].x,
        corners[2].y, corners[1].x, corners[1].y, corners[0].x, corners[0].y,
        &transform);
  }
  if (!built) return false;
  PerspectiveTransform inverse;
  if (!transform.BuildInverse(&inverse)) return false;
  std::vector<float> q;
  q.reserve(16);
  for (const Point& p : area) {
    q.push_back(p.x);
    q.push_back(p.y);
  }
  if (!inverse.TransformPoints(&q)) return false;
  auto at = [&q](int i) { return Point(q[2 * i], q[2 * i + 1]); };
  // The codewords next to the patterns, where the columns of row
  // indicators are followed from: at the top, and at the bottom for a
  // symbol read bottom to top. The warp brings the patterns upright only
  // as well as the area's corners fit them; on a slightly turned symbol
  // their inner edges can lie a pixel or two apart at the two ends.
  const auto inside = [warp_width](float x) {
    return x >= 0 && x < warp_width;
  };
  if (!inside(q[8]) || !inside(q[12])) return false;
  const int start = static_cast<int>(q[8]);
  const int stop = static_cast<int>(q[12]);
  const int bottom_start = inside(q[10]) ? static_cast<int>(q[10]) : start;
  const int bottom_stop = inside(q[14]) ? static_cast<int>(q[14]) : stop;

  // One codeword is as wide as the start pattern (17 modules) and 17/18 of
  // the stop pattern.
  const float widths[4] = {Length(at(0), at(4)), Length(at(1), at(5)),
                           Length(at(2), at(6)) * 17 / 18,
                           Length(at(3), at(7)) * 17 / 18};
  const int first = patterns == Patterns::kStopOnly ? 2 : 0;
  const int last = patterns == Patterns::kStartOnly ? 2 : 4;
  int lo = static_cast<int>(*std::min_element(widths + first, widths + last));
  int hi = static_cast<int>(*std::max_element(widths + first, widths + last));
  if (lo <= 0 || static_cast<float>(hi) / lo > kMaxWidthRatio) return false;
  // Codewords let grow beyond the patterns' widths leave more stripes of
  // pattern-like ground passing for codewords: that reading needs the
  // patterns' inner edges at least the row indicators and one data column
  // apart at the patterns' own width.
  if (width_growth > 1 && patterns == Patterns::kBoth &&
      std::min(stop - start, bottom_stop - bottom_start) < 3 * lo) {
    return false;
  }
  lo = std::max(1, static_cast<int>(static_cast<float>(lo) / width_growth));
  hi = static_cast<int>(static_cast<float>(hi) * width_growth);

  Matrix2<uint8_t> warp;
  warp.Reset(warp_width, warp_height);
  WarpPerspective(gray, transform, &warp);

  BwImage bw;
  LocalBlockBinarizer::Binarize(
      Luminance(warp.data(), warp.width(), warp.height()), &bw);
  bw.BuildRleImage();
  // Only a symbol read from one pattern is placed by its codewords.
  pdf417::CodewordSpan span;
  pdf417::CodewordSpan* const wanted =
      patterns == Patterns::kBoth ? nullptr : &span;
  const auto decode = [&](int start_x, int stop_x) {
    return patterns == Patterns::kStopOnly
               ? pdf417::Decoder::DecodeFromRight(bw, stop_x, lo, hi, converter,
                                                  candidate, wanted, erasures)
               : pdf417::Decoder::Decode(bw, start_x, stop_x, lo, hi, converter,
                                         candidate, wanted, erasures);
  };
  if (!decode(start, stop)) {
    // A vertically mirrored symbol reads bottom to top, from the patterns'
    // edges at the bottom; where the bottom's corners were found worse than
    // the top's, from the top's edges as before.
    bw.set_flipped(true);
    const bool decoded = decode(bottom_start, bottom_stop) ||
                         ((bottom_start != start || bottom_stop != stop) &&
                          decode(start, stop));
    bw.set_flipped(false);
    if (!decoded) return false;
    const int last_row = bw.height() - 1;
    const int top_row = span.top_row;
    span.top_row = last_row - span.bottom_row;
    span.bottom_row = last_row - top_row;
  }
  if (patterns != Patterns::kBoth) {
    candidate->points =
        CornersOnCodewords(bw, {at(0), at(1), at(2), at(3)}, transform, span,
                           patterns, rotated);
  }
  // An area with both patterns fits the symbol, and its corners stand in
  // where the codewords could not place it.
  if (candidate->points.empty()) {
    candidate->points.assign(points.begin(), points.begin() + 4);
  }
  return true;
}

}  // namespace

void Pdf417Reader::Decode(const BwImage& image, const Luminance& luminance,
                          bool largest_area_first, bool refine_patterns,
                          EncodingsConverter* converter,
                          Candidates* candidates, pdf417::Erasures erasures,
                          bool mend_strokes) {
  CHECK(candidates != nullptr);
  if (luminance.data == nullptr) return;
  const pdf417::PatternStrokes strokes =
      pdf417::Detector::FindStrokes(image, luminance, refine_patterns);
  pdf417::DetectorResult detected;
  pdf417::Detector::PairStrokes(strokes, refine_patterns, &detected);
  if (largest_area_first) {
    std::sort(detected.areas.begin(), detected.areas.end(),
              DetectionAreaCompareFn);
  }
  // With refined patterns, a view with start or stop strokes but no pair
  // of them gives each stroke a further try as a symbol whose other pattern
  // is missing. Where pairs were found and none read, the missing pattern
  // was not what stood in the way.
  const bool any_strokes =
      !(strokes.starts.empty() && strokes.reversed_starts.empty() &&
        strokes.stops.empty() && strokes.reversed_stops.empty());
  const bool lone = refine_patterns && detected.areas.empty() && any_strokes;
  if (!any_strokes) return;
  // The warp reads a packed matrix. Padded rows are packed first: read in
  // place, the padding would pass for pixels and the last row would run
  // past the end of the caller's buffer.
  std::vector<uint8_t> packed;
  const uint8_t* pixels = luminance.data;
  if (luminance.row_stride != luminance.width) {
    const size_t width = static_cast<size_t>(luminance.width);
    packed.resize(width * static_cast<size_t>(luminance.height));
    for (int y = 0; y < luminance.height; ++y) {
      std::memcpy(packed.data() + y * width,
                  luminance.data + static_cast<ptrdiff_t>(y) * luminance.row_stride,
                  width);
    }
    pixels = packed.data();
  }
  const Matrix2<uint8_t> gray(luminance.width, luminance.height,
                              const_cast<uint8_t*>(pixels));
  // Whether an area was read, rectified `scale` times as large.
  const auto read = [&](const std::vector<Point>& area, Patterns patterns,
                        float scale, float width_growth = 1) {
    Candidate candidate;
    if (!DecodeArea(image, gray, area, patterns, scale, width_growth,
                    converter, erasures, &candidate)) {
      return false;
    }
    candidates->Merge(candidate);
    return true;
  };
  // An area read nothing from, with the scale to rectify it at again.
  struct Unread {
    const std::vector<Point>* area;
    Patterns patterns;
    float scale;
  };
  // Every area, with the scale that magnifies its modules (1 where they
  // are not fine).
  std::vector<Unread> tried;
  const auto first_read = [&](const std::vector<Point>& area,
                              Patterns patterns) {
    if (read(area, patterns, 1)) return true;
    const float scale = MagnifyingScale(area, patterns);
    tried.push_back({&area, patterns, scale});
    return false;
  };
  std::vector<std::vector<Point>> start_only;
  std::vector<std::vector<Point>> stop_only;
  const auto read_all = [&] {
    bool any = false;
    for (const std::vector<Point>& area : detected.areas) {
      if (!first_read(area, Patterns::kBoth)) continue;
      if (largest_area_first) return true;
      any = true;
    }
    if (any || !lone) return any;
    start_only = pdf417::StartOnlyAreas(image, strokes);
    for (const std::vector<Point>& area : start_only) {
      if (!first_read(area, Patterns::kStartOnly)) continue;
      if (largest_area_first) return true;
      any = true;
    }
    // The left side lost is tried only when the start side read nothing.
    if (any) return true;
    stop_only = pdf417::StopOnlyAreas(image, strokes);
    for (const std::vector<Point>& area : stop_only) {
      if (!first_read(area, Patterns::kStopOnly)) continue;
      if (largest_area_first) return true;
      any = true;
    }
    return any;
  };
  if (read_all()) return;
  // Nothing read: areas of fine modules are rectified again, magnified.
  // At under about two pixels a module the binarized runs of one- and
  // two-module elements differ by a pixel or less, and the codewords they
  // spell are often wrong; the warp's interpolation keeps where the gray
  // crosses between bar and space to a fraction of a pixel, and a
  // magnified warp turns that fraction into whole pixels of the runs.
  bool any = false;
  for (const Unread& f : tried) {
    if (f.scale <= 1 || !read(*f.area, f.patterns, f.scale)) continue;
    if (largest_area_first) return;
    any = true;
  }
  if (any) return;
  // Still nothing: the codewords are let grow wider or narrower than the
  // patterns, as on a bent label or one seen steeply.
  for (const Unread& f : tried) {
    if (!read(*f.area, f.patterns, f.scale, kWidthGrowth)) continue;
    if (largest_area_first) return;
    any = true;
  }
  if (any) return;
  // Still nothing: the start and stop strokes the detector did not pair
  // because their area's corner lies too far from a right angle. Seen
  // steeply, a symbol's sides meet at sharper angles, and the warp of its
  // area undoes that as it undoes any perspective.
  pdf417::DetectorResult steep;
  pdf417::Detector::PairStrokesSeenSteeply(strokes, refine_patterns,
                                           image.width(), image.height(),
                                           &steep);
  for (const std::vector<Point>& area : steep.areas) {
    if (!read(area, Patterns::kBoth, 1)) continue;
    if (largest_area_first) return;
    any = true;
  }
  if (any || !mend_strokes) return;
  // Still nothing: the strokes mended, where a pattern's stroke broke off
  // or ran on past the symbol's end.
  pdf417::DetectorResult mended;
  pdf417::Detector::PairMendedStrokes(strokes, refine_patterns, &mended);
  for (const std::vector<Point>& area : mended.areas) {
    if (read(area, Patterns::kBoth, 1) && largest_area_first) return;
  }
}

}  // namespace pelindor
