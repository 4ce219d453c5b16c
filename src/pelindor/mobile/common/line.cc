/*
 * Builds lines from two points and derives parallels, offsets and crossings from their
 * coefficients. The constructor fixes one normal form, with b = -1 or, for vertical lines, a = 1
 * and b = 0; the other methods branch on a zero a or b to avoid dividing by it.
 */
#include "pelindor/mobile/common/line.h"

#include <cmath>
#include <limits>

namespace pelindor {

Line::Line(const Point& p, const Point& q) {
  if (p.x != q.x) {
    const float slope = (p.y - q.y) / (p.x - q.x);
    a = slope;
    b = -1;
    c = p.y - p.x * slope;
    angle = std::atan(slope);
    valid = true;
  } else if (p.y != q.y) {
    a = 1;
    b = 0;
    c = -p.x;
    angle = kVerticalAngle;
    valid = true;
  }
}

std::optional<Line> Line::CreateLine(const Point& p, const Point& q) {
  Line line(p, q);
  if (!line.valid) return std::nullopt;
  return line;
}

Line Line::CreateParallelLineWithPoint(const Line& line, const Point& point) {
  Line parallel;
  if (line.b == 0) {
    parallel.a = 1;
    parallel.b = 0;
    parallel.c = -point.x;
  } else {
    parallel.a = line.a;
    parallel.b = line.b;
    parallel.c = -line.a * point.x - line.b * point.y;
  }
  parallel.angle = line.angle;
  parallel.valid = true;
  return parallel;
}

Point Line::GetPointByDistance(const Point& p, const Point& q, float d) {
  const Line line(p, q);
  const float cos_angle = std::cos(line.angle);
  const float sin_angle = std::sin(line.angle);
  // Compared in double: pi/2 rounded to float equals kVerticalAngle, and the test would fail.
  if (static_cast<double>(line.angle) > M_PI / 2) {
    // Vertical: the float angle lies just above pi/2.
    return {q.x + d * cos_angle, q.y - d * sin_angle};
  }
  // The arctangent has lost the direction from p to q, so the order of the x values restores it.
  // Equal points have angle 0 and move along +x.
  if (p.x <= q.x) return {q.x + d * cos_angle, q.y + d * sin_angle};
  return {q.x - d * cos_angle, q.y - d * sin_angle};
}

bool Line::GetX(float y, float* x) const {
  if (a != 0) {
    *x = (-b * y - c) / a;
    return true;
  }
  *x = 0;
  return b * y + c == 0;
}

bool Line::GetY(float x, float* y) const {
  if (b != 0) {
    *y = (-a * x - c) / b;
    return true;
  }
  *y = 0;
  return a * x + c == 0;
}

std::optional<Point> Line::Intersect(const Line& other) const {
  if (std::fabs(angle - other.angle) < std::numeric_limits<float>::epsilon()) {
    return std::nullopt;
  }
  float x;
  float y;
  if (a != 0 && other.a != 0) {
    // Scaling this line by the ratio and subtracting cancels x, leaving y.
    const float ratio = other.a / a;
    y = (ratio * c - other.c) / (other.b - ratio * b);
    x = (-other.b * y - other.c) / other.a;
  } else if (a == 0) {
    // This line is horizontal; the other is not, or the angles would have matched above.
    y = -c / b;
    x = (-other.b * y - other.c) / other.a;
  } else {
    y = -other.c / other.b;
    x = (-b * y - c) / a;
  }
  return Point(x, y);
}

}  // namespace pelindor
