/*
 * Converts points to int coordinates, compares them and measures lengths and angles; the
 * collinearity test is built on Angle and Distance.
 */
#include "pelindor/mobile/common/point.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelindor {
namespace {

// Truncation toward zero that is defined for every float: NaN gives 0 and
// values outside the int range saturate.
int TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  // INT_MAX has no exact float: the cast rounds it up to 2^31, so >= catches the first float that
  // int cannot hold.
  if (value >= static_cast<float>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (value <= static_cast<float>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

}  // namespace

int Point::GetIntX() const { return TruncateToInt(x); }
int Point::GetIntY() const { return TruncateToInt(y); }

bool Point::operator==(const Point& other) const {
  constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
  return std::fabs(x - other.x) < kEpsilon && std::fabs(y - other.y) < kEpsilon;
}

float Point::DistanceFromOrigin() const { return std::hypot(x, y); }

float Point::Distance(const Point& p, const Point& q) {
  return std::hypot(q.x - p.x, q.y - p.y);
}

float Point::Angle(const Point& u, const Point& v) {
  float cosine = (u * v) / u.DistanceFromOrigin() / v.DistanceFromOrigin();
  // For parallel vectors rounding can push the quotient just past 1, where acos would give NaN.
  return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

bool Point::AreCollinear(const Point& p1, const Point& p2, const Point& p3) {
  // Seen from p3, the two ends lie in opposite directions when p3 is between them, so the angle is
  // near pi. Ends 50 or more apart must reach 3.1, closer ones only 2.9.
  float angle = Angle(p1 - p3, p2 - p3);
  float lower = Distance(p1, p2) >= 50 ? 3.1f : 2.9f;
  float upper = Distance(p1, p2) >= 50 ? 3.2f : 3.4f;
  return angle >= lower && angle <= upper;
}

}  // namespace pelindor
