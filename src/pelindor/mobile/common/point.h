// A point or vector in the image plane with float coordinates: corner points
// of candidates and results, and the geometry of the readers.
#ifndef PELINDOR_MOBILE_COMMON_POINT_H_
#define PELINDOR_MOBILE_COMMON_POINT_H_

namespace pelindor {

struct Point {
  // Image coordinates: x grows to the right, y downwards.
  float x = 0;
  float y = 0;

  constexpr Point() = default;
  constexpr Point(float x, float y) : x(x), y(y) {}

  // Truncated toward zero.
  int GetIntX() const;
  int GetIntY() const;

  // Equal when both coordinates differ by less than the float epsilon.
  bool operator==(const Point& other) const;
  bool operator!=(const Point& other) const { return !(*this == other); }
  Point operator+(const Point& other) const { return {x + other.x, y + other.y}; }
  Point operator-(const Point& other) const { return {x - other.x, y - other.y}; }
  // The dot product.
  float operator*(const Point& other) const { return x * other.x + y * other.y; }

  float DistanceFromOrigin() const;
  static float Distance(const Point& p, const Point& q);
  // The angle between the vectors u and v in radians.
  static float Angle(const Point& u, const Point& v);
  // Whether p3 lies between p1 and p2 on nearly one line.
  static bool AreCollinear(const Point& p1, const Point& p2, const Point& p3);

  void Rescale(float factor) {
    x *= factor;
    y *= factor;
  }
  bool IsInRange(int width, int height) const {
    return x >= 0 && x < width && y >= 0 && y < height;
  }
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_POINT_H_
