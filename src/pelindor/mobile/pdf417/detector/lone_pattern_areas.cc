#include "pelindor/mobile/pdf417/detector/lone_pattern_areas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelindor::pdf417 {
namespace {

using detector_internal::Intersection;

// A pattern alone is taken only when seen on at least this share of the
// rows its stroke spans: a real pattern is seen on nearly every row, while
// strokes chained from chance hits in other symbols' bars are seen on a few
// rows in twenty.
constexpr float kMinRowShare = 0.5f;

bool SeenOnMostRows(const StartStopPattern& p) {
  const int rows = std::abs(p.last_row - p.first_row) + 1;
  return static_cast<float>(p.count) >= kMinRowShare * static_cast<float>(rows);
}

int Round(float v) { return static_cast<int>(std::lround(v)); }

Point Cross(const Point& a, const Point& b, const Point& c, const Point& d) {
  return Intersection(Round(a.x), Round(a.y), Round(b.x), Round(b.y),
                      Round(c.x), Round(c.y), Round(d.x), Round(d.y));
}

// How far, up to `wanted` and at least 0, a point at height `y` may move
// along a unit vector whose y component is `uy` while staying within the
// rows [low, high].
float ReachWithinRows(float y, float uy, float wanted, float low, float high) {
  float reach = wanted;
  if (uy > 0) reach = std::min(reach, (high - y) / uy);
  if (uy < 0) reach = std::min(reach, (low - y) / uy);
  return std::max(reach, 0.0f);
}

// The corners of the part of a symbol between one of its patterns and the
// view's edge, in the view.
struct EdgeArea {
  Point near_top, near_bottom;    // the pattern's outer edge
  Point inner_top, inner_bottom;  // the pattern's inner edge
  Point far_top, far_bottom;      // at the view's edge
};

// The area across the symbol whose pattern's outer edge runs from `top` to
// `bottom` and whose pattern is `top_length` and `bottom_length` pixels
// wide towards `sign` (+1: the symbol lies to the right in the view; -1:
// to the left). Its rows run perpendicular to the stroke until the first
// of the two reaches the view's edge. A pattern may be damaged or cut short
// while the rows of the symbol go on (the row indicators, not the area,
// tell where rows are), so the area reaches up to the stroke's own length
// beyond each end, as far as its far corners stay within the view: outside
// it the warp reads dark pixels. False when nothing lies beyond the
// pattern.
bool AreaTowardsEdge(Point top, Point bottom, int top_length,
                     int bottom_length, int sign, int view_width,
                     int view_height, EdgeArea* area) {
  const float dx = bottom.x - top.x;
  const float dy = bottom.y - top.y;
  const float norm = std::hypot(dx, dy);
  if (norm <= 0) return false;
  const float ux = dx / norm;
  const float uy = dy / norm;
  // A unit normal of the stroke, pointing across the symbol; it must point
  // mostly along the view's rows.
  float nx = uy;
  float ny = -ux;
  if (sign * nx < 0) {
    nx = -nx;
    ny = -ny;
  }
  if (sign * nx < 0.5f) return false;
  const float edge = sign > 0 ? static_cast<float>(view_width - 1) : 0.0f;
  const auto reach_of = [&](const Point& a, const Point& b) {
    return std::min((edge - a.x) / nx, (edge - b.x) / nx);
  };
  // The rows the near corners may take so that the far ones, `rise` rows
  // away, stay inside the view.
  const float rise = reach_of(top, bottom) * ny;
  const float low = std::max(0.0f, -rise);
  const float high = static_cast<float>(view_height - 1) - std::max(0.0f, rise);
  const float above = ReachWithinRows(top.y, -uy, norm, low, high);
  const float below = ReachWithinRows(bottom.y, uy, norm, low, high);
  top = Point(top.x - above * ux, top.y - above * uy);
  bottom = Point(bottom.x + below * ux, bottom.y + below * uy);
  const float reach = reach_of(top, bottom);
  if (reach <= static_cast<float>(std::max(top_length, bottom_length))) {
    return false;
  }
  const auto within_rows = [view_height](float y) {
    return std::clamp(y, 0.0f, static_cast<float>(view_height - 1));
  };
  area->near_top = top;
  area->near_bottom = bottom;
  area->far_top = Point(top.x + reach * nx, within_rows(top.y + reach * ny));
  area->far_bottom =
      Point(bottom.x + reach * nx, within_rows(bottom.y + reach * ny));
  // The inner edge: the outer edge moved by the pattern's width, where it
  // crosses the area's top and bottom.
  const Point inner_top(top.x + sign * top_length, top.y);
  const Point inner_bottom(bottom.x + sign * bottom_length, bottom.y);
  area->inner_top = Cross(top, area->far_top, inner_top, inner_bottom);
  area->inner_bottom = Cross(bottom, area->far_bottom, inner_top, inner_bottom);
  return true;
}

}  // namespace

std::vector<std::vector<Point>> StartOnlyAreas(const BwImage& image,
                                               const PatternStrokes& strokes) {
  std::vector<std::vector<Point>> areas;
  EdgeArea a;
  const auto add = [&](bool made) {
    if (!made) return;
    areas.push_back({a.near_top, a.near_bottom, a.far_top, a.far_bottom,
                     a.inner_top, a.inner_bottom, a.far_top, a.far_bottom});
  };
  for (const StartStopPattern& s : strokes.starts) {
    if (!SeenOnMostRows(s)) continue;
    add(AreaTowardsEdge(Point(s.first_x, s.first_row),
                        Point(s.last_x, s.last_row), s.first_length,
                        s.last_length, +1, image.width(), image.height(), &a));
  }
  // A reversed start belongs to a symbol turned half a turn: the view's
  // bottom row is the symbol's top, and the symbol lies to its left.
  for (const StartStopPattern& s : strokes.reversed_starts) {
    if (!SeenOnMostRows(s)) continue;
    add(AreaTowardsEdge(Point(s.last_x, s.last_row),
                        Point(s.first_x, s.first_row), s.last_length,
                        s.first_length, -1, image.width(), image.height(), &a));
  }
  return areas;
}

std::vector<std::vector<Point>> StopOnlyAreas(const BwImage& image,
                                              const PatternStrokes& strokes) {
  std::vector<std::vector<Point>> areas;
  EdgeArea a;
  const auto add = [&](bool made) {
    if (!made) return;
    areas.push_back({a.far_top, a.far_bottom, a.near_top, a.near_bottom,
                     a.far_top, a.far_bottom, a.inner_top, a.inner_bottom});
  };
  // A stop stroke is anchored at its inner (left) end; the symbol lies to
  // its left.
  for (const StartStopPattern& t : strokes.stops) {
    if (!SeenOnMostRows(t)) continue;
    add(AreaTowardsEdge(Point(t.first_x + t.first_length, t.first_row),
                        Point(t.last_x + t.last_length, t.last_row),
                        t.first_length, t.last_length, -1, image.width(),
                        image.height(), &a));
  }
  // A reversed stop, anchored at its inner (right) end, belongs to a symbol
  // turned half a turn that lies to its right.
  for (const StartStopPattern& t : strokes.reversed_stops) {
    if (!SeenOnMostRows(t)) continue;
    add(AreaTowardsEdge(Point(t.last_x - t.last_length, t.last_row),
                        Point(t.first_x - t.first_length, t.first_row),
                        t.last_length, t.first_length, +1, image.width(),
                        image.height(), &a));
  }
  return areas;
}

}  // namespace pelindor::pdf417
