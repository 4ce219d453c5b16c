#include "pelindor/mobile/datamatrix/detector/dark_regions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace pelindor {
namespace datamatrix {
namespace {

// The longest rectangular symbols are 18 times as long as they are high.
constexpr float kMaxAspect = 18;
// A symbol's modules are about half dark, its solid edges wholly so.
constexpr float kMinDarkShare = 1.0f / 3;
// A second orientation of the rectangle is kept when it differs from the
// smallest by at least this angle (radians, about 15 degrees, modulo a
// quarter turn) and encloses at most this much more area.
constexpr float kMinOrientationGap = 0.26f;
constexpr float kMaxAreaRatio = 1.25f;
// Regions whose rectangles are sought, as a multiple of the outlines asked
// for: the largest regions by pixel count, of which some fail the tests.
constexpr size_t kRegionsPerOutline = 4;
// A region's quadrilateral is kept when one of its corners lies further
// than this share of the rectangle's short side from every corner of the
// rectangle: nearer, the outline fit's own search reaches it from the
// rectangle.
constexpr float kMinQuadrilateralGap = 0.1f;
// A region whose quadrilateral covers less of its hull is rounder than a
// symbol seen at a slant (a blob of the background); one darker than this
// within its quadrilateral has no light data modules.
constexpr float kMinQuadrilateralShare = 0.92f;
constexpr float kMaxQuadrilateralDarkShare = 0.8f;
// A quadrilateral along the hull's sides is kept when one of its corners
// lies further than this from every corner of the largest one, in pixels
// and as a share of the rectangle's short side: nearer, the outline fit
// reaches it from there.
constexpr float kMinSideLineGap = 2;
constexpr float kMinSideLineGapShare = 0.05f;
// How far a rectangle's corners may lie outside the image, in pixels: a
// symbol the image cuts is not read, and a dark ground around the print
// encloses a rectangle far larger than the image.
constexpr float kMaxOutside = 1;

struct Run {
  int y;
  int x0;  // First pixel.
  int x1;  // One past the last pixel.
};

int Find(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void Unite(std::vector<int>& parent, int a, int b) {
  a = Find(parent, a);
  b = Find(parent, b);
  if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

struct IntPoint {
  int64_t x;
  int64_t y;
  bool operator<(const IntPoint& o) const { return x < o.x || (x == o.x && y < o.y); }
  bool operator==(const IntPoint& o) const { return x == o.x && y == o.y; }
};

int64_t Cross(const IntPoint& o, const IntPoint& a, const IntPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull, counter-clockwise in a y-up frame, without repeated or
// collinear points.
std::vector<IntPoint> ConvexHull(std::vector<IntPoint> points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  std::vector<IntPoint> hull(2 * points.size());
  size_t k = 0;
  for (const IntPoint& p : points) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  const size_t lower = k + 1;
  for (size_t i = points.size() - 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

struct Rectangle {
  float area = 0;
  float angle = 0;  // Of its first side, in [0, pi / 2).
  float short_side = 0;
  float long_side = 0;
  RegionOutline corners;
};

// The rectangle around `hull` with one side along the hull's edge `i`.
Rectangle AlongEdge(const std::vector<IntPoint>& hull, size_t i) {
  const IntPoint& a = hull[i];
  const IntPoint& b = hull[(i + 1) % hull.size()];
  const float dx = static_cast<float>(b.x - a.x);
  const float dy = static_cast<float>(b.y - a.y);
  const float length = std::hypot(dx, dy);
  const Point u(dx / length, dy / length);
  const Point v(-u.y, u.x);
  float min_u = 0;
  float max_u = 0;
  float min_v = 0;
  float max_v = 0;
  bool first = true;
  for (const IntPoint& p : hull) {
    const Point q(static_cast<float>(p.x - a.x), static_cast<float>(p.y - a.y));
    const float pu = q * u;
    const float pv = q * v;
    if (first) {
      min_u = max_u = pu;
      min_v = max_v = pv;
      first = false;
    }
    min_u = std::min(min_u, pu);
    max_u = std::max(max_u, pu);
    min_v = std::min(min_v, pv);
    max_v = std::max(max_v, pv);
  }
  Rectangle r;
  const float w = max_u - min_u;
  const float h = max_v - min_v;
  r.area = w * h;
  r.short_side = std::min(w, h);
  r.long_side = std::max(w, h);
  r.angle = std::fmod(std::atan2(u.y, u.x) + 2 * static_cast<float>(M_PI),
                      static_cast<float>(M_PI) / 2);
  const Point origin(static_cast<float>(a.x), static_cast<float>(a.y));
  const auto at = [&](float pu, float pv) {
    return Point(origin.x + u.x * pu + v.x * pv, origin.y + u.y * pu + v.y * pv);
  };
  r.corners = {at(min_u, min_v), at(max_u, min_v), at(max_u, max_v), at(min_u, max_v)};
  return r;
}

// The angle between two orientations modulo a quarter turn.
float OrientationGap(float a, float b) {
  const float quarter = static_cast<float>(M_PI) / 2;
  const float d = std::fabs(a - b);
  return std::min(d, quarter - d);
}

// Twice the area of the triangle (a, b, c), positive either way round.
int64_t TwiceArea(const IntPoint& a, const IntPoint& b, const IntPoint& c) {
  const int64_t cross = Cross(a, b, c);
  return cross < 0 ? -cross : cross;
}

// The quadrilateral of the largest area with its corners among the
// vertices of `hull` (convex, at least four vertices), in order around it;
// the corners' indices into `hull` go to `indices`. For each diagonal the
// farthest vertex on either side moves on only as the diagonal's far end
// moves on, so each first vertex costs one pass.
RegionOutline LargestQuadrilateral(const std::vector<IntPoint>& hull,
                                   std::array<size_t, 4>* indices) {
  const size_t h = hull.size();
  const auto at = [&](size_t i) -> const IntPoint& { return hull[i % h]; };
  int64_t best = -1;
  size_t corners[4] = {0, 1, 2, 3};
  for (size_t i = 0; i < h; ++i) {
    size_t k = i + 1;
    size_t l = i + 3;
    for (size_t j = i + 2; j + 1 < i + h; ++j) {
      while (k + 1 < j && TwiceArea(at(i), at(k + 1), at(j)) >= TwiceArea(at(i), at(k), at(j))) {
        ++k;
      }
      l = std::max(l, j + 1);
      while (l + 1 < i + h &&
             TwiceArea(at(j), at(l + 1), at(i)) >= TwiceArea(at(j), at(l), at(i))) {
        ++l;
      }
      const int64_t area = TwiceArea(at(i), at(k), at(j)) + TwiceArea(at(j), at(l), at(i));
      if (area > best) {
        best = area;
        corners[0] = i;
        corners[1] = k % h;
        corners[2] = j % h;
        corners[3] = l % h;
      }
    }
  }
  RegionOutline outline;
  for (int c = 0; c < 4; ++c) {
    const IntPoint& p = hull[corners[c]];
    outline[c] = Point(static_cast<float>(p.x), static_cast<float>(p.y));
    (*indices)[c] = corners[c];
  }
  return outline;
}

// The quadrilateral whose sides run along the longest hull edge between
// each two consecutive corners of the largest one (`indices`), its corners
// where the sides meet: a corner the binarizer cut off is a short hull edge
// the largest quadrilateral takes one end of, turning a side away from the
// symbol's edge. False where two sides meet at under about 17 degrees or a
// corner moves further than half the shorter side beside it.
constexpr float kMinSideSine = 0.3f;
constexpr float kMaxSideLineMoveShare = 0.5f;

bool SideLineQuadrilateral(const std::vector<IntPoint>& hull,
                           const std::array<size_t, 4>& indices, const RegionOutline& largest,
                           RegionOutline* outline) {
  const size_t h = hull.size();
  Point from[4];
  Point direction[4];
  for (int side = 0; side < 4; ++side) {
    const size_t first = indices[side];
    size_t last = indices[(side + 1) % 4];
    if (last <= first) last += h;
    int64_t longest = -1;
    for (size_t i = first; i < last; ++i) {
      const IntPoint& a = hull[i % h];
      const IntPoint& b = hull[(i + 1) % h];
      const int64_t length2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
      if (length2 > longest) {
        longest = length2;
        from[side] = Point(static_cast<float>(a.x), static_cast<float>(a.y));
        direction[side] = Point(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y));
      }
    }
  }
  for (int corner = 0; corner < 4; ++corner) {
    const int before = (corner + 3) % 4;
    const Point& d1 = direction[before];
    const Point& d2 = direction[corner];
    const float denominator = d1.x * d2.y - d1.y * d2.x;
    const float norms = std::hypot(d1.x, d1.y) * std::hypot(d2.x, d2.y);
    if (!(std::fabs(denominator) > kMinSideSine * norms)) return false;
    const Point between = from[corner] - from[before];
    const float t = (between.x * d2.y - between.y * d2.x) / denominator;
    const Point meet(from[before].x + d1.x * t, from[before].y + d1.y * t);
    const float shorter =
        std::min(Point::Distance(largest[before], largest[corner]),
                 Point::Distance(largest[corner], largest[(corner + 1) % 4]));
    if (!(Point::Distance(meet, largest[corner]) <= kMaxSideLineMoveShare * shorter)) {
      return false;
    }
    (*outline)[corner] = meet;
  }
  return true;
}

// The area of a polygon of points with x and y members, in order around it.
template <typename Polygon>
float PolygonArea(const Polygon& polygon) {
  double twice = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const auto& a = polygon[i];
    const auto& b = polygon[(i + 1) % polygon.size()];
    twice += static_cast<double>(a.x) * static_cast<double>(b.y) -
             static_cast<double>(b.x) * static_cast<double>(a.y);
  }
  return static_cast<float>(std::fabs(twice) / 2);
}

// The largest distance from a corner of `a` to the nearest corner of `b`.
float FarthestCornerGap(const RegionOutline& a, const RegionOutline& b) {
  float farthest = 0;
  for (const Point& p : a) {
    float nearest = std::numeric_limits<float>::infinity();
    for (const Point& q : b) nearest = std::min(nearest, Point::Distance(p, q));
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

}  // namespace

std::vector<RegionOutline> DarkRegionOutlines(const BwImage& image, int min_side,
                                              size_t max_regions, int max_side,
                                              std::vector<RegionOutline>* quadrilaterals,
                                              int min_extent) {
  std::vector<RegionOutline> outlines;
  if (image.rotated() || image.flipped() || max_regions == 0) return outlines;
  const int height = image.height();

  // Dark runs, row by row, joined into regions where they touch (diagonal
  // neighbours included).
  std::vector<Run> runs;
  std::vector<int> parent;
  size_t previous_begin = 0;
  for (int y = 0; y < height; ++y) {
    const ImageRow& row = image.GetRleRow(y);
    const size_t begin = runs.size();
    for (size_t k = 1; k < row.rle.size(); k += 2) {
      if (row.rle[k] <= 0) continue;
      runs.push_back({y, row.rle_position[k], row.rle_position[k] + row.rle[k]});
      parent.push_back(static_cast<int>(parent.size()));
    }
    size_t i = previous_begin;
    size_t j = begin;
    while (i < begin && j < runs.size()) {
      const Run& a = runs[i];
      const Run& b = runs[j];
      if (a.x0 <= b.x1 && b.x0 <= a.x1) Unite(parent, static_cast<int>(i), static_cast<int>(j));
      if (a.x1 < b.x1) {
        ++i;
      } else {
        ++j;
      }
    }
    previous_begin = begin;
  }
  if (runs.empty()) return outlines;

  // Pixel counts and extents of the regions, at their roots.
  const size_t n = runs.size();
  std::vector<int64_t> pixels(n, 0);
  std::vector<int> min_x(n, INT32_MAX), max_x(n, -1), min_y(n, INT32_MAX), max_y(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const int root = Find(parent, static_cast<int>(i));
    const Run& run = runs[i];
    pixels[root] += run.x1 - run.x0;
    min_x[root] = std::min(min_x[root], run.x0);
    max_x[root] = std::max(max_x[root], run.x1);
    min_y[root] = std::min(min_y[root], run.y);
    max_y[root] = std::max(max_y[root], run.y + 1);
  }
  const int64_t min_pixels =
      static_cast<int64_t>(kMinDarkShare * static_cast<float>(min_side) *
                           static_cast<float>(min_side));
  std::vector<int> roots;
  for (size_t i = 0; i < n; ++i) {
    if (parent[i] != static_cast<int>(i)) continue;
    if (max_x[i] - min_x[i] < min_side || max_y[i] - min_y[i] < min_side) continue;
    if (max_side > 0 && (max_x[i] - min_x[i] > max_side || max_y[i] - min_y[i] > max_side)) {
      continue;
    }
    if (max_x[i] - min_x[i] <= min_extent && max_y[i] - min_y[i] <= min_extent) continue;
    if (pixels[i] < min_pixels) continue;
    roots.push_back(static_cast<int>(i));
  }
  std::sort(roots.begin(), roots.end(), [&](int a, int b) {
    return pixels[a] != pixels[b] ? pixels[a] > pixels[b] : a < b;
  });
  if (roots.size() > kRegionsPerOutline * max_regions) {
    roots.resize(kRegionsPerOutline * max_regions);
  }

  // The pixel corners of each chosen region's leftmost and rightmost pixel
  // in each of its rows, for its hull; runs come row by row, left to right.
  struct RowSpan {
    int y = -1;
    int x0 = 0;
    int x1 = 0;
  };
  std::vector<int> slot(n, -1);
  for (size_t s = 0; s < roots.size(); ++s) slot[roots[s]] = static_cast<int>(s);
  std::vector<std::vector<IntPoint>> points(roots.size());
  std::vector<RowSpan> spans(roots.size());
  const auto flush = [&](size_t s) {
    const RowSpan& span = spans[s];
    if (span.y < 0) return;
    points[s].push_back({span.x0, span.y});
    points[s].push_back({span.x1, span.y});
    points[s].push_back({span.x0, span.y + 1});
    points[s].push_back({span.x1, span.y + 1});
  };
  for (size_t i = 0; i < n; ++i) {
    const int s = slot[Find(parent, static_cast<int>(i))];
    if (s < 0) continue;
    const Run& run = runs[i];
    RowSpan& span = spans[s];
    if (span.y == run.y) {
      span.x1 = run.x1;
      continue;
    }
    flush(s);
    span = {run.y, run.x0, run.x1};
  }
  for (size_t s = 0; s < roots.size(); ++s) flush(s);

  std::vector<Rectangle> found;
  std::vector<Rectangle> quads;
  std::vector<Rectangle> side_quads;
  for (size_t s = 0; s < roots.size(); ++s) {
    const std::vector<IntPoint> hull = ConvexHull(std::move(points[s]));
    if (hull.size() < 3) continue;
    std::vector<Rectangle> rectangles;
    rectangles.reserve(hull.size());
    for (size_t i = 0; i < hull.size(); ++i) rectangles.push_back(AlongEdge(hull, i));
    const auto smallest = std::min_element(
        rectangles.begin(), rectangles.end(),
        [](const Rectangle& a, const Rectangle& b) { return a.area < b.area; });
    const Rectangle best = *smallest;
    const Rectangle* second = nullptr;
    for (const Rectangle& r : rectangles) {
      if (OrientationGap(r.angle, best.angle) < kMinOrientationGap) continue;
      if (second == nullptr || r.area < second->area) second = &r;
    }
    const float dark = static_cast<float>(pixels[roots[s]]);
    bool kept = false;
    for (const Rectangle* r : {&best, second}) {
      if (r == nullptr || r->area > kMaxAreaRatio * best.area) continue;
      if (r->short_side < static_cast<float>(min_side) ||
          r->long_side > kMaxAspect * r->short_side || dark < kMinDarkShare * r->area) {
        continue;
      }
      const bool inside = std::all_of(r->corners.begin(), r->corners.end(), [&](const Point& p) {
        return p.x >= -kMaxOutside && p.y >= -kMaxOutside &&
               p.x <= static_cast<float>(image.width()) + kMaxOutside &&
               p.y <= static_cast<float>(height) + kMaxOutside;
      });
      if (!inside) continue;
      found.push_back(*r);
      kept = true;
    }
    if (quadrilaterals != nullptr && hull.size() >= 4 && kept) {
      Rectangle quad = best;
      std::array<size_t, 4> indices;
      quad.corners = LargestQuadrilateral(hull, &indices);
      const float quad_area = PolygonArea(quad.corners);
      const float hull_area = PolygonArea(hull);
      if (FarthestCornerGap(quad.corners, best.corners) > kMinQuadrilateralGap * best.short_side &&
          quad_area >= kMinQuadrilateralShare * hull_area &&
          dark <= kMaxQuadrilateralDarkShare * quad_area) {
        quads.push_back(quad);
      }
      Rectangle sides = best;
      if (SideLineQuadrilateral(hull, indices, quad.corners, &sides.corners) &&
          FarthestCornerGap(sides.corners, quad.corners) >
              std::max(kMinSideLineGap, kMinSideLineGapShare * best.short_side) &&
          quad_area >= kMinQuadrilateralShare * hull_area &&
          dark <= kMaxQuadrilateralDarkShare * PolygonArea(sides.corners)) {
        side_quads.push_back(sides);
      }
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Rectangle& a, const Rectangle& b) { return a.area > b.area; });
  for (size_t i = 0; i < found.size() && outlines.size() < max_regions; ++i) {
    outlines.push_back(found[i].corners);
  }
  std::stable_sort(quads.begin(), quads.end(),
                   [](const Rectangle& a, const Rectangle& b) { return a.area > b.area; });
  for (size_t i = 0; i < quads.size() && i < max_regions; ++i) {
    quadrilaterals->push_back(quads[i].corners);
  }
  std::stable_sort(side_quads.begin(), side_quads.end(),
                   [](const Rectangle& a, const Rectangle& b) { return a.area > b.area; });
  for (size_t i = 0; i < side_quads.size() && i < max_regions; ++i) {
    quadrilaterals->push_back(side_quads[i].corners);
  }
  return outlines;
}

}  // namespace datamatrix
}  // namespace pelindor
