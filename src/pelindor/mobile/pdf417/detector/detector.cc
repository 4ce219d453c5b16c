#include "pelindor/mobile/pdf417/detector/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "absl/types/span.h"
#include "base/logging.h"
#include "pelindor/mobile/common/line.h"
#include "pelindor/mobile/image/oned_binarizer.h"

namespace pelindor::pdf417 {
namespace {

using detector_internal::AddPatternStroke;
using detector_internal::FilterAndClearPatterns;
using detector_internal::Intersection;

constexpr int kMinRuns = 9;
constexpr int kMaxRowGap = 25;
constexpr int kMinStrokeRows = 4;  // strokes need more rows than this
constexpr int kMaxWidthToHeight = 3;
constexpr float kMaxCornerCosine = 0.17f;
// Seen steeply, a symbol's top and left sides may meet at as little as
// about 30 degrees; sharper corners are strokes of different things.
constexpr float kMaxSteepCornerCosine = 0.85f;

// The runs of one row with the ratio tests of the start and stop patterns.
class RowRuns {
 public:
  explicit RowRuns(const ImageRow& row)
      : len_(row.rle), pos_(row.rle_position) {}

  int size() const { return static_cast<int>(len_.size()); }
  int len(int k) const { return len_[k]; }
  int pos(int k) const { return pos_[k]; }
  int end(int k) const { return pos_[k] + len_[k]; }
  int Span(int a, int b) const { return pos_[b] + len_[b] - pos_[a]; }

  // Run `k` takes between `low` and `high` times `fraction` of `span`.
  bool Takes(int k, float fraction, int span, float low, float high) const {
    const float share = static_cast<float>(len_[k]) / span / fraction;
    return share >= low && share <= high;
  }
  // A wide run u of fraction f and a narrow run v of fraction g within the
  // runs first..last.
  bool Ratio(int first, int last, int u, float f, int v, float g) const {
    const int span = Span(first, last);
    return span > 0 && Takes(u, f, span, 0.9f, 1.1f) &&
           Takes(v, g, span, 0.75f, 1.25f);
  }
  // A stop pattern with one narrow space lost, spanning first..last with
  // its seven-module bar at `wide`. Either the space after the wide bar is
  // lost (`narrow` one module, `merged` the run swallowing the lost space)
  // or a later space is (`kept1` and `kept2` one module each).
  bool DamagedStop(int first, int last, int wide, int narrow, int merged,
                   int kept1, int kept2) const {
    const int span = Span(first, last);
    if (span <= 0) return false;
    const float w = static_cast<float>(len_[wide]) / span;
    if (0.9f <= 2 * w && 2 * w <= 1.1f &&
        Takes(narrow, 1.0f / 6, span, 0.75f, 1.25f)) {
      return Takes(merged, 1.0f / 9, span, 0.0f, 2.0f);
    }
    return 0.9f <= w / (7.0f / 18) && w / (7.0f / 18) <= 1.1f &&
           Takes(kept1, 1.0f / 6, span, 0.75f, 1.25f) &&
           Takes(kept2, 1.0f / 6, span, 0.75f, 1.25f);
  }

 private:
  const RowInts& len_;
  const RowInts& pos_;
};

void ScanRow(int r, const RowRuns& runs, bool refine, PatternStrokes* lists) {
  const int n = runs.size();
  for (int i = 10;; i += 2) {
    bool t1 = false;
    bool t2 = false;
    bool t3 = false;
    bool t4 = false;
    if (i - 1 < n &&
        runs.Ratio(i - 9, i - 2, i - 9, 8.0f / 17, i - 2, 3.0f / 17)) {
      t1 = true;
      AddPatternStroke(r, runs.pos(i - 9), runs.Span(i - 9, i - 2),
                       &lists->starts);
    }
    if (!t1 && i - 3 < n &&
        runs.Ratio(i - 10, i - 3, i - 3, 8.0f / 17, i - 10, 3.0f / 17)) {
      t2 = true;
      AddPatternStroke(r, refine ? runs.end(i - 3) : runs.pos(i - 10),
                       runs.Span(i - 10, i - 3), &lists->reversed_starts);
    }
    if ((t1 || !t2) && i < n &&
        runs.Ratio(i - 9, i - 1, i - 9, 7.0f / 18, i - 6, 3.0f / 18)) {
      t3 = true;
      AddPatternStroke(r, runs.pos(i - 9), runs.Span(i - 9, i - 1),
                       &lists->stops);
    }
    if ((t2 || (!t1 && !t3)) && i < n &&
        runs.Ratio(i - 9, i - 1, i - 1, 7.0f / 18, i - 4, 3.0f / 18)) {
      t4 = true;
      AddPatternStroke(r, refine ? runs.end(i - 1) : runs.pos(i - 9),
                       runs.Span(i - 9, i - 1), &lists->reversed_stops);
    }
    if (refine && !t1 && !t2 && !t3 && !t4) {
      bool t5 = false;
      bool t6 = false;
      if (i - 3 < n &&
          runs.Ratio(i - 9, i - 4, i - 9, 10.0f / 17, i - 4, 3.0f / 17)) {
        t5 = true;
        AddPatternStroke(r, runs.pos(i - 9), runs.Span(i - 9, i - 4),
                         &lists->starts);
      }
      if (!t5 && i - 5 < n &&
          runs.Ratio(i - 10, i - 5, i - 5, 10.0f / 17, i - 10, 3.0f / 17)) {
        t6 = true;
        AddPatternStroke(r, runs.end(i - 5), runs.Span(i - 10, i - 5),
                         &lists->reversed_starts);
      }
      bool t7 = false;
      if (!t6 && i - 2 < n &&
          runs.DamagedStop(i - 9, i - 3, i - 9, i - 8, i - 4, i - 6, i - 5)) {
        t7 = true;
        AddPatternStroke(r, runs.pos(i - 9), runs.Span(i - 9, i - 3),
                         &lists->stops);
      }
      if ((t6 || (!t5 && !t7)) && i - 2 < n &&
          runs.DamagedStop(i - 9, i - 3, i - 3, i - 4, i - 8, i - 6, i - 7)) {
        AddPatternStroke(r, runs.end(i - 3), runs.Span(i - 9, i - 3),
                         &lists->reversed_stops);
      }
    }
    if (i >= n) break;
  }
}

// Gray value at (x, y) of the scanned view.
uint8_t ViewPixel(const BwImage& image, const Luminance& luminance, int x,
                  int y) {
  if (image.rotated()) std::swap(x, y);
  return luminance.data[static_cast<size_t>(y) * luminance.row_stride + x];
}

// Fits the stroke's top and bottom rows to the dark bar found on lines
// parallel to it, `offsets` pixels along x from its anchor.
void RectifyPattern(const BwImage& image, const Luminance& luminance,
                    absl::Span<const int> offsets, StartStopPattern* pattern) {
  const Line line(Point(pattern->first_x, pattern->first_row),
                  Point(pattern->last_x, pattern->last_row));
  if (!line.valid || offsets.empty()) return;
  const int width = image.width();
  const int height = image.height();
  std::vector<uint8_t> column(height);
  std::vector<uint8_t> bits((height + 7) / 8);
  int best_top = 0;
  int best_bottom = 0;
  int best_length = 1;
  for (int offset : offsets) {
    Line shifted = line;
    shifted.c = line.c - offset * line.a;
    uint8_t previous = 255;
    for (int y = 0; y < height; ++y) {
      float fx = 0;
      if (shifted.GetX(static_cast<float>(y), &fx) && fx >= 0 && fx < width) {
        previous = ViewPixel(image, luminance, static_cast<int>(fx), y);
      }
      column[y] = previous;
    }
    std::fill(bits.begin(), bits.end(), 0);
    if (!OnedBinarizer::BinarizeLine(column.data(), height, bits.data())) {
      continue;
    }
    auto dark = [&bits](int y) { return ((bits[y >> 3] >> (7 - (y & 7))) & 1) != 0; };
    int top = pattern->first_row;
    if (!dark(top)) {
      top = top + 1;
    } else {
      while (top > 0 && dark(top - 1)) --top;
    }
    int bottom = pattern->last_row;
    if (!dark(bottom)) {
      bottom = bottom - 1;
    } else {
      while (bottom + 1 < height && dark(bottom + 1)) ++bottom;
    }
    if (bottom - top + 1 > best_length) {
      best_length = bottom - top + 1;
      best_top = top;
      best_bottom = bottom;
    }
  }
  if (best_length <= 1) return;
  float top_x = 0;
  float bottom_x = 0;
  if (!line.GetX(static_cast<float>(best_top), &top_x) ||
      !line.GetX(static_cast<float>(best_bottom), &bottom_x)) {
    return;
  }
  pattern->first_x = static_cast<int>(top_x);
  pattern->last_x = static_cast<int>(bottom_x);
  pattern->first_row = best_top;
  pattern->last_row = best_bottom;
}

void RectifyPatterns(const BwImage& image, const Luminance& luminance,
                     bool is_start, bool reversed,
                     std::vector<StartStopPattern>* patterns) {
  for (StartStopPattern& pattern : *patterns) {
    const float a = (pattern.first_length + pattern.last_length) * 0.5f;
    const float steps[3] = {2, 4, 6};
    int offsets[3];
    for (int k = 0; k < 3; ++k) {
      const float offset =
          is_start ? steps[k] * a / 17 : (steps[k] - 0.5f) * a / 18;
      offsets[k] = static_cast<int>(std::roundf(offset));
      if (reversed) offsets[k] = -offsets[k];
    }
    RectifyPattern(image, luminance, offsets, &pattern);
  }
}

Point X(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  return Intersection(x1, y1, x2, y2, x3, y3, x4, y4);
}

std::vector<Point> ForwardArea(const StartStopPattern& s,
                               const StartStopPattern& t, bool refine) {
  // F, L and F', L' (moved right by the pattern width) of both strokes.
  const int sfx = s.first_x, sfy = s.first_row, slx = s.last_x, sly = s.last_row;
  const int tfx = t.first_x, tfy = t.first_row, tlx = t.last_x, tly = t.last_row;
  const int sfx2 = sfx + s.first_length, slx2 = slx + s.last_length;
  const int tfx2 = tfx + t.first_length, tlx2 = tlx + t.last_length;
  const auto P = [](int x, int y) { return Point(x, y); };
  if (refine) {
    return {P(sfx, sfy),
            P(slx, sly),
            X(sfx, sfy, tfx, tfy, tfx2, tfy, tlx2, tly),
            X(slx, sly, tlx, tly, tfx2, tfy, tlx2, tly),
            X(sfx, sfy, tfx, tfy, sfx2, sfy, slx2, sly),
            X(slx, sly, tlx, tly, sfx2, sfy, slx2, sly),
            P(tfx, tfy),
            P(tlx, tly)};
  }
  if (s.first_x > s.last_x) {
    return {X(sfx, sfy, slx, sly, sfx2, sfy, tfx2, tfy),
            P(slx, sly),
            P(tfx2, tfy),
            X(slx, sly, tlx, tly, tfx2, tfy, tlx2, tly),
            P(sfx2, sfy),
            X(slx, sly, tlx, tly, sfx2, sfy, slx2, sly),
            X(sfx2, sfy, tfx2, tfy, tfx, tfy, tlx, tly),
            P(tlx, tly)};
  }
  return {P(sfx, sfy),
          X(sfx, sfy, slx, sly, slx2, sly, tlx2, tly),
          X(sfx, sfy, tfx, tfy, tfx2, tfy, tlx2, tly),
          P(tlx2, tly),
          X(sfx, sfy, tfx, tfy, sfx2, sfy, slx2, sly),
          P(slx2, sly),
          P(tfx, tfy),
          X(slx2, sly, tlx2, tly, tfx, tfy, tlx, tly)};
}

std::vector<Point> ReversedArea(const StartStopPattern& s,
                                const StartStopPattern& t, bool refine) {
  const int sfx = s.first_x, sfy = s.first_row, slx = s.last_x, sly = s.last_row;
  const int tfx = t.first_x, tfy = t.first_row, tlx = t.last_x, tly = t.last_row;
  const auto P = [](int x, int y) { return Point(x, y); };
  if (refine) {
    // F-, L-: moved left by the pattern width.
    const int sfx3 = sfx - s.first_length, slx3 = slx - s.last_length;
    const int tfx3 = tfx - t.first_length, tlx3 = tlx - t.last_length;
    return {P(slx, sly),
            P(sfx, sfy),
            X(slx, sly, tlx, tly, tfx3, tfy, tlx3, tly),
            X(sfx, sfy, tfx, tfy, tfx3, tfy, tlx3, tly),
            X(slx, sly, tlx, tly, sfx3, sfy, slx3, sly),
            X(sfx, sfy, tfx, tfy, sfx3, sfy, slx3, sly),
            P(tlx, tly),
            P(tfx, tfy)};
  }
  const int sfx2 = sfx + s.first_length, slx2 = slx + s.last_length;
  const int tfx2 = tfx + t.first_length, tlx2 = tlx + t.last_length;
  if (s.last_x < s.first_x) {
    return {X(tlx, tly, slx, sly, sfx2, sfy, slx2, sly),
            P(sfx2, sfy),
            P(tlx, tly),
            X(tfx, tfy, tlx, tly, tfx2, tfy, sfx2, sfy),
            P(slx, sly),
            X(sfx, sfy, slx, sly, tfx2, tfy, sfx2, sfy),
            X(tlx, tly, slx, sly, tfx2, tfy, tlx2, tly),
            P(tfx2, tfy)};
  }
  return {P(slx2, sly),
          X(tfx, tfy, sfx, sfy, sfx2, sfy, slx2, sly),
          X(tfx, tfy, tlx, tly, tlx2, tly, slx2, sly),
          P(tfx, tfy),
          X(sfx, sfy, slx, sly, tlx2, tly, slx2, sly),
          P(sfx, sfy),
          P(tlx2, tly),
          X(tfx, tfy, sfx, sfy, tfx2, tfy, tlx2, tly)};
}

// The cosine of the angle at which the area's top and left sides meet.
float CornerCosine(const std::vector<Point>& area) {
  const float tx = area[2].x - area[0].x, ty = area[2].y - area[0].y;
  const float lx = area[1].x - area[0].x, ly = area[1].y - area[0].y;
  return std::fabs(tx * lx + ty * ly) /
         (std::hypot(tx, ty) * std::hypot(lx, ly));
}

// Whether the area's outer corners (top-left, bottom-left, top-right,
// bottom-right) lie in a `width` x `height` view and go round a convex
// quadrilateral the way a symbol's do, its start pattern on the left: any
// view of a flat label keeps it so. The corners are where the strokes'
// lines meet, which for a symbol at the view's edge may lie a little
// beyond it: a tenth of the view's shorter side is allowed.
bool IsConvexInView(const std::vector<Point>& area, int width, int height) {
  const float margin = 0.1f * static_cast<float>(std::min(width, height));
  const Point round[4] = {area[0], area[2], area[3], area[1]};
  for (int i = 0; i < 4; ++i) {
    const Point& p = round[i];
    if (p.x < -margin || p.y < -margin || p.x > width + margin ||
        p.y > height + margin) {
      return false;
    }
    const Point& q = round[(i + 1) % 4];
    const Point& r = round[(i + 2) % 4];
    // Clockwise on the view (y down): every turn has a positive cross product.
    if ((q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x) <= 0) {
      return false;
    }
  }
  return true;
}

// Whether the inner edges of the area's patterns lie at least three
// codewords apart (two row indicators and a data column) at both ends, a
// codeword as wide as the narrowest pattern end measures it.
bool HasRoomForCodewords(const std::vector<Point>& area) {
  const float codeword = std::min(
      {Point::Distance(area[0], area[4]), Point::Distance(area[1], area[5]),
       Point::Distance(area[2], area[6]) * 17 / 18,
       Point::Distance(area[3], area[7]) * 17 / 18});
  return Point::Distance(area[4], area[6]) >= 3 * codeword &&
         Point::Distance(area[5], area[7]) >= 3 * codeword;
}

// Whether the area's top and left sides meet at nearly a right angle.
bool IsRoughlyRectangular(const std::vector<Point>& area) {
  return CornerCosine(area) < kMaxCornerCosine;
}

// The area of every start stroke with every stop stroke of the same
// direction that `keep` accepts, appended to `result`.
template <typename Keep>
void AppendPairedAreas(const PatternStrokes& strokes, bool refine_patterns,
                       const Keep& keep, DetectorResult* result) {
  for (const StartStopPattern& s : strokes.starts) {
    for (const StartStopPattern& t : strokes.stops) {
      std::vector<Point> area = ForwardArea(s, t, refine_patterns);
      if (keep(area)) result->areas.push_back(std::move(area));
    }
  }
  for (const StartStopPattern& s : strokes.reversed_starts) {
    for (const StartStopPattern& t : strokes.reversed_stops) {
      std::vector<Point> area = ReversedArea(s, t, refine_patterns);
      if (keep(area)) result->areas.push_back(std::move(area));
    }
  }
}

// `stroke` cut to the rows `top` to `bottom` inside its own, its ends moved
// along its line.
StartStopPattern StrokeOnRows(const StartStopPattern& stroke, int top, int bottom) {
  const float height = static_cast<float>(stroke.last_row - stroke.first_row);
  const auto at = [&](int row, int first, int last) {
    const float t = static_cast<float>(row - stroke.first_row) / height;
    return static_cast<int>(std::lround(static_cast<float>(first) +
                                        t * static_cast<float>(last - first)));
  };
  return {at(top, stroke.first_x, stroke.last_x),
          top,
          at(top, stroke.first_length, stroke.last_length),
          at(bottom, stroke.first_x, stroke.last_x),
          bottom,
          at(bottom, stroke.first_length, stroke.last_length),
          stroke.count};
}

// Ends of strokes at least this many rows apart make a pair worth cutting to
// the rows both share.
constexpr int kMinEndsApart = 3;

}  // namespace

namespace detector_internal {

void AddPatternStroke(int row, int x, int length,
                      std::vector<StartStopPattern>* patterns) {
  CHECK(patterns != nullptr);
  for (StartStopPattern& p : *patterns) {
    const int gap = row - p.last_row;
    if (p.last_row < row && gap <= kMaxRowGap &&
        std::abs(p.last_x - x) <= gap + 2 &&
        std::abs(p.last_length - length) <= p.last_length / 4) {
      p.last_x = x;
      p.last_row = row;
      p.last_length = length;
      ++p.count;
      return;
    }
  }
  patterns->push_back({x, row, length, x, row, length, 1});
}

std::vector<StartStopPattern> FilterAndClearPatterns(
    std::vector<StartStopPattern>* patterns) {
  std::vector<StartStopPattern> kept;
  for (const StartStopPattern& p : *patterns) {
    const int height = p.last_row - p.first_row;
    if (p.count <= kMinStrokeRows || height <= 0) continue;
    const int extent =
        std::max(p.first_x + p.first_length, p.last_x + p.last_length) -
        std::min(p.first_x, p.last_x);
    if (extent / height <= kMaxWidthToHeight) kept.push_back(p);
  }
  patterns->clear();
  return kept;
}

void JoinBrokenStrokes(std::vector<StartStopPattern>* strokes) {
  CHECK(strokes != nullptr);
  // Each stroke is joined to its nearest continuation only: a busy ground
  // breaks into many strokes, and every joined one multiplies the pairs
  // read after it.
  const size_t count = strokes->size();
  for (size_t i = 0; i < count; ++i) {
    const StartStopPattern upper = (*strokes)[i];
    const int upper_height = upper.last_row - upper.first_row;
    std::optional<StartStopPattern> nearest;
    for (size_t j = 0; j < count; ++j) {
      const StartStopPattern& lower = (*strokes)[j];
      const int lower_height = lower.last_row - lower.first_row;
      const int gap = lower.first_row - upper.last_row;
      if (gap <= 0 || gap > std::min(upper_height, lower_height)) continue;
      if (nearest.has_value() && lower.first_row >= nearest->first_row) continue;
      if (std::abs(upper.last_length - lower.first_length) > upper.last_length / 4) continue;
      // Where the upper stroke's line reaches the lower one's first row.
      const float slope = static_cast<float>(upper.last_x - upper.first_x) /
                          static_cast<float>(upper_height);
      const float reached = static_cast<float>(upper.last_x) + slope * static_cast<float>(gap);
      if (std::fabs(reached - static_cast<float>(lower.first_x)) >
          static_cast<float>(upper.last_length) / 8) {
        continue;
      }
      nearest = lower;
    }
    if (nearest.has_value()) {
      strokes->push_back({upper.first_x, upper.first_row, upper.first_length, nearest->last_x,
                          nearest->last_row, nearest->last_length, upper.count + nearest->count});
    }
  }
}

Point Intersection(int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                   int y4) {
  const int64_t d = static_cast<int64_t>(x1 - x2) * (y3 - y4) -
                    static_cast<int64_t>(y1 - y2) * (x3 - x4);
  if (d == 0) return Point(0, 0);
  const float u = static_cast<float>(x1) * y2 - static_cast<float>(y1) * x2;
  const float v = static_cast<float>(x3) * y4 - static_cast<float>(y3) * x4;
  const float df = static_cast<float>(d);
  return Point(std::floor(((x3 - x4) * u - (x1 - x2) * v) / df),
               std::floor(((y3 - y4) * u - (y1 - y2) * v) / df));
}

}  // namespace detector_internal

PatternStrokes Detector::FindStrokes(const BwImage& image,
                                    const Luminance& luminance,
                                    bool refine_patterns) {
  PatternStrokes lists;
  for (int r = 0; r < image.height(); ++r) {
    const ImageRow& row = image.GetRleRow(r);
    if (static_cast<int>(row.rle.size()) < kMinRuns) continue;
    ScanRow(r, RowRuns(row), refine_patterns, &lists);
  }
  PatternStrokes strokes;
  strokes.starts = FilterAndClearPatterns(&lists.starts);
  strokes.reversed_starts = FilterAndClearPatterns(&lists.reversed_starts);
  strokes.stops = FilterAndClearPatterns(&lists.stops);
  strokes.reversed_stops = FilterAndClearPatterns(&lists.reversed_stops);

  // The stored size of the binary image must be the gray image's.
  const bool gray_matches =
      luminance.data != nullptr &&
      luminance.width == (image.rotated() ? image.height() : image.width()) &&
      luminance.height == (image.rotated() ? image.width() : image.height());
  if (refine_patterns && gray_matches) {
    RectifyPatterns(image, luminance, true, false, &strokes.starts);
    RectifyPatterns(image, luminance, true, true, &strokes.reversed_starts);
    RectifyPatterns(image, luminance, false, false, &strokes.stops);
    RectifyPatterns(image, luminance, false, true, &strokes.reversed_stops);
  }
  return strokes;
}

void Detector::PairStrokes(const PatternStrokes& strokes, bool refine_patterns,
                           DetectorResult* result) {
  CHECK(result != nullptr);
  AppendPairedAreas(strokes, refine_patterns, IsRoughlyRectangular, result);
}

void Detector::PairStrokesSeenSteeply(const PatternStrokes& strokes,
                                      bool refine_patterns, int width,
                                      int height, DetectorResult* result) {
  CHECK(result != nullptr);
  const auto steep = [&](const std::vector<Point>& area) {
    const float cosine = CornerCosine(area);
    return cosine >= kMaxCornerCosine && cosine < kMaxSteepCornerCosine &&
           IsConvexInView(area, width, height) && HasRoomForCodewords(area);
  };
  AppendPairedAreas(strokes, refine_patterns, steep, result);
}

void Detector::PairMendedStrokes(const PatternStrokes& strokes,
                                 bool refine_patterns, DetectorResult* result) {
  CHECK(result != nullptr);
  // The pair cut to the rows both strokes share, where their ends lie
  // apart and they share at least half of each one's rows.
  const auto cut = [](StartStopPattern* s, StartStopPattern* t) {
    const int top = std::max(s->first_row, t->first_row);
    const int bottom = std::min(s->last_row, t->last_row);
    const int shared = bottom - top;
    if (2 * shared < s->last_row - s->first_row ||
        2 * shared < t->last_row - t->first_row) {
      return false;
    }
    if (std::abs(s->first_row - t->first_row) < kMinEndsApart &&
        std::abs(s->last_row - t->last_row) < kMinEndsApart) {
      return false;
    }
    *s = StrokeOnRows(*s, top, bottom);
    *t = StrokeOnRows(*t, top, bottom);
    return true;
  };
  const auto pair = [&](std::vector<StartStopPattern> starts,
                        std::vector<StartStopPattern> stops, bool reversed) {
    const size_t found_starts = starts.size();
    const size_t found_stops = stops.size();
    detector_internal::JoinBrokenStrokes(&starts);
    detector_internal::JoinBrokenStrokes(&stops);
    for (size_t i = 0; i < starts.size(); ++i) {
      for (size_t j = 0; j < stops.size(); ++j) {
        StartStopPattern s = starts[i];
        StartStopPattern t = stops[j];
        const bool joined = i >= found_starts || j >= found_stops;
        if (!cut(&s, &t) && !joined) continue;
        std::vector<Point> area = reversed ? ReversedArea(s, t, refine_patterns)
                                           : ForwardArea(s, t, refine_patterns);
        if (IsRoughlyRectangular(area)) result->areas.push_back(std::move(area));
      }
    }
  };
  pair(strokes.starts, strokes.stops, /*reversed=*/false);
  pair(strokes.reversed_starts, strokes.reversed_stops, /*reversed=*/true);
}

bool Detector::Detect(const BwImage& image, const Luminance& luminance,
                      bool refine_patterns, DetectorResult* result) {
  CHECK(result != nullptr);
  PairStrokes(FindStrokes(image, luminance, refine_patterns), refine_patterns,
              result);
  return true;
}

}  // namespace pelindor::pdf417
