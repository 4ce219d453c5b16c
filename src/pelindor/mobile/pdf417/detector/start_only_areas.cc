#include "pelindor/mobile/pdf417/detector/start_only_areas.h"

#include <algorithm>
#include <cmath>

namespace pelindor::pdf417 {
namespace {

using detector_internal::Intersection;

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

// The area of the symbol whose start pattern runs from `top` to `bottom`
// (outer edge) and is `top_length` and `bottom_length` pixels wide towards
// `sign` (+1: rightwards, the symbol reads left to right in the view; -1:
// leftwards). Its rows run perpendicular to the stroke until the first of
// the two reaches the view's edge. A start pattern may be damaged or cut
// short while the rows of the symbol go on (the row indicators, not the
// area, tell where rows are), so the area reaches up to the stroke's own
// length beyond each end, as far as its far corners stay within the view:
// outside it the warp reads dark pixels. Empty when nothing lies beyond
// the start pattern.
std::vector<Point> AreaTowardsEdge(Point top, Point bottom, int top_length,
                                   int bottom_length, int sign,
                                   int view_width, int view_height) {
  const float dx = bottom.x - top.x;
  const float dy = bottom.y - top.y;
  const float norm = std::hypot(dx, dy);
  if (norm <= 0) return {};
  const float ux = dx / norm;
  const float uy = dy / norm;
  // The unit normal of the stroke, turned from top to bottom, points
  // across the symbol; it must point mostly along the view's rows.
  const float nx = uy;
  const float ny = -ux;
  if (sign * nx < 0.5f) return {};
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
    return {};
  }
  const auto within_rows = [view_height](float y) {
    return std::clamp(y, 0.0f, static_cast<float>(view_height - 1));
  };
  const Point far_top(top.x + reach * nx, within_rows(top.y + reach * ny));
  const Point far_bottom(bottom.x + reach * nx,
                         within_rows(bottom.y + reach * ny));
  // The start pattern's inner edge: its anchors moved by its width.
  const Point inner_top(top.x + sign * top_length, top.y);
  const Point inner_bottom(bottom.x + sign * bottom_length, bottom.y);
  return {top,
          bottom,
          far_top,
          far_bottom,
          Cross(top, far_top, inner_top, inner_bottom),
          Cross(bottom, far_bottom, inner_top, inner_bottom),
          far_top,
          far_bottom};
}

}  // namespace

std::vector<std::vector<Point>> StartOnlyAreas(const BwImage& image,
                                               const PatternStrokes& strokes) {
  std::vector<std::vector<Point>> areas;
  const auto add = [&areas](std::vector<Point> area) {
    if (!area.empty()) areas.push_back(std::move(area));
  };
  for (const StartStopPattern& s : strokes.starts) {
    add(AreaTowardsEdge(Point(s.first_x, s.first_row),
                        Point(s.last_x, s.last_row), s.first_length,
                        s.last_length, +1, image.width(), image.height()));
  }
  // A reversed start belongs to a symbol turned half a turn: the view's
  // bottom row is the symbol's top, and the symbol lies to its left.
  for (const StartStopPattern& s : strokes.reversed_starts) {
    add(AreaTowardsEdge(Point(s.last_x, s.last_row),
                        Point(s.first_x, s.first_row), s.last_length,
                        s.first_length, -1, image.width(), image.height()));
  }
  return areas;
}

}  // namespace pelindor::pdf417
