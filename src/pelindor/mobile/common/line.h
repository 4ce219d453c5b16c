// A line in the image plane, a·x + b·y + c = 0, with intersection and offset
// helpers for corner searches and rectification.
#ifndef PELINDOR_MOBILE_COMMON_LINE_H_
#define PELINDOR_MOBILE_COMMON_LINE_H_

#include <optional>

#include "pelindor/mobile/common/point.h"

namespace pelindor {

struct Line {
  // The angle given to vertical lines: the float nearest pi/2.
  static constexpr float kVerticalAngle = 1.5707964f;

  // Non-vertical lines have a = slope, b = -1, c = y-intercept; vertical
  // lines a = 1, b = 0, c = -x.
  float a = 0;
  float b = 0;
  float c = 0;
  // atan(slope), or kVerticalAngle for a vertical line.
  float angle = 0;
  // False when the line was built from two equal points.
  bool valid = false;

  Line() = default;
  // The line through p and q.
  Line(const Point& p, const Point& q);

  // The line through p and q, or nothing when p equals q.
  static std::optional<Line> CreateLine(const Point& p, const Point& q);
  // The line parallel to `line` through `point`.
  static Line CreateParallelLineWithPoint(const Line& line, const Point& point);
  // The point at distance d from q along the line through p and q, beyond q
  // as seen from p. For a vertical line: d above q, whichever side p is on.
  static Point GetPointByDistance(const Point& p, const Point& q, float d);

  // The x of the line at height y; for a horizontal line x = 0 and the
  // result tells whether y lies on it.
  bool GetX(float y, float* x) const;
  // The y of the line at x; for a vertical line y = 0 and the result tells
  // whether x lies on it.
  bool GetY(float x, float* y) const;
  // The crossing of two lines; nothing for parallel lines.
  std::optional<Point> Intersect(const Line& other) const;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_LINE_H_
