#include "pelindor/mobile/aztec/detector/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "base/logging.h"
#include "pelindor/mobile/aztec/detector/broken_bullseye.h"
#include "pelindor/mobile/aztec/detector/image_strip.h"
#include "pelindor/mobile/aztec/detector/reference_grid.h"
#include "pelindor/mobile/common/grid_sampler.h"
#include "pelindor/mobile/common/line.h"
#include "pelindor/mobile/common/perspective_transform.h"

namespace pelindor {
namespace aztec {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A confirming walk from the centre of a row hit takes at most this many
// times the hit's inner width in pixels on each side: room for a bullseye
// whose modules are several times taller than wide, and a bound on the work
// per hit. The diagonal walks of a candidate take at most as many times its
// inner width at its larger module size.
constexpr int kConfirmWalkFactor = 4;

// The most bullseye candidates of one image that are examined further
// (their diagonal walks, up to 34 of them, and mode message), those with
// the most row hits first. Slanted regular stripes make a candidate every
// few modules: about 50,000 on a 2700x1460 crop of a camera frame, whose
// examination took most of a 6-second scan. The busiest images of the
// development corpus and the camera frames make at most 718, and a diagonal
// mesh filling a camera frame 2,300.
constexpr size_t kMaxExaminedCandidates = 4096;

Point Truncated(const Point& p) {
  return Point(std::trunc(p.x), std::trunc(p.y));
}

Point Scaled(const Point& p, float factor) {
  return Point(p.x * factor, p.y * factor);
}

// Tries steps + 1 directions from start_angle over range and keeps the one
// whose bullseye scan is longest inside (the diagonal, where the square
// rings look widest). Too many directions without a bullseye fail. Each
// walk takes at most `max_steps` pixels a side.
bool FindBullseyeDiagonal(const BwImage& image, int x, int y,
                          float start_angle, float range, int steps,
                          int max_steps, ImageStrip* strip, float* angle) {
  ImageStrip candidate(static_cast<int>(strip->runs.size()));
  bool found = false;
  int misses = 0;
  for (int i = 0; i <= steps; ++i) {
    const float theta = start_angle + i * range / steps;
    const int dx = static_cast<int>(std::cos(theta) * 1000);
    const int dy = static_cast<int>(std::sin(theta) * 1000);
    if (!ImageStrip::ScanPattern(image, x, y, dx, dy, &candidate, max_steps)) {
      ++misses;
      start_angle += kPi / 128;
      if (misses >= steps / 2) return false;
      continue;
    }
    if (!found || candidate.InnerLength() > strip->InnerLength()) {
      *strip = candidate;
      *angle = theta;
      found = true;
    }
  }
  return found;
}

// The two corners of the mode-message ring that a diagonal strip reaches,
// extrapolated from the inner ring edges.
std::pair<Point, Point> CornersOfDiagonal(const ImageStrip& strip) {
  const std::vector<Point>& p = strip.points;
  const int n = static_cast<int>(strip.runs.size());
  const Point backward = p[3] + Scaled(Truncated(p[1] - p[3]), 1.75f);
  const Point forward = p[n - 3] + Scaled(Truncated(p[n - 1] - p[n - 3]), 1.75f);
  return {backward, forward};
}

// The most pixels a walk from a bullseye's centre takes a side (the
// pattern is `n` modules wide).
int BullseyeWalkSteps(const DetectorResult& result, int n) {
  const float module = std::max(result.module_width, result.module_height);
  const float reach = std::ceil(kConfirmWalkFactor * (n - 2) * module);
  return reach < static_cast<float>(1 << 30) ? static_cast<int>(reach)
                                             : (1 << 30);
}

bool FindBullseyeCorners(const BwImage& image, bool compact,
                         DetectorResult* result) {
  const int n = compact ? AztecStructure::kPatternWidth
                        : AztecStructure::kFullPatternWidth;
  const int x = static_cast<int>(result->center.x);
  const int y = static_cast<int>(result->center.y);
  // Without a limit, a walk along regular slanted stripes, which look like
  // rings across every other direction, runs to the image's edge for every
  // candidate on them.
  const int max_steps = BullseyeWalkSteps(*result, n);
  ImageStrip first(n);
  float angle = 0;
  if (!FindBullseyeDiagonal(image, x, y, 0, kPi / 2, 4, max_steps, &first,
                            &angle)) {
    return false;
  }
  if (!FindBullseyeDiagonal(image, x, y, angle - kPi / 16, kPi / 8, 6,
                            max_steps, &first, &angle)) {
    return false;
  }
  ImageStrip second(n);
  float second_angle = 0;
  if (!FindBullseyeDiagonal(image, x, y, angle + 15 * kPi / 32, kPi / 16, 4,
                            max_steps, &second, &second_angle)) {
    return false;
  }
  const auto [first_backward, first_forward] = CornersOfDiagonal(first);
  const auto [second_backward, second_forward] = CornersOfDiagonal(second);
  result->bullseye_corners = {first_backward, second_backward, first_forward,
                              second_forward};
  for (const Point& corner : result->bullseye_corners) {
    if (!corner.IsInRange(image.width(), image.height())) return false;
  }
  result->structure.set_core_layers(compact
                                        ? AztecStructure::kCompactCoreLayers
                                        : AztecStructure::kFullCoreLayers);
  return true;
}

// Directions over half a turn swept from the bullseye's centre when the
// ring between its diagonals' corners reads nothing: both ends of each
// walk give a point.
constexpr int kSweepDirections = 32;

// A line fitted through points by least squares perpendicular to it: its
// centroid and unit direction.
struct FittedLine {
  Point centroid;
  Point direction;
};

std::optional<FittedLine> FitLine(const std::vector<Point>& points) {
  if (points.size() < 2) return std::nullopt;
  Point centroid(0, 0);
  for (const Point& p : points) centroid = centroid + p;
  centroid = Scaled(centroid, 1.0f / points.size());
  float xx = 0;
  float xy = 0;
  float yy = 0;
  for (const Point& p : points) {
    const Point d = p - centroid;
    xx += d.x * d.x;
    xy += d.x * d.y;
    yy += d.y * d.y;
  }
  if (!(xx + yy > 0)) return std::nullopt;
  const float theta = 0.5f * std::atan2(2 * xy, xx - yy);
  return FittedLine{centroid, Point(std::cos(theta), std::sin(theta))};
}

float DistanceToLine(const FittedLine& line, const Point& p) {
  const Point d = p - line.centroid;
  return std::abs(d.x * line.direction.y - d.y * line.direction.x);
}

std::optional<Point> Crossing(const FittedLine& a, const FittedLine& b) {
  const float det = a.direction.x * b.direction.y - a.direction.y * b.direction.x;
  // Sides less than about 6 degrees apart make no corner.
  if (!(std::abs(det) > 0.1f)) return std::nullopt;
  const Point d = b.centroid - a.centroid;
  const float t = (d.x * b.direction.y - d.y * b.direction.x) / det;
  return a.centroid + Scaled(a.direction, t);
}

// The corners of the mode-message ring as the crossings of its four sides,
// each fitted through the ring points that walks in every direction from
// the centre reach. Under a steep view the ring is no square: its
// diagonals are far from perpendicular, and the corners lie where the
// distance from the centre peaks, in whatever directions.
bool SweepBullseyeCorners(const BwImage& image, bool compact,
                          DetectorResult* result) {
  const int n = compact ? AztecStructure::kPatternWidth
                        : AztecStructure::kFullPatternWidth;
  const int x = static_cast<int>(result->center.x);
  const int y = static_cast<int>(result->center.y);
  const float module = std::max(result->module_width, result->module_height);
  const int max_steps = BullseyeWalkSteps(*result, n);
  constexpr int kPoints = 2 * kSweepDirections;
  std::vector<Point> ring(kPoints);
  std::vector<float> radius(kPoints, -1);
  ImageStrip strip(n);
  for (int i = 0; i < kSweepDirections; ++i) {
    const float theta = i * kPi / kSweepDirections;
    const int dx = static_cast<int>(std::cos(theta) * 1000);
    const int dy = static_cast<int>(std::sin(theta) * 1000);
    if (!ImageStrip::ScanLine(image, x, y, dx, dy, &strip, max_steps)) continue;
    const auto [backward, forward] = CornersOfDiagonal(strip);
    ring[i] = forward;
    ring[i + kSweepDirections] = backward;
    radius[i] = Point::Distance(forward, result->center);
    radius[i + kSweepDirections] = Point::Distance(backward, result->center);
  }
  // The corners: the points farthest from the centre within a sixteenth of
  // a turn on either side; exactly four.
  constexpr int kNeighbourhood = kPoints / 16;
  std::vector<int> peaks;
  for (int i = 0; i < kPoints; ++i) {
    if (radius[i] < 0) continue;
    bool peak = true;
    for (int k = -kNeighbourhood; k <= kNeighbourhood && peak; ++k) {
      const int j = (i + k + kPoints) % kPoints;
      peak = k == 0 || radius[j] < radius[i] || (radius[j] == radius[i] && j > i);
    }
    if (peak) peaks.push_back(i);
  }
  if (peaks.size() != 4) return false;
  // Each side through the points between two corners, each corner and the
  // point next to it left out (it may lie past the corner, on the other
  // side), once more without the points more than a module off the first
  // fit.
  FittedLine sides[4];
  for (int s = 0; s < 4; ++s) {
    const int from = peaks[s];
    const int to = peaks[(s + 1) % 4] + (s == 3 ? kPoints : 0);
    std::vector<Point> points;
    for (int i = from + 2; i <= to - 2; ++i) {
      if (radius[i % kPoints] >= 0) points.push_back(ring[i % kPoints]);
    }
    if (points.size() < 3) return false;
    std::optional<FittedLine> line = FitLine(points);
    if (!line) return false;
    std::vector<Point> kept;
    for (const Point& p : points) {
      if (DistanceToLine(*line, p) <= module) kept.push_back(p);
    }
    if (kept.size() < 3) return false;
    line = FitLine(kept);
    if (!line) return false;
    sides[s] = *line;
  }
  std::vector<Point> corners(4);
  for (int s = 0; s < 4; ++s) {
    const std::optional<Point> corner = Crossing(sides[(s + 3) % 4], sides[s]);
    if (!corner || !corner->IsInRange(image.width(), image.height())) return false;
    // A crossing far beyond the farthest point walked is no corner.
    if (Point::Distance(*corner, ring[peaks[s]]) > 2 * module) return false;
    corners[s] = *corner;
  }
  result->bullseye_corners = std::move(corners);
  result->structure.set_core_layers(compact
                                        ? AztecStructure::kCompactCoreLayers
                                        : AztecStructure::kFullCoreLayers);
  return true;
}

// k pixels from p towards q, the first one the most significant bit.
uint32_t SampleLine(const BwImage& image, const Point& p, const Point& q,
                    int k) {
  if (k <= 0) return 0;
  uint32_t value = 0;
  for (int i = 0; i < k; ++i) {
    const int x = static_cast<int>(p.x + i * (q.x - p.x) / k);
    const int y = static_cast<int>(p.y + i * (q.y - p.y) / k);
    const bool black = x >= 0 && y >= 0 && x < image.width() &&
                       y < image.height() && image.Get(x, y);
    value = (value << 1) | (black ? 1 : 0);
  }
  return value;
}

void SampleSides(const BwImage& image, const std::vector<Point>& corners,
                 int k, uint32_t sides[4]) {
  for (int i = 0; i < 4; ++i) {
    sides[i] = SampleLine(image, corners[i], corners[(i + 1) % 4], k);
  }
}

// The sides sampled at the ring's modules through the perspective its four
// corners give, where SampleSides spaces them evenly between the corners.
bool SampleSidesInPerspective(const BwImage& image,
                              const std::vector<Point>& corners, int k,
                              uint32_t sides[4]) {
  const float n = static_cast<float>(k);
  PerspectiveTransform transform;
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          0, 0, n, 0, n, n, 0, n, corners[0].x, corners[0].y, corners[1].x,
          corners[1].y, corners[2].x, corners[2].y, corners[3].x, corners[3].y,
          &transform)) {
    return false;
  }
  std::vector<float> points;
  points.reserve(8 * k);
  for (int i = 0; i < k; ++i) {
    const float j = static_cast<float>(i);
    points.insert(points.end(), {j, 0, n, j, n - j, n, 0, n - j});
  }
  if (!transform.TransformPoints(&points)) return false;
  for (int side = 0; side < 4; ++side) sides[side] = 0;
  for (int i = 0; i < k; ++i) {
    for (int side = 0; side < 4; ++side) {
      const float px = points[8 * i + 2 * side];
      const float py = points[8 * i + 2 * side + 1];
      if (!std::isfinite(px) || !std::isfinite(py)) return false;
      const bool black = px >= 0 && py >= 0 && px < image.width() &&
                         py < image.height() &&
                         image.Get(static_cast<int>(px), static_cast<int>(py));
      sides[side] = (sides[side] << 1) | (black ? 1 : 0);
    }
  }
  return true;
}

// A walk along a line in fixed steps.
struct ScanLine {
  Point origin;
  Point step;

  Point At(float steps) const { return origin + Scaled(step, steps); }

  // The index of the first of `count` positions whose pixel is not of
  // `color`, or -1 when there is none or the walk leaves the image.
  int FindTransition(const BwImage& image, bool color, int count,
                     float pixel_offset) const {
    for (int i = 0; i < count; ++i) {
      const Point p = At(static_cast<float>(i));
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return -1;
      const float px = p.x - pixel_offset;
      const float py = p.y - pixel_offset;
      if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) {
        return -1;
      }
      if (image.Get(static_cast<int>(px), static_cast<int>(py)) != color) {
        return i;
      }
    }
    return -1;
  }
};

// The pixel under a walk position moved back by `pixel_offset`, or false
// outside the image.
bool PixelAt(const BwImage& image, const Point& p, float pixel_offset, bool* black) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  const float px = p.x - pixel_offset;
  const float py = p.y - pixel_offset;
  // Truncation of positions in (-1, 0) would give pixel 0; they are outside.
  if (px <= -1 || py <= -1) return false;
  const int x = static_cast<int>(px);
  const int y = static_cast<int>(py);
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
    return false;
  }
  *black = image.Get(x, y);
  return true;
}

int RunsBeforeEdge(const AztecStructure& structure) {
  return structure.compact() ? 4 : 6;
}

// Run lengths (in steps) along the line from its origin, starting black.
// With `track`, each run after the bullseye's own bends the line back onto
// the module row it should follow.
void SampleBwLine(const BwImage& image, const AztecStructure& structure,
                  bool track, float pixel_offset, ScanLine* line,
                  std::vector<int>* runs) {
  runs->clear();
  const int tracked_runs = RunsBeforeEdge(structure);
  // A walk cannot be longer than the image diagonal in steps; the bound
  // keeps a degenerate step from walking forever.
  const float step_length = line->step.DistanceFromOrigin();
  if (!(step_length > 0) || !std::isfinite(step_length)) return;
  const float diagonal = std::hypot(static_cast<float>(image.width()),
                                    static_cast<float>(image.height()));
  const int max_steps = static_cast<int>(std::min(diagonal / step_length + 2,
                                                  1e7f));
  bool color = true;
  int run = 0;
  float module_size = 0;
  for (int c = 0; c < max_steps; ++c) {
    bool black;
    if (!PixelAt(image, line->At(static_cast<float>(c)), pixel_offset, &black)) {
      break;
    }
    if (black == color) {
      ++run;
      continue;
    }
    runs->push_back(run);
    const bool ending_color = color;
    const int ending_run = run;
    color = !color;
    run = 1;
    if (!track || static_cast<int>(runs->size()) < tracked_runs) continue;
    if (static_cast<int>(runs->size()) == tracked_runs) {
      int sum = 0;
      for (int k = 1; k < tracked_runs; ++k) sum += (*runs)[k];
      module_size = static_cast<float>(sum) / (tracked_runs - 1);
    }
    if (!(module_size > 0)) continue;
    const int modules = static_cast<int>(std::round(ending_run / module_size));
    if (modules < 1) continue;
    const int window = std::max(static_cast<int>(module_size * 0.25f + 0.5f), 1);
    const int back_off = std::max(static_cast<int>(module_size * 0.5f + 0.5f), 1);
    const Point perpendiculars[2] = {Point(line->step.y, -line->step.x),
                                     Point(-line->step.y, line->step.x)};
    bool corrected = false;
    for (int i = 0; i < modules && !corrected; ++i) {
      const float distance = c - i * module_size - back_off;
      // A probe at or behind the origin cannot steer the line.
      if (!(distance > 0)) continue;
      for (const Point& perpendicular : perpendiculars) {
        const ScanLine probe{line->At(distance), perpendicular};
        const int j =
            probe.FindTransition(image, ending_color, window, pixel_offset);
        if (j < 0) continue;
        const Point new_step =
            line->step + Scaled(perpendicular, (j - window) / distance);
        if (std::isfinite(new_step.x) && std::isfinite(new_step.y) &&
            new_step.DistanceFromOrigin() > 0) {
          line->step = new_step;
        }
        corrected = true;
        break;
      }
    }
  }
  runs->push_back(run);
}

// Walks the runs outwards from the bullseye until the one that ends at or
// crosses the symbol's edge; gives that image point and its grid
// coordinate t along the line. False when too few runs were seen to know
// the module size.
bool LocateLastCodingUnit(const ScanLine& line, bool forward,
                          const std::vector<int>& runs,
                          const AztecStructure& structure, Point* point,
                          float* t) {
  const int passed_runs = RunsBeforeEdge(structure);
  if (static_cast<int>(runs.size()) < passed_runs) return false;
  int sum = 0;
  for (int k = 1; k < passed_runs; ++k) sum += runs[k];
  const float module_size = static_cast<float>(sum) / (passed_runs - 1);
  if (!(module_size > 0)) return false;
  int modules = passed_runs - 1;
  int steps = 0;
  for (int k = 0; k < passed_runs; ++k) steps += runs[k];
  const int d = structure.dimension();
  const int half = (d - 1) / 2;
  for (size_t k = passed_runs; k < runs.size(); ++k) {
    const int run = runs[k];
    const int m = modules + static_cast<int>(std::round(run / module_size));
    if (m == half) {
      *point = line.At(static_cast<float>(steps + run));
      *t = forward ? d : 0;
      return true;
    }
    if (m > half) {
      *point = line.At(static_cast<float>(steps));
      *t = forward ? d - half + modules : half - modules;
      return true;
    }
    modules = m;
    steps += run;
  }
  const int last = runs.back();
  *point = line.At(static_cast<float>(steps - last));
  const int last_modules =
      modules - static_cast<int>(std::round(last / module_size));
  *t = forward ? half + last_modules + 1 : half - last_modules;
  return true;
}

// The two points where the line through the bullseye meets the symbol's
// edges, with their grid coordinates.
bool FindStartEndPointsOnLine(const BwImage& image, ScanLine line,
                              const AztecStructure& structure,
                              float pixel_offset, Point* start, float* start_t,
                              Point* end, float* end_t) {
  std::vector<int> runs;
  SampleBwLine(image, structure, true, pixel_offset, &line, &runs);
  if (!LocateLastCodingUnit(line, true, runs, structure, end, end_t)) {
    return false;
  }
  ScanLine backwards = line;
  backwards.step = Point(-line.step.x, -line.step.y);
  SampleBwLine(image, structure, false, pixel_offset, &backwards, &runs);
  return LocateLastCodingUnit(backwards, false, runs, structure, start,
                              start_t);
}

bool MapPoints(const PerspectiveTransform& transform,
               std::vector<float>* points) {
  if (!transform.TransformPoints(points)) return false;
  for (float v : *points) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Re-solves the grid transform from the symbol's edges found along the two
// axes through the bullseye. Leaves `transform` as it was when an edge
// cannot be found.
void RefineTransform(const BwImage& image, const DetectorResult& result,
                     float pixel_offset, PerspectiveTransform* transform) {
  const AztecStructure& structure = result.structure;
  const int d = structure.dimension();
  const float j = d / 2.0f;
  const float k = static_cast<float>(structure.core_layers());
  std::vector<float> axis_points = {j,         j - k + 1, j,         j + k - 1,
                                    j - k + 1, j,         j + k - 1, j};
  if (!MapPoints(*transform, &axis_points)) return;
  const Line vertical(Point(axis_points[0], axis_points[1]),
                      Point(axis_points[2], axis_points[3]));
  const Line horizontal(Point(axis_points[4], axis_points[5]),
                        Point(axis_points[6], axis_points[7]));
  if (!vertical.valid || !horizontal.valid) return;
  const float step_length = (result.module_width + result.module_height) *
                            0.5f * d * 0.5f /
                            std::max(image.width(), image.height());
  if (!(step_length > 0)) return;
  struct AxisPoint {
    Point image;
    float t;
  };
  AxisPoint found[2][2];
  const Line* axes[2] = {&horizontal, &vertical};
  for (int axis = 0; axis < 2; ++axis) {
    const float phi = std::atan2(-axes[axis]->a, axes[axis]->b);
    const ScanLine line{result.center,
                        Point(step_length * std::cos(phi),
                              step_length * std::sin(phi))};
    AxisPoint first;
    AxisPoint second;
    if (!FindStartEndPointsOnLine(image, line, structure, pixel_offset,
                                  &first.image, &first.t, &second.image,
                                  &second.t)) {
      return;
    }
    const Point& corner0 = result.bullseye_corners[0];
    if (Point::Distance(first.image, corner0) >
        Point::Distance(second.image, corner0)) {
      std::swap(first, second);
    }
    if (first.t > second.t) {
      first.t = d - first.t;
      second.t = d - second.t;
    }
    found[axis][0] = first;
    found[axis][1] = second;
  }
  // Left, top, right and bottom edge points.
  PerspectiveTransform::QuadrilateralToQuadrilateral(
      found[0][0].t, j, j, found[1][0].t, found[0][1].t, j, j, found[1][1].t,
      found[0][0].image.x, found[0][0].image.y, found[1][0].image.x,
      found[1][0].image.y, found[0][1].image.x, found[0][1].image.y,
      found[1][1].image.x, found[1][1].image.y, transform);
}

// A bullseye candidate of the row search: its centre, module size on
// each axis and the row hits it gathered.
struct Candidate {
  Point center;
  float module_width;
  float module_height;
  float votes;
};

// The candidates found so far, filed by their centres in the square cells
// of a grid over the image, so that a new hit finds the candidates it
// joins among those near it: slanted regular stripes confirm a hit in
// nearly every window, most of them at centres of their own, and comparing
// each with every candidate before it took minutes on a camera frame. Each
// cell chains its candidates from the latest back, every link holding its
// candidate's centre and half modules: a hit looks through the few
// candidates of the cells within its reach and reads no other record.
class CandidateCells {
 public:
  CandidateCells(int width, int height, std::vector<Candidate>* candidates)
      : columns_(std::max(width, 0) / kCellSide + 1),
        rows_(std::max(height, 0) / kCellSide + 1),
        latest_(static_cast<size_t>(columns_) * rows_, kNone),
        candidates_(candidates) {}

  // The latest candidate whose centre lies within half its module of
  // `center` on both axes, or null.
  Candidate* Latest(const Point& center) {
    // A cell more on every side: no rounding of the reach loses a candidate.
    const int x0 = Cell(center.x - reach_x_) - 1;
    const int x1 = Cell(center.x + reach_x_) + 1;
    const int y0 = Cell(center.y - reach_y_) - 1;
    const int y1 = Cell(center.y + reach_y_) + 1;
    const auto joins = [&](const Link& link) {
      return std::abs(center.x - link.x) <= link.reach_x &&
             std::abs(center.y - link.y) <= link.reach_y;
    };
    // Where the cells to look through outnumber the candidates (a few
    // candidates of large modules), the candidates are looked through.
    const int64_t cells = (int64_t{x1} - x0 + 1) * (int64_t{y1} - y0 + 1);
    if (cells >= static_cast<int64_t>(links_.size())) {
      for (size_t i = links_.size(); i-- > 0;) {
        if (joins(links_[i])) return &(*candidates_)[i];
      }
      return nullptr;
    }
    size_t latest = 0;
    bool found = false;
    // Cells off the grid hold no candidate.
    for (int cy = std::max(y0, 0); cy <= std::min(y1, rows_ - 1); ++cy) {
      for (int cx = std::max(x0, 0); cx <= std::min(x1, columns_ - 1); ++cx) {
        for (size_t i = latest_[static_cast<size_t>(cy) * columns_ + cx]; i != kNone;
             i = links_[i].previous) {
          if (found && i <= latest) break;
          if (joins(links_[i])) {
            latest = i;
            found = true;
            break;
          }
        }
      }
    }
    return found ? &(*candidates_)[latest] : nullptr;
  }

  // Files the candidate just appended.
  void Add() {
    const Candidate& c = candidates_->back();
    // A centre off the grid (none is) would be filed in the cell at its
    // edge, which every search reaching its own cell looks through.
    const int cx = std::clamp(Cell(c.center.x), 0, columns_ - 1);
    const int cy = std::clamp(Cell(c.center.y), 0, rows_ - 1);
    size_t& latest = latest_[static_cast<size_t>(cy) * columns_ + cx];
    links_.push_back(
        {c.center.x, c.center.y, c.module_width * 0.5f, c.module_height * 0.5f, latest});
    latest = links_.size() - 1;
    // A candidate whose module spans NaN joins no hit; it widens no search.
    if (c.module_width * 0.5f > reach_x_) reach_x_ = c.module_width * 0.5f;
    if (c.module_height * 0.5f > reach_y_) reach_y_ = c.module_height * 0.5f;
  }

 private:
  // A filed candidate: its centre, half modules and the candidate filed in
  // its cell before it.
  struct Link {
    float x, y;
    float reach_x, reach_y;
    size_t previous;
  };
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();
  // About the reach of a bullseye of small modules: a hit looks through
  // a few cells of a candidate or two each.
  static constexpr int kCellSide = 8;
  static int Cell(float v) {
    if (!(v == v)) return 0;
    const float limit = 1 << 24;
    return static_cast<int>(std::floor(std::clamp(v, -limit, limit) / kCellSide));
  }

  int columns_;
  int rows_;
  // Per cell, the latest candidate filed in it.
  std::vector<size_t> latest_;
  std::vector<Link> links_;
  std::vector<Candidate>* candidates_;
  // The largest half module of any candidate on each axis: no hit farther
  // than this from a candidate's centre joins it.
  float reach_x_ = 0;
  float reach_y_ = 0;
};

// Row hits: windows of nine runs that look like the bullseye, confirmed
// vertically and horizontally, clustered by their centres.
void FindBullseyeCandidates(const BwImage& image, std::vector<Candidate>* candidates) {
  constexpr int n = AztecStructure::kPatternWidth;
  std::vector<int> window(n);
  ImageStrip vertical(n);
  ImageStrip horizontal(n);
  CandidateCells cells(image.width(), image.height(), candidates);
  for (int row = 0; row < image.height(); ++row) {
    const ImageRow& rle_row = image.GetRleRow(row);
    const int num_runs = static_cast<int>(rle_row.rle.size());
    if (num_runs < n + 1) continue;
    for (int start = 1; start + n <= num_runs; start += 2) {
      std::copy(rle_row.rle.begin() + start, rle_row.rle.begin() + start + n,
                window.begin());
      if (!ImageStrip::IsBullseyePattern(window)) continue;
      const int center_run = start + n / 2;
      const int x = rle_row.rle_position[center_run] + rle_row.rle[center_run] / 2;
      // The confirming walks need not go further than a ring far taller than
      // the row hit is wide: without a limit, regular stripes (a fence, a
      // grille) make every window a hit whose walk runs to the image edge.
      int inner = 0;
      for (int k = 1; k + 1 < n; ++k) inner += window[k];
      const int max_steps = kConfirmWalkFactor * inner;
      if (!ImageStrip::ScanPattern(image, x, row, 0, 1, &vertical, max_steps)) {
        continue;
      }
      const Point& top = vertical.points[n / 2];
      const Point& bottom = vertical.points[n / 2 + 1];
      const int y = static_cast<int>(std::trunc(bottom.y - top.y) * 0.5f + top.y);
      if (!ImageStrip::ScanPattern(image, x, y, 1, 0, &horizontal, max_steps)) {
        continue;
      }
      const Point& left = horizontal.points[n / 2];
      const Point& right = horizontal.points[n / 2 + 1];
      const Point center = left + Scaled(Truncated(right - left), 0.5f);
      if (Candidate* joined = cells.Latest(center); joined != nullptr) {
        joined->votes += 1;
        continue;
      }
      candidates->push_back(
          {center, horizontal.InnerLength() / 7, vertical.InnerLength() / 7, 1});
      cells.Add();
    }
  }
}

// Whether a candidate has the row hits to be examined further.
bool HasEnoughVotes(const Candidate& candidate) {
  return candidate.votes > std::max(candidate.module_height * 0.25f, 2.0f);
}

// The orientation and the mode message of the ring that `sample` reads
// between the bullseye's corners; on success the corners are put in reading
// order.
template <typename SideSampler>
bool ReadModeMessage(const BwImage& image, SideSampler sample,
                     DetectorResult* result) {
  std::vector<Point> corners = result->bullseye_corners;
  const int k = result->structure.parameter_bits();
  uint32_t sides[4];
  if (!sample(image, corners, k, sides)) return false;
  int shift = 0;
  bool mirrored = false;
  if (!ExtractOrientation(sides, k, &shift, &mirrored)) return false;
  if (mirrored) {
    std::swap(corners[1], corners[3]);
    if (!sample(image, corners, k, sides) ||
        !ExtractOrientation(sides, k, &shift, &mirrored) || mirrored) {
      return false;
    }
  }
  std::rotate(corners.begin(), corners.begin() + shift, corners.end());
  std::rotate(sides, sides + shift, sides + 4);
  if (!ExtractParameters(sides, result->structure.compact(), result)) return false;
  result->bullseye_corners = std::move(corners);
  return true;
}

// What follows the bullseye whatever the grid fit: its corners,
// orientation and mode message. False drops the result.
bool LocateSymbol(const BwImage& image, DetectorResult* result) {
  const auto evenly = [](const BwImage& image, const std::vector<Point>& corners,
                          int k, uint32_t sides[4]) {
    SampleSides(image, corners, k, sides);
    return true;
  };
  if (!FindBullseyeCorners(image, false, result) &&
      !FindBullseyeCorners(image, true, result)) {
    return false;
  }
  // Seen steeply, the square rings' diagonals are far from perpendicular,
  // so the corners the diagonals give lie a module or more off, and the
  // ring's modules shrink along each side, so even steps between the
  // corners drift off them. Where diagonals were found and their ring
  // reads nothing, the corners are found by a sweep in every direction and
  // the ring is sampled through their perspective (only there: the sweep's
  // walks would cost every candidate of a busy image that shows no
  // bullseye's runs along any diagonal).
  if (!ReadModeMessage(image, evenly, result) &&
      !(SweepBullseyeCorners(image, false, result) &&
        ReadModeMessage(image, SampleSidesInPerspective, result)) &&
      !(SweepBullseyeCorners(image, true, result) &&
        ReadModeMessage(image, SampleSidesInPerspective, result))) {
    return false;
  }
  const AztecStructure& structure = result->structure;
  const std::vector<Point>& corners = result->bullseye_corners;
  if (structure.data_layers() == 0) {
    if (!(result->votes > std::max(result->module_height * 0.5f, 5.0f))) {
      return false;
    }
    result->corners = corners;
  }
  const float min_side = 2.0f * (structure.compact()
                                     ? AztecStructure::kPatternWidth
                                     : AztecStructure::kFullPatternWidth);
  return Point::Distance(corners[0], corners[1]) >= min_side &&
         Point::Distance(corners[1], corners[2]) >= min_side;
}

// The transform of a located symbol by `fit` and its sampling. False drops
// the result.
bool SampleSymbol(const BwImage& image, GridFit fit, DetectorResult* result) {
  const AztecStructure& structure = result->structure;
  const std::vector<Point>& corners = result->bullseye_corners;
  const int d = structure.dimension();
  const float low = d / 2.0f - structure.core_layers();
  const float high = d / 2.0f + structure.core_layers();
  PerspectiveTransform transform;
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          low, low, high, low, high, high, low, high, corners[0].x,
          corners[0].y, corners[1].x, corners[1].y, corners[2].x,
          corners[2].y, corners[3].x, corners[3].y, &transform)) {
    return false;
  }
  switch (fit) {
    case GridFit::kAxesFromPixelCorners:
      RefineTransform(image, *result, 0.5f, &transform);
      break;
    case GridFit::kAxesFromPixelCentres:
      RefineTransform(image, *result, 0.0f, &transform);
      break;
    case GridFit::kBullseyeOnly:
      break;
    case GridFit::kReferenceGrid:
      return !structure.compact() &&
             SampleAlongReferenceGrid(image, d, transform, CellMapping::kBilinear,
                                      &result->bits, &result->corners,
                                      &result->reference_points);
    case GridFit::kReferenceGridInPerspective:
      return !structure.compact() &&
             SampleAlongReferenceGrid(image, d, transform,
                                      CellMapping::kPerspective, &result->bits,
                                      &result->corners, &result->reference_points);
  }
  if (!GridSampler::SampleGrid(image, d, d, transform, &result->bits)) {
    return false;
  }
  std::vector<float> outer = {0, 0, static_cast<float>(d), 0,
                              static_cast<float>(d), static_cast<float>(d),
                              0, static_cast<float>(d)};
  if (MapPoints(transform, &outer)) {
    result->corners = {Point(outer[0], outer[1]), Point(outer[2], outer[3]),
                       Point(outer[4], outer[5]), Point(outer[6], outer[7])};
  } else {
    result->corners = corners;
  }
  return true;
}

// The most half-pattern cells whose centres are confirmed by rays. Each
// costs its walks on every image without a symbol; a broken bullseye's
// centre came among the first six on the measured images, and among the
// first sixteen where a large symbol's data modules also vote.
constexpr size_t kMaxBrokenBullseyeCandidates = 16;

// A broken bullseye near `candidate` with its corners, orientation and mode
// message. Runes are left out: their one check word is too weak a guard
// for a centre this loosely found.
bool LocateBrokenSymbol(const BwImage& image, const BrokenBullseyeCandidate& candidate,
                        DetectorResult* result) {
  // The row hits place the centre to about half a ring; the places around
  // are tried only where the rays from the first cross enough rings to
  // suggest a bullseye near.
  const float offsets[][2] = {{0, 0},     {-0.5f, 0}, {0.5f, 0},     {0, -0.5f},   {0, 0.5f},
                              {-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
  for (const auto& offset : offsets) {
    const Point start =
        candidate.center + Point(offset[0] * candidate.ring, offset[1] * candidate.ring);
    int ring_rays = 0;
    std::optional<BrokenBullseye> bullseye =
        FitBrokenBullseye(image, start, candidate.ring, &ring_rays);
    if (!bullseye) {
      if (offset[0] == 0 && offset[1] == 0 && 2 * ring_rays < kMinRingRays) return false;
      continue;
    }
    result->center = bullseye->center;
    result->bullseye_corners = std::move(bullseye->corners);
    result->module_width = candidate.ring;
    result->module_height = candidate.ring;
    result->votes = static_cast<float>(candidate.votes);
    result->structure.set_core_layers(bullseye->compact ? AztecStructure::kCompactCoreLayers
                                                        : AztecStructure::kFullCoreLayers);
    const auto evenly = [](const BwImage& image, const std::vector<Point>& corners,
                            int k, uint32_t sides[4]) {
      SampleSides(image, corners, k, sides);
      return true;
    };
    if (!ReadModeMessage(image, evenly, result)) continue;
    if (result->structure.data_layers() == 0) return false;
    const std::vector<Point>& corners = result->bullseye_corners;
    const float min_side = 2.0f * (result->structure.compact()
                                       ? AztecStructure::kPatternWidth
                                       : AztecStructure::kFullPatternWidth);
    return Point::Distance(corners[0], corners[1]) >= min_side &&
           Point::Distance(corners[1], corners[2]) >= min_side;
  }
  return false;
}

}  // namespace

bool Detector::Detect(const BwImage& image,
                      std::vector<DetectorResult>* results, GridFit fit) {
  CHECK(results != nullptr);
  std::vector<DetectorResult> located;
  Locate(image, &located);
  Sample(image, located, fit, results);
  return !results->empty();
}

int Detector::Locate(const BwImage& image, std::vector<DetectorResult>* located) {
  CHECK(located != nullptr);
  std::vector<Candidate> found;
  FindBullseyeCandidates(image, &found);
  std::vector<size_t> examined;
  for (size_t i = 0; i < found.size(); ++i) {
    if (HasEnoughVotes(found[i])) examined.push_back(i);
  }
  const size_t passed_over =
      examined.size() > kMaxExaminedCandidates ? examined.size() - kMaxExaminedCandidates : 0;
  if (passed_over > 0) {
    // Ties keep the order of the search, row by row.
    std::stable_sort(examined.begin(), examined.end(),
                     [&](size_t a, size_t b) { return found[a].votes > found[b].votes; });
    examined.resize(kMaxExaminedCandidates);
    std::sort(examined.begin(), examined.end());
  }
  for (size_t i : examined) {
    DetectorResult result;
    result.center = found[i].center;
    result.module_width = found[i].module_width;
    result.module_height = found[i].module_height;
    result.votes = found[i].votes;
    if (LocateSymbol(image, &result)) located->push_back(std::move(result));
  }
  return static_cast<int>(passed_over);
}

int Detector::LocateBroken(const BwImage& image,
                           std::vector<DetectorResult>* located) {
  CHECK(located != nullptr);
  const std::vector<BrokenBullseyeCandidate> candidates = FindBrokenBullseyeCandidates(image);
  size_t examined = 0;
  std::vector<Point> examined_centres;
  int found = 0;
  for (const BrokenBullseyeCandidate& candidate : candidates) {
    if (examined == kMaxBrokenBullseyeCandidates) break;
    // A cell beside one whose bullseye was found points at the same one.
    bool near_found = false;
    for (const DetectorResult& symbol : *located) {
      near_found |= Point::Distance(symbol.center, candidate.center) < 4 * candidate.ring;
    }
    // Cells within half a ring of one examined were covered by its offsets.
    for (const Point& centre : examined_centres) {
      near_found |= Point::Distance(centre, candidate.center) < 0.5f * candidate.ring;
    }
    if (near_found) continue;
    examined_centres.push_back(candidate.center);
    ++examined;
    DetectorResult result;
    if (LocateBrokenSymbol(image, candidate, &result)) {
      located->push_back(std::move(result));
      ++found;
    }
  }
  return found;
}

void Detector::Sample(const BwImage& image, const std::vector<DetectorResult>& located,
                      GridFit fit, std::vector<DetectorResult>* results) {
  CHECK(results != nullptr);
  for (const DetectorResult& symbol : located) {
    DetectorResult result = symbol;
    if (SampleSymbol(image, fit, &result)) results->push_back(std::move(result));
  }
}

}  // namespace aztec
}  // namespace pelindor
