#include "pelindor/mobile/qrcode/detector/finder_outline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/qrcode/detector/detector.h"

namespace pelindor {
namespace qrcode {
namespace {

constexpr float kPi = 3.14159265358979323846f;
// Rays traced from a finder's centre, and their step in pixels.
constexpr int kRays = 64;
constexpr float kRayStep = 0.5f;
// A ray ends within this many of the finder's module sizes: the outer
// square reaches 3.5 modules (5 on its diagonal) at the module size the
// runs measured, more on the far side of a strongly tilted finder.
constexpr float kMaxRayModules = 10;
// The ring and the outer square along a ray: between these many of the
// modules the centre's reach gives it, give or take kRingSlack pixels.
constexpr float kMinRingModules = 0.4f;
constexpr float kMaxRingModules = 2.0f;
constexpr float kRingSlack = 1.0f;
// A ray's reach may differ from the median of its kNeighbourRays neighbours
// on either side by this share of it.
constexpr int kNeighbourRays = 2;
constexpr float kMaxReachDeviation = 0.4f;
// At least this share of the rays must reach the outer edge.
constexpr float kMinRayShare = 0.75f;
// A side is fitted to the outline points away from its corners by this
// share of its length.
constexpr float kSideMargin = 0.2f;
// A side's line is the one through two of its points that most of its
// points lie within this many module sizes (and at least kMinSideResidual
// pixels) of, refitted to those points.
constexpr float kMaxSideResidual = 0.25f;
constexpr float kMinSideResidual = 0.75f;
// At least this share of the outline points must lie within
// max(kMaxOffsetPixels, kMaxOffsetModules modules) of a side.
constexpr float kMinInlierShare = 0.8f;
constexpr float kMaxOffsetPixels = 1.5f;
constexpr float kMaxOffsetModules = 0.5f;
// The symbol sizes a dimension estimate may name.
constexpr int kMinDimension = 21;
// The farthest, in modules, a perspective view through the centre squares
// may leave one of their corners from its trace.
constexpr float kMaxCentreResidual = 0.35f;
constexpr int kMaxDimension = 177;

float Cross(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }

// The point where the line through p with direction u meets the line
// through q with direction v.
std::optional<Point> Intersect(const Point& p, const Point& u, const Point& q,
                               const Point& v) {
  const float denominator = Cross(u, v);
  if (std::fabs(denominator) < 1e-6f * std::hypot(u.x, u.y) * std::hypot(v.x, v.y)) {
    return std::nullopt;
  }
  const float t = Cross(q - p, v) / denominator;
  return Point(p.x + t * u.x, p.y + t * u.y);
}

float DistanceToLine(const Point& p, const Point& a, const Point& b) {
  const Point d = b - a;
  const float length = std::hypot(d.x, d.y);
  return length > 0 ? std::fabs(Cross(d, p - a)) / length : std::hypot(p.x - a.x, p.y - a.y);
}

// Where a ray from the centre leaves the outer square: after the centre's
// colour, the ring's and the outer square's, at the first pixel of the
// ring's colour again; or, for the centre square, where it enters the ring.
// Along any ray through a finder the centre reaches 1.5 modules out and the
// ring and the outer square one module each; a ray whose ring or outer
// square is far off the module the centre gives it ran through a gap into
// neighbouring print (or the ground beyond a thin quiet zone), or crossed a
// ring thinned away near an acute corner, and ends nowhere.
std::optional<Point> RayEnd(const BwImage& image, const Point& centre,
                            float dx, float dy, bool centre_colour,
                            float max_distance, FinderSquare square) {
  int phase = 0;  // 0 centre, 1 ring, 2 outer square.
  float ring_start = 0;
  float outer_start = 0;
  float last_outer = 0;
  for (float d = 0; d <= max_distance; d += kRayStep) {
    const float x = centre.x + d * dx;
    const float y = centre.y + d * dy;
    if (!(x >= 0 && y >= 0 && x < image.width() && y < image.height())) {
      return std::nullopt;
    }
    const bool is_centre_colour =
        image.Get(static_cast<int>(x), static_cast<int>(y)) == centre_colour;
    if (phase == 0 && !is_centre_colour) {
      phase = 1;
      ring_start = d;
    } else if (phase == 1 && is_centre_colour) {
      phase = 2;
      outer_start = d;
      last_outer = d;
      if (square == FinderSquare::kCentre) {
        const float module = ring_start / 1.5f;
        const float ring = outer_start - ring_start;
        if (ring < kMinRingModules * module - kRingSlack ||
            ring > kMaxRingModules * module + kRingSlack) {
          return std::nullopt;
        }
        const float edge = ring_start - kRayStep / 2;
        return Point(centre.x + edge * dx, centre.y + edge * dy);
      }
    } else if (phase == 2) {
      if (is_centre_colour) {
        last_outer = d;
      } else {
        const float edge = last_outer + kRayStep / 2;
        const float module = ring_start / 1.5f;
        const float low = kMinRingModules * module - kRingSlack;
        const float high = kMaxRingModules * module + kRingSlack;
        const float ring = outer_start - ring_start;
        const float outer = edge - outer_start;
        if (ring < low || ring > high || outer < low || outer > high) {
          return std::nullopt;
        }
        return Point(centre.x + edge * dx, centre.y + edge * dy);
      }
    }
  }
  return std::nullopt;
}

// The least-squares line through `points`: a point on it and its direction.
bool FitLine(const std::vector<Point>& points, Point* on, Point* direction) {
  if (points.size() < 3) return false;
  Point mean(0, 0);
  for (const Point& p : points) mean = mean + p;
  mean = Point(mean.x / points.size(), mean.y / points.size());
  float sxx = 0, sxy = 0, syy = 0;
  for (const Point& p : points) {
    const Point d = p - mean;
    sxx += d.x * d.x;
    sxy += d.x * d.y;
    syy += d.y * d.y;
  }
  const float angle = 0.5f * std::atan2(2 * sxy, sxx - syy);
  *on = mean;
  *direction = Point(std::cos(angle), std::sin(angle));
  return true;
}

// The line of one side of an outline through `points`: of the lines through
// two of them, the one the most points lie within `tolerance` of (the
// closest fit among equals), refitted to those points. Rays that ended early
// on a ring thinned to a pixel near an acute corner, or ran on through a
// gap, leave points off the side that a least-squares fit of all of them
// would bend towards.
bool FitSide(const std::vector<Point>& points, float tolerance, Point* on,
             Point* direction) {
  const size_t n = points.size();
  if (n < 3) return false;
  size_t best_count = 0;
  float best_spread = 0;
  Point best_a, best_b;
  // The points come in their order along the side; lines through two of
  // them a third of the side apart or more are the ones worth trying.
  const size_t apart = std::max<size_t>(1, n / 3);
  for (size_t i = 0; i + apart < n; ++i) {
    for (size_t j = i + apart; j < n; ++j) {
      const Point& a = points[i];
      const Point& b = points[j];
      const Point d = b - a;
      const float length = std::hypot(d.x, d.y);
      if (length < 1) continue;
      const float reach = tolerance * length;
      size_t count = 0;
      float spread = 0;
      for (const Point& p : points) {
        const float off = std::fabs(Cross(d, p - a));
        if (off <= reach) {
          ++count;
          spread += off / length;
        }
      }
      if (count > best_count || (count == best_count && spread < best_spread)) {
        best_count = count;
        best_spread = spread;
        best_a = a;
        best_b = b;
      }
    }
  }
  if (best_count < 2) return false;
  std::vector<Point> close;
  close.reserve(best_count);
  for (const Point& p : points) {
    if (DistanceToLine(p, best_a, best_b) <= tolerance) close.push_back(p);
  }
  if (FitLine(close, on, direction)) return true;
  *on = best_a;
  *direction = best_b - best_a;
  return true;
}

// The four corners of the convex quadrilateral the outline points trace, in
// their order around it. With `keep_traced_corners` a corner whose sides do
// not meet near it is taken where the outline turns.
std::optional<std::array<Point, 4>> FitQuadrilateral(
    const std::vector<Point>& points, float module_size, bool keep_traced_corners) {
  const int n = static_cast<int>(points.size());
  // The two points farthest apart are opposite corners.
  int a = 0, c = 0;
  float widest_squared = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      const float dx = points[i].x - points[j].x;
      const float dy = points[i].y - points[j].y;
      const float d = dx * dx + dy * dy;
      if (d > widest_squared) {
        widest_squared = d;
        a = i;
        c = j;
      }
    }
  }
  if (widest_squared <= 0) return std::nullopt;
  const float widest = std::sqrt(widest_squared);
  // On each side of that diagonal, the point farthest from it.
  int b = -1, d = -1;
  float far_b = 0, far_d = 0;
  const Point diagonal = points[c] - points[a];
  for (int i = 0; i < n; ++i) {
    const float side = Cross(diagonal, points[i] - points[a]) / widest;
    if (side > far_b) {
      far_b = side;
      b = i;
    } else if (-side > far_d) {
      far_d = -side;
      d = i;
    }
  }
  if (b < 0 || d < 0) return std::nullopt;
  std::array<int, 4> corner_index = {a, b, c, d};
  std::sort(corner_index.begin(), corner_index.end());
  std::array<Point, 4> rough;
  for (int k = 0; k < 4; ++k) rough[k] = points[corner_index[k]];
  // Each side refitted to the points between its corners, away from them.
  std::array<Point, 4> on;
  std::array<Point, 4> direction;
  for (int k = 0; k < 4; ++k) {
    const Point& from = rough[k];
    const Point& to = rough[(k + 1) % 4];
    const float length = std::hypot(to.x - from.x, to.y - from.y);
    if (length < 3) return std::nullopt;
    std::vector<Point> side;
    for (int i = corner_index[k];; i = (i + 1) % n) {
      const Point& p = points[i];
      if (std::hypot(p.x - from.x, p.y - from.y) > kSideMargin * length &&
          std::hypot(p.x - to.x, p.y - to.y) > kSideMargin * length) {
        side.push_back(p);
      }
      if (i == corner_index[(k + 1) % 4]) break;
    }
    if (!FitSide(side, std::max(kMinSideResidual, kMaxSideResidual * module_size),
                 &on[k], &direction[k])) {
      on[k] = from;
      direction[k] = to - from;
    }
  }
  std::array<Point, 4> corners;
  for (int k = 0; k < 4; ++k) {
    const int previous = (k + 3) % 4;
    const std::optional<Point> corner =
        Intersect(on[previous], direction[previous], on[k], direction[k]);
    // A refit corner far from the traced one means a side was no line:
    // the outline is refused, or, where a corner is only one of many the
    // caller fits (a centre square's), the traced corner stands.
    const float side = std::hypot(rough[(k + 1) % 4].x - rough[k].x,
                                  rough[(k + 1) % 4].y - rough[k].y);
    if (!corner.has_value() ||
        std::hypot(corner->x - rough[k].x, corner->y - rough[k].y) > 0.5f * side) {
      if (!keep_traced_corners) return std::nullopt;
      corners[k] = rough[k];
      continue;
    }
    corners[k] = *corner;
  }
  // Convex, turning one way.
  float turn = 0;
  for (int k = 0; k < 4; ++k) {
    const float t = Cross(corners[(k + 1) % 4] - corners[k],
                          corners[(k + 2) % 4] - corners[(k + 1) % 4]);
    if (t == 0 || (turn != 0 && (t > 0) != (turn > 0))) return std::nullopt;
    turn = t;
  }
  // The outline hugs its sides.
  const float tolerance = std::max(kMaxOffsetPixels, kMaxOffsetModules * module_size);
  int inliers = 0;
  for (const Point& p : points) {
    float nearest = tolerance + 1;
    for (int k = 0; k < 4; ++k) {
      nearest = std::min(nearest, DistanceToLine(p, corners[k], corners[(k + 1) % 4]));
    }
    if (nearest <= tolerance) ++inliers;
  }
  if (inliers < kMinInlierShare * n) return std::nullopt;
  return corners;
}

// A finder's outline labelled by module corner: `outer` is the symbol's
// corner, `along_top` and `along_left` its neighbours along the symbol's top
// and left sides' directions, `inner` the corner opposite.
struct LabelledOutline {
  Point outer, along_top, along_left, inner;
};

LabelledOutline Label(const std::array<Point, 4>& corners, const Point& away_from,
                      const Point& top, const Point& left) {
  int outer = 0;
  float farthest = -1;
  for (int k = 0; k < 4; ++k) {
    const float d = std::hypot(corners[k].x - away_from.x, corners[k].y - away_from.y);
    if (d > farthest) {
      farthest = d;
      outer = k;
    }
  }
  const Point& o = corners[outer];
  const Point& n1 = corners[(outer + 1) % 4];
  const Point& n2 = corners[(outer + 3) % 4];
  // The step to a neighbour in the symbol's own axes (the affine frame the
  // centres span): along the top it moves more across than down.
  const float determinant = Cross(top, left);
  auto topness = [&](const Point& n) {
    const Point step = n - o;
    const float across = Cross(step, left) / determinant;
    const float down = Cross(top, step) / determinant;
    return std::fabs(across) - std::fabs(down);
  };
  LabelledOutline labelled;
  labelled.outer = o;
  labelled.inner = corners[(outer + 2) % 4];
  const bool first_along_top = topness(n1) > topness(n2);
  labelled.along_top = first_along_top ? n1 : n2;
  labelled.along_left = first_along_top ? n2 : n1;
  return labelled;
}

// The perspective transform that maps `from[i]` closest onto `to[i]` in
// the least-squares sense of its linearised equations (both point sets
// moved and scaled to unit size first, for the conditioning of the normal
// equations); false when the points do not determine one.
bool FitPerspective(const std::vector<Point>& from, const std::vector<Point>& to,
                    PerspectiveTransform* out) {
  const size_t n = from.size();
  if (n < 4 || to.size() != n) return false;
  // Each set's centroid to the origin, its mean distance from it to 1.
  auto normaliser = [n](const std::vector<Point>& points, double* shift_x,
                        double* shift_y, double* scale) {
    double sx = 0, sy = 0;
    for (const Point& p : points) {
      sx += p.x;
      sy += p.y;
    }
    sx /= n;
    sy /= n;
    double spread = 0;
    for (const Point& p : points) spread += std::hypot(p.x - sx, p.y - sy);
    spread /= n;
    *shift_x = sx;
    *shift_y = sy;
    *scale = spread > 0 ? 1 / spread : 0;
    return spread > 0;
  };
  double fx, fy, fs, tx, ty, ts;
  if (!normaliser(from, &fx, &fy, &fs) || !normaliser(to, &tx, &ty, &ts)) return false;
  // Unknowns h0..h7 of [h0 h1 h2; h3 h4 h5; h6 h7 1]; normal equations.
  double ata[8][9] = {};
  for (size_t i = 0; i < n; ++i) {
    const double X = (from[i].x - fx) * fs;
    const double Y = (from[i].y - fy) * fs;
    const double x = (to[i].x - tx) * ts;
    const double y = (to[i].y - ty) * ts;
    const double rows[2][9] = {{X, Y, 1, 0, 0, 0, -X * x, -Y * x, x},
                               {0, 0, 0, X, Y, 1, -X * y, -Y * y, y}};
    for (const auto& row : rows) {
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 9; ++c) ata[r][c] += row[r] * row[c];
      }
    }
  }
  for (int col = 0; col < 8; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 8; ++r) {
      if (std::fabs(ata[r][col]) > std::fabs(ata[pivot][col])) pivot = r;
    }
    if (std::fabs(ata[pivot][col]) < 1e-12) return false;
    if (pivot != col) std::swap(ata[pivot], ata[col]);
    for (int r = 0; r < 8; ++r) {
      if (r == col) continue;
      const double f = ata[r][col] / ata[col][col];
      for (int c = col; c < 9; ++c) ata[r][c] -= f * ata[col][c];
    }
  }
  double h[8];
  for (int r = 0; r < 8; ++r) h[r] = ata[r][8] / ata[r][r];
  // Undo the normalisations: to = T^-1 * H * F, with F and T the moves
  // and scalings of the two sets.
  PerspectiveTransform normalised, source, target_inverse, partial;
  normalised.Initialize(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1);
  source.Initialize(fs, 0, -fx * fs, 0, fs, -fy * fs, 0, 0, 1);
  target_inverse.Initialize(1 / ts, 0, tx, 0, 1 / ts, ty, 0, 0, 1);
  normalised.Multiply(source, &partial);
  target_inverse.Multiply(partial, out);
  return true;
}

// `p` mapped through `t`; false where it has no finite image.
bool Map(const PerspectiveTransform& t, const Point& p, Point* out) {
  return MapPoint(t, p.x, p.y, out) && std::isfinite(out->x) && std::isfinite(out->y);
}

// The view mapping `from` (module space) closest onto `to` (image), and
// the largest distance, in modules, between a point of `from` and the
// image point mapped back; false when there is no such view.
bool FitViewInModules(const std::vector<Point>& from, const std::vector<Point>& to,
                      PerspectiveTransform* view, float* worst, size_t* worst_index) {
  PerspectiveTransform inverse;
  if (!FitPerspective(from, to, view) || !view->BuildInverse(&inverse)) return false;
  *worst = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    Point back;
    if (!Map(inverse, to[i], &back)) return false;
    const float distance = std::hypot(back.x - from[i].x, back.y - from[i].y);
    if (distance > *worst) {
      *worst = distance;
      *worst_index = i;
    }
  }
  return true;
}

// The corners of a finder's centre square by their module offsets in the
// square, (0, 0), (3, 0), (3, 3), (0, 3) along the symbol's top and left
// sides (`top` and `left`, the directions from the top-left finder to the
// other two); false unless each lies in its own quadrant around the
// square's middle.
bool LabelCentreSquare(const std::array<Point, 4>& square, const Point& top,
                       const Point& left, std::array<Point, 4>* labelled, Point* middle) {
  const float determinant = Cross(top, left);
  if (determinant == 0) return false;
  Point g(0, 0);
  for (const Point& p : square) g = g + p;
  g = Point(g.x / 4, g.y / 4);
  std::array<bool, 4> seen{};
  for (const Point& p : square) {
    const Point step = p - g;
    const bool right = Cross(step, left) / determinant > 0;
    const bool down = Cross(top, step) / determinant > 0;
    // In turn around the square: (0, 0), (3, 0), (3, 3), (0, 3).
    const int index = down ? (right ? 2 : 3) : (right ? 1 : 0);
    if (seen[index]) return false;
    seen[index] = true;
    (*labelled)[index] = p;
  }
  *middle = g;
  return true;
}

}  // namespace

std::optional<std::array<Point, 4>> TraceFinderOutline(
    const BwImage& image, const FinderPattern& pattern, bool dark_on_light,
    FinderSquare square) {
  const Point centre(pattern.x, pattern.y);
  if (!(pattern.module_size > 0) || !(centre.x >= 0 && centre.y >= 0 &&
                                      centre.x < image.width() &&
                                      centre.y < image.height())) {
    return std::nullopt;
  }
  if (image.Get(static_cast<int>(centre.x), static_cast<int>(centre.y)) !=
      dark_on_light) {
    return std::nullopt;
  }
  const float max_distance = kMaxRayModules * pattern.module_size;
  std::array<std::optional<Point>, kRays> ends;
  std::array<float, kRays> reach;
  reach.fill(0);
  int lost = 0;
  for (int k = 0; k < kRays; ++k) {
    const float angle = 2 * kPi * k / kRays;
    ends[k] = RayEnd(image, centre, std::cos(angle), std::sin(angle),
                     dark_on_light, max_distance, square);
    if (ends[k].has_value()) {
      reach[k] = std::hypot(ends[k]->x - centre.x, ends[k]->y - centre.y);
    } else if (++lost > kRays - kMinRayShare * kRays) {
      return std::nullopt;
    }
  }
  // A ray that ran through a gap in the ring, or stopped at a speck, ends
  // far from where its neighbours do; the outline of a square changes its
  // distance from the centre smoothly.
  std::vector<Point> points;
  points.reserve(kRays);
  for (int k = 0; k < kRays; ++k) {
    if (!ends[k].has_value()) continue;
    std::array<float, 2 * kNeighbourRays + 1> around;
    int count = 0;
    for (int j = -kNeighbourRays; j <= kNeighbourRays; ++j) {
      const int i = (k + j + kRays) % kRays;
      if (ends[i].has_value()) around[count++] = reach[i];
    }
    std::nth_element(around.begin(), around.begin() + count / 2,
                     around.begin() + count);
    const float median = around[count / 2];
    if (std::fabs(reach[k] - median) <= kMaxReachDeviation * median) {
      points.push_back(*ends[k]);
    }
  }
  if (points.size() < kMinRayShare * kRays) return std::nullopt;
  return FitQuadrilateral(points, pattern.module_size, square == FinderSquare::kCentre);
}

std::optional<std::array<Point, 4>> FinderOutlineCache::Get(
    const FinderPattern& pattern, FinderSquare square) {
  auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.x == pattern.x && e.y == pattern.y && e.module_size == pattern.module_size;
  });
  if (entry == entries_.end()) {
    entry = entries_.insert(entries_.end(), Entry{pattern.x, pattern.y, pattern.module_size});
  }
  const int index = square == FinderSquare::kOuter ? 0 : 1;
  if (!entry->traced[index]) {
    entry->traced[index] = true;
    entry->outline[index] = TraceFinderOutline(image_, pattern, dark_on_light_, square);
  }
  return entry->outline[index];
}

std::optional<OutlineGeometry> MeasureOutlineGeometry(
    FinderOutlineCache& outlines, const FinderPatterns& patterns) {
  const FinderPattern& tl = patterns.top_left;
  const FinderPattern& tr = patterns.top_right;
  const FinderPattern& bl = patterns.bottom_left;
  const auto tl_outline = outlines.Get(tl);
  if (!tl_outline.has_value()) return std::nullopt;
  const auto tr_outline = outlines.Get(tr);
  if (!tr_outline.has_value()) return std::nullopt;
  const auto bl_outline = outlines.Get(bl);
  if (!bl_outline.has_value()) return std::nullopt;

  const Point tl_centre(tl.x, tl.y);
  const Point tr_centre(tr.x, tr.y);
  const Point bl_centre(bl.x, bl.y);
  const Point top = tr_centre - tl_centre;
  const Point left = bl_centre - tl_centre;
  if (Cross(top, left) == 0) return std::nullopt;
  // Each finder's symbol corner lies farthest from the finder (or corner)
  // diagonally across the symbol.
  const LabelledOutline t = Label(*tl_outline, tr_centre + bl_centre - tl_centre, top, left);
  const LabelledOutline r = Label(*tr_outline, bl_centre, top, left);
  const LabelledOutline b = Label(*bl_outline, tr_centre, top, left);

  // The right edge of the top-right finder and the bottom edge of the
  // bottom-left one meet at the fourth corner.
  const std::optional<Point> fourth = Intersect(
      r.outer, r.along_left - r.outer, b.outer, b.along_top - b.outer);
  if (!fourth.has_value()) return std::nullopt;

  OutlineGeometry geometry;
  geometry.corners = {t.outer, r.outer, *fourth, b.outer};
  // In the unit square spanned by the corners, each finder corner off the
  // symbol's corners lies 7 / dimension in from a side.
  PerspectiveTransform to_image;
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          0, 0, 1, 0, 1, 1, 0, 1, t.outer.x, t.outer.y, r.outer.x, r.outer.y,
          fourth->x, fourth->y, b.outer.x, b.outer.y, &to_image)) {
    return std::nullopt;
  }
  PerspectiveTransform to_unit;
  if (!to_image.BuildInverse(&to_unit)) return std::nullopt;
  auto unit = [&](const Point& p, Point* out) {
    const auto& m = to_unit.m();
    const float w = m[6] * p.x + m[7] * p.y + m[8];
    if (w == 0) return false;
    *out = Point((m[0] * p.x + m[1] * p.y + m[2]) / w,
                 (m[3] * p.x + m[4] * p.y + m[5]) / w);
    return true;
  };
  std::vector<float> estimates;
  // A unit coordinate that is 7 / dimension in from 0 (or from 1).
  auto add = [&](float inset) {
    if (inset > 0.01f && inset < 1) estimates.push_back(7 / inset);
  };
  struct Measure {
    const Point* point;
    bool from_right;   // x counts in from 1, else from 0; nothing when unset.
    bool from_bottom;  // Likewise for y.
    bool use_x;
    bool use_y;
  };
  const Measure measures[] = {
      {&t.along_top, false, false, true, false},
      {&t.along_left, false, false, false, true},
      {&t.inner, false, false, true, true},
      {&r.along_top, true, false, true, false},
      {&r.along_left, true, false, false, true},
      {&r.inner, true, false, true, true},
      {&b.along_top, false, true, true, false},
      {&b.along_left, false, true, false, true},
      {&b.inner, false, true, true, true},
  };
  for (const Measure& measure : measures) {
    Point u;
    if (!unit(*measure.point, &u)) return std::nullopt;
    if (measure.use_x) add(measure.from_right ? 1 - u.x : u.x);
    if (measure.use_y) add(measure.from_bottom ? 1 - u.y : u.y);
  }
  if (estimates.size() < 6) return std::nullopt;
  std::nth_element(estimates.begin(), estimates.begin() + estimates.size() / 2,
                   estimates.end());
  const float dimension = estimates[estimates.size() / 2];
  if (!(dimension > kMinDimension - 4 && dimension < kMaxDimension + 4)) {
    return std::nullopt;
  }
  // Dimensions are 4k + 17 for version k.
  const float k = (dimension - 17) / 4;
  const int nearest = static_cast<int>(std::lround(k));
  const int next = k > nearest ? nearest + 1 : nearest - 1;
  geometry.dimension = std::clamp(4 * nearest + 17, kMinDimension, kMaxDimension);
  geometry.next_dimension = std::clamp(4 * next + 17, kMinDimension, kMaxDimension);
  return geometry;
}

std::vector<CentreGeometry> MeasureCentreGeometries(FinderOutlineCache& outlines,
                                                    const FinderPatterns& patterns) {
  std::vector<CentreGeometry> fits;
  const FinderPattern* finders[3] = {&patterns.top_left, &patterns.top_right,
                                     &patterns.bottom_left};
  std::array<std::array<Point, 4>, 3> squares;
  for (int f = 0; f < 3; ++f) {
    const auto square = outlines.Get(*finders[f], FinderSquare::kCentre);
    if (!square.has_value()) return fits;
    squares[f] = *square;
  }
  const Point top(patterns.top_right.x - patterns.top_left.x,
                  patterns.top_right.y - patterns.top_left.y);
  const Point left(patterns.bottom_left.x - patterns.top_left.x,
                   patterns.bottom_left.y - patterns.top_left.y);
  std::array<std::array<Point, 4>, 3> labelled;
  std::array<Point, 3> middle;
  for (int f = 0; f < 3; ++f) {
    if (!LabelCentreSquare(squares[f], top, left, &labelled[f], &middle[f])) return fits;
  }
  // A module along a side of a centre square: a third of the side.
  auto module = [&](int f, int a, int b, int c, int d) {
    const std::array<Point, 4>& q = labelled[f];
    return (std::hypot(q[b].x - q[a].x, q[b].y - q[a].y) +
            std::hypot(q[c].x - q[d].x, q[c].y - q[d].y)) / 6;
  };
  // Modules between two centres whose modules measure m1 and m2 along the
  // line between them: in a perspective view of a line the module shrinks
  // as the square of the distance to the vanishing point, and the count
  // comes out as the distance over the modules' geometric mean.
  auto modules_between = [](const Point& p, const Point& q, float m1, float m2) {
    if (!(m1 > 0 && m2 > 0)) return 0.0f;
    return std::hypot(q.x - p.x, q.y - p.y) / std::sqrt(m1 * m2);
  };
  const float m_top_left_across = module(0, 0, 1, 2, 3);
  const float m_top_left_down = module(0, 0, 3, 2, 1);
  const float across = modules_between(middle[0], middle[1], m_top_left_across,
                                       module(1, 0, 1, 2, 3));
  const float down = modules_between(middle[0], middle[2], m_top_left_down,
                                     module(2, 0, 3, 2, 1));
  const float dimension = (across + down) / 2 + 7;
  if (!(dimension > kMinDimension - 4 && dimension < kMaxDimension + 4)) return fits;
  const float k = (dimension - 17) / 4;
  const int nearest = static_cast<int>(std::lround(k));
  const int next = k > nearest ? nearest + 1 : nearest - 1;
  std::vector<Point> image_points;
  for (const auto& q : labelled) image_points.insert(image_points.end(), q.begin(), q.end());
  std::vector<std::pair<float, CentreGeometry>> ranked;
  for (const int version : {nearest, next}) {
    const int d = 4 * version + 17;
    if (d < kMinDimension || d > kMaxDimension) continue;
    // The centre squares' corners in module space, as labelled above.
    const float bases[3][2] = {{2, 2}, {d - 5.0f, 2}, {2, d - 5.0f}};
    const float offsets[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    std::vector<Point> module_points;
    for (const auto& base : bases) {
      for (const auto& offset : offsets) {
        module_points.emplace_back(base[0] + offset[0], base[1] + offset[1]);
      }
    }
    // The view through all twelve corners and, when one of them lies off
    // it, through the other eleven: a corner traced where a ring thins to
    // nothing at an acute angle may be off by a module on its own.
    PerspectiveTransform view;
    float worst = 0;
    std::vector<Point> from = module_points;
    std::vector<Point> to = image_points;
    bool fitted = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
      size_t worst_index = 0;
      if (!FitViewInModules(from, to, &view, &worst, &worst_index)) break;
      if (worst <= kMaxCentreResidual) {
        fitted = true;
        break;
      }
      from.erase(from.begin() + worst_index);
      to.erase(to.begin() + worst_index);
    }
    if (!fitted) continue;
    bool mapped = true;
    CentreGeometry fit;
    fit.dimension = d;
    const float fd = static_cast<float>(d);
    const Point corners[4] = {{0, 0}, {fd, 0}, {fd, fd}, {0, fd}};
    for (int c = 0; c < 4 && mapped; ++c) mapped = Map(view, corners[c], &fit.corners[c]);
    if (mapped) ranked.emplace_back(worst, fit);
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : ranked) fits.push_back(entry.second);
  return fits;
}

bool PlaceFinderPatterns(const std::array<Point, 4>& c, int dimension,
                         FinderPatterns& patterns, float* module_size) {
  const float d = static_cast<float>(dimension);
  PerspectiveTransform to_image;
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          0, 0, d, 0, d, d, 0, d, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x,
          c[2].y, c[3].x, c[3].y, &to_image)) {
    return false;
  }
  const auto& m = to_image.m();
  auto place = [&](float x, float y, FinderPattern* pattern) {
    const float w = m[6] * x + m[7] * y + m[8];
    if (w == 0) return false;
    pattern->x = (m[0] * x + m[1] * y + m[2]) / w;
    pattern->y = (m[3] * x + m[4] * y + m[5]) / w;
    return std::isfinite(pattern->x) && std::isfinite(pattern->y);
  };
  const float near = 3.5f;
  const float far = d - 3.5f;
  if (!place(near, near, &patterns.top_left) ||
      !place(far, near, &patterns.top_right) ||
      !place(near, far, &patterns.bottom_left) ||
      !place(far, far, &patterns.fourth_corner)) {
    return false;
  }
  float perimeter = 0;
  for (int k = 0; k < 4; ++k) {
    perimeter += std::hypot(c[(k + 1) % 4].x - c[k].x, c[(k + 1) % 4].y - c[k].y);
  }
  *module_size = perimeter / (4 * d);
  return *module_size >= 1;
}

}  // namespace qrcode
}  // namespace pelindor
