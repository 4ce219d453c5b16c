#include "pelindor/deep_learning/mobile/detector/detection_overlap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "s2/s1angle.h"
#include "s2/s2builderutil_snap_functions.h"
#include "s2/s2error.h"
#include "s2/s2latlng.h"
#include "s2/s2loop.h"
#include "s2/s2polygon.h"

namespace pelindor::deep_learning {

pelindor::Point Centre(const std::array<Point, 4>& corners) {
  pelindor::Point centre(0, 0);
  for (const Point& k : corners) {
    centre.x += k.x / 4;
    centre.y += k.y / 4;
  }
  return centre;
}
namespace {

// Pixels become tiny angles, so the spherical polygons are flat to double
// precision and their area ratio is the planar one.
constexpr double kRadiansPerPixel = 1e-9;
// Keypoints farther out than this lie in no image; beyond about 1.5e9
// pixels they would not even be valid latitudes.
constexpr float kMaxCoordinate = 1e7f;
// Smallest turn, relative to the two edges' lengths (the sine of the angle
// between them), at which a corner counts as convex for the planar overlap.
constexpr double kMinConvexTurn = 1e-6;
// The planar and spherical overlaps of convex quadrilaterals agree to about
// 5e-8 (measured over every pair the detector's suppression compared on the
// development images); closer than this to the threshold the decision is
// left to the spherical arithmetic that defines the overlap.
constexpr double kPlanarDecisionMargin = 1e-4;

bool IsUsable(float coordinate) {
  return std::isfinite(coordinate) && std::fabs(coordinate) <= kMaxCoordinate;
}

// The quadrilateral as a polygon on the sphere, or nothing when it is not a
// valid simple loop. The loops are built without the library's automatic
// validity checks, which end the process on bad input; validity is tested
// here instead. Keypoints that are not finite or lie absurdly far out make
// no polygon.
std::unique_ptr<S2Polygon> MakePolygon(const Detection& detection) {
  std::vector<S2Point> vertices;
  vertices.reserve(4);
  for (int i = 3; i >= 0; --i) {
    const Point& p = detection.keypoints[i];
    if (!IsUsable(p.x) || !IsUsable(p.y)) return nullptr;
    vertices.push_back(S2LatLng::FromRadians(static_cast<double>(p.x) * kRadiansPerPixel,
                                             static_cast<double>(p.y) * kRadiansPerPixel)
                           .ToPoint());
  }
  auto loop = std::make_unique<S2Loop>(vertices, S2Debug::DISABLE);
  S2Error error;
  if (loop->FindValidationError(&error)) return nullptr;
  // Keypoints given counter-clockwise on the image would enclose the rest
  // of the sphere; take the small side.
  loop->Normalize();
  return std::make_unique<S2Polygon>(std::move(loop), S2Debug::DISABLE);
}

// Whether the boxes of the two keypoint sets are apart: then the
// quadrilaterals cannot intersect, and the polygon arithmetic is skipped.
bool KeypointBoxesApart(const Detection& a, const Detection& b) {
  const auto box = [](const Detection& d) {
    float box[4] = {d.keypoints[0].x, d.keypoints[0].y, d.keypoints[0].x, d.keypoints[0].y};
    for (const Point& p : d.keypoints) {
      box[0] = std::min(box[0], p.x);
      box[1] = std::min(box[1], p.y);
      box[2] = std::max(box[2], p.x);
      box[3] = std::max(box[3], p.y);
    }
    return std::array<float, 4>{box[0], box[1], box[2], box[3]};
  };
  const std::array<float, 4> ba = box(a);
  const std::array<float, 4> bb = box(b);
  return ba[2] < bb[0] || bb[2] < ba[0] || ba[3] < bb[1] || bb[3] < ba[1];
}

struct PlanarPoint {
  double x;
  double y;
};

double Cross(const PlanarPoint& o, const PlanarPoint& a, const PlanarPoint& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// A clipped quadrilateral, held in place so that the suppression's many
// comparisons allocate nothing. A clip of n corners keeps some k of them
// and adds one per change of side along the outline, at most 2 min(k, n - k)
// (exactly two for a convex outline; rounding may make one not quite
// convex), so at most 3n / 2: four clips of four corners keep at most 19.
struct SmallPolygon {
  std::array<PlanarPoint, 19> points;
  size_t size = 0;

  void push_back(const PlanarPoint& point) { points[size++] = point; }
};

// Twice the signed area (shoelace) of the first `size` points.
double DoubleArea(const PlanarPoint* polygon, size_t size) {
  double sum = 0;
  for (size_t i = 0; i < size; ++i) {
    const PlanarPoint& p = polygon[i];
    const PlanarPoint& q = polygon[(i + 1) % size];
    sum += p.x * q.y - q.x * p.y;
  }
  return sum;
}

// The keypoints as a counter-clockwise (in x-right, y-up terms) convex
// quadrilateral, or false when they are not usable or not strictly convex:
// every turn must be clearly of one sign, so that such a quadrilateral is a
// valid simple loop for the spherical arithmetic as well.
bool ConvexQuad(const Detection& detection, std::array<PlanarPoint, 4>* quad) {
  for (int i = 0; i < 4; ++i) {
    const Point& p = detection.keypoints[i];
    if (!IsUsable(p.x) || !IsUsable(p.y)) return false;
    (*quad)[i] = {static_cast<double>(p.x), static_cast<double>(p.y)};
  }
  int positive = 0;
  int negative = 0;
  for (int i = 0; i < 4; ++i) {
    const PlanarPoint& o = (*quad)[i];
    const PlanarPoint& a = (*quad)[(i + 1) % 4];
    const PlanarPoint& b = (*quad)[(i + 2) % 4];
    const double turn = Cross(o, a, b);
    const double scale = std::hypot(a.x - o.x, a.y - o.y) * std::hypot(b.x - a.x, b.y - a.y);
    if (!(std::fabs(turn) > kMinConvexTurn * scale)) return false;
    (turn > 0 ? positive : negative)++;
  }
  if (positive != 4 && negative != 4) return false;
  if (negative == 4) std::swap((*quad)[1], (*quad)[3]);
  return true;
}

// Intersection over union of two convex quadrilaterals in the plane:
// Sutherland-Hodgman clipping of one by the other's edges.
double ConvexOverlap(const std::array<PlanarPoint, 4>& a, const std::array<PlanarPoint, 4>& b) {
  SmallPolygon buffers[2];
  SmallPolygon* clipped = &buffers[0];
  SmallPolygon* next = &buffers[1];
  for (const PlanarPoint& point : a) clipped->push_back(point);
  for (int e = 0; e < 4 && clipped->size > 0; ++e) {
    const PlanarPoint& p = b[e];
    const PlanarPoint& q = b[(e + 1) % 4];
    next->size = 0;
    for (size_t i = 0; i < clipped->size; ++i) {
      const PlanarPoint& s = clipped->points[i];
      const PlanarPoint& t = clipped->points[(i + 1) % clipped->size];
      const double side_s = Cross(p, q, s);
      const double side_t = Cross(p, q, t);
      if (side_s >= 0) next->push_back(s);
      if ((side_s >= 0) != (side_t >= 0)) {
        const double f = side_s / (side_s - side_t);
        next->push_back({s.x + f * (t.x - s.x), s.y + f * (t.y - s.y)});
      }
    }
    std::swap(clipped, next);
  }
  const double intersection =
      clipped->size >= 3 ? std::fabs(DoubleArea(clipped->points.data(), clipped->size)) : 0.0;
  const double area_a = std::fabs(DoubleArea(a.data(), a.size()));
  const double area_b = std::fabs(DoubleArea(b.data(), b.size()));
  const double union_area = area_a + area_b - intersection;
  return union_area > 0 ? intersection / union_area : 0.0;
}

std::optional<double> Area(bool ok, const S2Polygon& polygon) {
  if (!ok) return std::nullopt;
  const double area = polygon.GetArea();
  if (!std::isfinite(area)) return std::nullopt;
  return area;
}

}  // namespace

float DetectionOverlap(const Detection& a, const Detection& b) {
  if (KeypointBoxesApart(a, b)) return 0;
  const std::unique_ptr<S2Polygon> pa = MakePolygon(a);
  const std::unique_ptr<S2Polygon> pb = MakePolygon(b);
  if (pa == nullptr || pb == nullptr) return 0;
  const s2builderutil::IdentitySnapFunction snap(S1Angle::Zero());
  S2Polygon intersection;
  intersection.set_s2debug_override(S2Debug::DISABLE);
  S2Error intersection_error;
  const std::optional<double> intersection_area =
      Area(intersection.InitToIntersection(*pa, *pb, snap, &intersection_error), intersection);
  S2Polygon union_polygon;
  union_polygon.set_s2debug_override(S2Debug::DISABLE);
  S2Error union_error;
  const std::optional<double> union_area =
      Area(union_polygon.InitToUnion(*pa, *pb, snap, &union_error), union_polygon);
  if (!intersection_area || !union_area) return 0;
  const float overlap = static_cast<float>(*intersection_area / *union_area);
  return std::isfinite(overlap) ? overlap : 0;
}

bool OverlapReaches(const Detection& a, const Detection& b, float threshold) {
  if (KeypointBoxesApart(a, b)) return 0 >= threshold;
  std::array<PlanarPoint, 4> qa;
  std::array<PlanarPoint, 4> qb;
  if (ConvexQuad(a, &qa) && ConvexQuad(b, &qb)) {
    const double planar = ConvexOverlap(qa, qb);
    if (std::fabs(planar - static_cast<double>(threshold)) > kPlanarDecisionMargin) {
      return planar >= static_cast<double>(threshold);
    }
  }
  return DetectionOverlap(a, b) >= threshold;
}

}  // namespace pelindor::deep_learning
