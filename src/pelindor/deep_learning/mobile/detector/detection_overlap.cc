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
namespace {

// Pixels become tiny angles, so the spherical polygons are flat to double
// precision and their area ratio is the planar one.
constexpr double kRadiansPerPixel = 1e-9;
// Keypoints farther out than this lie in no image; beyond about 1.5e9
// pixels they would not even be valid latitudes.
constexpr float kMaxCoordinate = 1e7f;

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

}  // namespace pelindor::deep_learning
