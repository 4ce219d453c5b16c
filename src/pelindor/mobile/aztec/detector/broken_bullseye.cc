#include "pelindor/mobile/aztec/detector/broken_bullseye.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace pelindor {
namespace aztec {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Walks outwards from the centre in the tested directions.
constexpr int kRayDirections = 16;

// How far apart, as a share of the larger, two ring widths may be and
// still count as one ring size.
constexpr float kRoughTolerance = 0.35f;

bool RoughlyEqual(float a, float b) {
  return std::abs(a - b) <= kRoughTolerance * std::max(a, b);
}

// What a walk from a bullseye's centre finds.
struct RingRay {
  // The distance from one ring edge to the next along the walk.
  float ring = 0;
  // The mode-message ring's middle if the bullseye is compact, and if it is
  // a full-range one (0 where the ray shows too few rings for that).
  float compact_radius = 0;
  float full_radius = 0;
};

// The ring size where the edge at distance[0] is the black ring one ring
// out from a bullseye's centre module: the white and black rings after it
// are of one size, and it lies between one and two of them out.
std::optional<float> StartsRings(const float* distance) {
  const float first = distance[1] - distance[0];
  const float second = distance[2] - distance[1];
  if (!RoughlyEqual(first, second)) return std::nullopt;
  const float ring = 0.5f * (first + second);
  if (distance[0] < 1.0f * ring || distance[0] > 2.0f * ring) return std::nullopt;
  return ring;
}

// The rings along the ray from `center` in direction (ux, uy): the black
// ring one ring out from the centre module, the white ring and the black
// ring after it, at distances 1.5, 2.5 and 3.5 rings. A full-range
// bullseye has two rings more. Only rings of about `ring` pixels count,
// and the walk stops once the answer is known: most walks from a place
// that is no bullseye's centre meet no edge within the reach such rings
// allow, or edges that plainly do not fit.
std::optional<RingRay> RingsAlongRay(const BwImage& image, const Point& center,
                                     float ux, float uy, float ring) {
  constexpr int kMaxTransitions = 12;
  // Steps of a fifth of a ring place each edge closely enough to tell rings
  // of one size, and half a pixel apart at most: rings of a few pixels need
  // no finer step than that, larger ones no more steps than small ones.
  const float step = std::max(0.5f, 0.2f * ring);
  // Rings of about `ring` start no farther out than this.
  const float max_first_edge = 2.0f * ring / (1 - kRoughTolerance) + step;
  const int max_steps = static_cast<int>(9.0f * ring / step);
  const float width = static_cast<float>(image.width());
  const float height = static_cast<float>(image.height());
  float distance[kMaxTransitions];
  bool to_black[kMaxTransitions];
  int count = 0;
  // Edges before `first` start no rings.
  int first = 0;
  bool previous = false;
  for (int k = 0; k <= max_steps && count < kMaxTransitions; ++k) {
    const float d = k * step;
    const float px = center.x + ux * d;
    const float py = center.y + uy * d;
    if (px < 0 || py < 0 || px >= width || py >= height) break;
    const bool black = image.Get(static_cast<int>(px), static_cast<int>(py));
    if (k > 0 && black != previous) {
      distance[count] = d;
      to_black[count] = black;
      ++count;
      while (first + 2 < count && !(to_black[first] && StartsRings(distance + first))) {
        ++first;
      }
      if (first + 2 < count) {
        // The edge at `first` starts rings: the walk is done when they are
        // of another size, or when the two rings more of a full-range
        // bullseye are seen or missed.
        const float matched = *StartsRings(distance + first);
        if (!RoughlyEqual(matched, ring) || first + 4 < count ||
            (first + 3 < count &&
             !RoughlyEqual(distance[first + 3] - distance[first + 2], matched))) {
          break;
        }
      }
    }
    previous = black;
    if (d > max_first_edge && (first == count || distance[first] > max_first_edge)) {
      return std::nullopt;
    }
  }
  for (int i = first; i + 2 < count; ++i) {
    if (!to_black[i]) continue;
    const std::optional<float> matched = StartsRings(distance + i);
    if (!matched) continue;
    if (!RoughlyEqual(*matched, ring)) return std::nullopt;
    RingRay ray;
    ray.ring = *matched;
    ray.compact_radius = distance[i + 2] + 1.5f * ray.ring;
    if (i + 4 < count && RoughlyEqual(distance[i + 3] - distance[i + 2], ray.ring) &&
        RoughlyEqual(distance[i + 4] - distance[i + 3], ray.ring)) {
      ray.full_radius = distance[i + 4] + 1.5f * ray.ring;
    }
    return ray;
  }
  return std::nullopt;
}

}  // namespace

std::optional<BrokenBullseye> FitBrokenBullseye(const BwImage& image, const Point& start,
                                                float ring, int* ring_rays) {
  Point centre = start;
  std::vector<RingRay> rays;
  std::vector<float> angles;
  for (int i = 0; i < kRayDirections; ++i) {
    // The walks left cannot make up the count the caller or the fit asks.
    const int crossed = static_cast<int>(rays.size());
    const int asked = crossed >= kMinRingRays / 2 ? kMinRingRays : kMinRingRays / 2;
    if (crossed + kRayDirections - i < asked) break;
    const float theta = 2 * kPi * i / kRayDirections;
    const std::optional<RingRay> ray =
        RingsAlongRay(image, centre, std::cos(theta), std::sin(theta), ring);
    if (ray) {
      rays.push_back(*ray);
      angles.push_back(theta);
    }
  }
  *ring_rays = static_cast<int>(rays.size());
  if (static_cast<int>(rays.size()) < kMinRingRays) return std::nullopt;
  int full = 0;
  for (const RingRay& ray : rays) full += ray.full_radius > 0 ? 1 : 0;
  const bool compact = 2 * full < static_cast<int>(rays.size());
  std::vector<float> radii;
  std::vector<float> radius_angles;
  for (size_t i = 0; i < rays.size(); ++i) {
    const float radius = compact ? rays[i].compact_radius : rays[i].full_radius;
    if (radius <= 0) continue;
    radii.push_back(radius);
    radius_angles.push_back(angles[i]);
  }
  if (static_cast<int>(radii.size()) < kMinRingRays) return std::nullopt;
  std::vector<Point> points;
  for (size_t i = 0; i < radii.size(); ++i) {
    points.push_back(centre + Point(std::cos(radius_angles[i]) * radii[i],
                                            std::sin(radius_angles[i]) * radii[i]));
  }
  // Twice: the rotation found about the row hits' centre, then about the
  // centre the first pass fitted.
  float half = 0;
  float best_phi = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < points.size(); ++i) {
      const Point d = points[i] - centre;
      radii[i] = std::hypot(d.x, d.y);
      radius_angles[i] = std::atan2(d.y, d.x);
    }
    // The square's rotation: the one that puts most ring points within a
    // ring of the median half side, stray rays (a blot's edge, data modules
    // that continue the rings) counting no more than a ring's miss each.
    constexpr int kRotations = 90;
    float best_cost = std::numeric_limits<float>::max();
    float best_half = 0;
    int best_inliers = 0;
    std::vector<float> halves(radii.size());
    std::vector<float> sorted(radii.size());
    for (int r = 0; r < kRotations; ++r) {
      const float phi = (kPi / 2) * r / kRotations;
      for (size_t i = 0; i < radii.size(); ++i) {
        const float a = radius_angles[i] - phi;
        halves[i] = radii[i] * std::max(std::abs(std::cos(a)), std::abs(std::sin(a)));
      }
      std::copy(halves.begin(), halves.end(), sorted.begin());
      std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
      const float median = sorted[sorted.size() / 2];
      float cost = 0;
      float sum = 0;
      int inliers = 0;
      for (float half : halves) {
        const float miss = half - median;
        cost += std::min(miss * miss, ring * ring);
        if (std::abs(miss) < ring) {
          sum += half;
          ++inliers;
        }
      }
      if (cost < best_cost) {
        best_cost = cost;
        best_phi = phi;
        best_half = sum / inliers;
        best_inliers = inliers;
      }
    }
    if (best_inliers < kMinRingRays) return std::nullopt;
    // The centre and half side again by least squares, each inlying ring
    // point on the side it faces: n . p = n . centre + half. A blot over the
    // centre leaves the row hits' centre a ring or so off, and so the corners
    // without this.
    double a[3][3] = {};
    double b[3] = {};
    for (size_t i = 0; i < radii.size(); ++i) {
      const float angle = radius_angles[i] - best_phi;
      const float half = radii[i] * std::max(std::abs(std::cos(angle)), std::abs(std::sin(angle)));
      if (!(std::abs(half - best_half) < ring)) continue;
      const int side = static_cast<int>(std::lround(angle / (kPi / 2))) & 3;
      const float normal_angle = best_phi + side * kPi / 2;
      const double row[3] = {std::cos(normal_angle), std::sin(normal_angle), 1.0};
      const double value = row[0] * (centre.x + std::cos(radius_angles[i]) * radii[i]) +
                           row[1] * (centre.y + std::sin(radius_angles[i]) * radii[i]);
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) a[r][c] += row[r] * row[c];
        b[r] += row[r] * value;
      }
    }
    const auto det3 = [](const double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
             m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double det = det3(a);
    // Points on fewer than two facing sides leave the centre unknown.
    if (!(std::abs(det) > 1e-6)) return std::nullopt;
    double solved[3];
    for (int k = 0; k < 3; ++k) {
      double m[3][3];
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] = c == k ? b[r] : a[r][c];
      }
      solved[k] = det3(m) / det;
    }
    const Point center(static_cast<float>(solved[0]), static_cast<float>(solved[1]));
    half = static_cast<float>(solved[2]);
    if (!(Point::Distance(center, centre) < 2 * ring) ||
        !(std::abs(half - best_half) < ring)) {
      return std::nullopt;
    }
    centre = center;
  }
  const float corner_radius = half * std::numbers::sqrt2_v<float>;
  std::vector<Point> corners;
  for (int k = 0; k < 4; ++k) {
    const float a = best_phi + kPi / 4 + k * kPi / 2;
    const Point corner = centre +
                         Point(corner_radius * std::cos(a), corner_radius * std::sin(a));
    if (!corner.IsInRange(image.width(), image.height())) return std::nullopt;
    corners.push_back(corner);
  }
  return BrokenBullseye{centre, std::move(corners), compact};
}

std::vector<BrokenBullseyeCandidate> FindBrokenBullseyeCandidates(const BwImage& image) {
  constexpr int kCell = 2;
  const int columns = image.width() / kCell + 1;
  const int rows = image.height() / kCell + 1;
  // The votes, as (cell, ring) in the order they are cast. Only a few cells
  // get any: a grid of the image's cells would cost more to clear and to
  // scan than the votes do.
  std::vector<std::pair<int, float>> cast;
  for (int y = 0; y < image.height(); ++y) {
    const ImageRow& row = image.GetRleRow(y);
    const int num_runs = static_cast<int>(row.rle.size());
    for (int j = 1; j + 3 < num_runs; ++j) {
      // Outer black ring, white and black rings of one size, then at least
      // part of the white ring round the centre; or the same mirrored. The
      // centre module itself may be under the blot.
      const bool outer_first = (j % 2) == 1;
      const int outer = outer_first ? j : j + 3;
      const int inner = outer_first ? j + 3 : j;
      const int first = row.rle[j + 1];
      const int second = row.rle[j + 2];
      if (!RoughlyEqual(static_cast<float>(first), static_cast<float>(second))) continue;
      const float ring = 0.5f * (first + second);
      if (ring < 1 || row.rle[outer] < 0.6f * ring || row.rle[inner] < 0.6f * ring) {
        continue;
      }
      const float x = outer_first ? row.rle_position[j + 3] + 1.5f * ring
                                  : row.rle_position[j + 1] - 1.5f * ring;
      if (x < 0 || x >= image.width()) continue;
      cast.emplace_back((y / kCell) * columns + static_cast<int>(x) / kCell, ring);
    }
  }
  // Each voted cell with its votes and their rings' sum, in the order of
  // the cells along the rows; the rings of a cell summed in the order cast.
  std::stable_sort(cast.begin(), cast.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  struct VotedCell {
    int cell;
    int votes;
    float rings;
  };
  std::vector<VotedCell> voted;
  for (const auto& [cell, ring] : cast) {
    if (voted.empty() || voted.back().cell != cell) voted.push_back({cell, 0, 0});
    ++voted.back().votes;
    voted.back().rings += ring;
  }
  // Rows up to a ring and a half above and below the centre show the same
  // half pattern at the same place: the votes of a column of cells are
  // summed, and those of the cells beside it, whose centres the rounding
  // of the run lengths splits.
  constexpr int kSumColumns = 1;
  constexpr int kSumRows = 4;
  // The centres come in the order of their cells, and so does the first
  // cell each row offset of the window asks: one cursor per offset only
  // moves forwards through the voted cells (a search per row and centre
  // took most of the time of the whole candidate search on busy crops).
  std::array<size_t, 2 * kSumRows + 1> cursors{};
  std::vector<BrokenBullseyeCandidate> candidates;
  for (const VotedCell& centre : voted) {
    const int cy = centre.cell / columns;
    const int cx = centre.cell % columns;
    int sum = 0;
    float ring_sum = 0;
    for (int y = std::max(cy - kSumRows, 0); y <= std::min(cy + kSumRows, rows - 1); ++y) {
      const int from = y * columns + std::max(cx - kSumColumns, 0);
      const int to = y * columns + std::min(cx + kSumColumns, columns - 1);
      size_t& cursor = cursors[y - cy + kSumRows];
      while (cursor < voted.size() && voted[cursor].cell < from) ++cursor;
      for (auto it = voted.begin() + static_cast<ptrdiff_t>(cursor);
           it != voted.end() && it->cell <= to; ++it) {
        sum += it->votes;
        ring_sum += it->rings;
      }
    }
    if (sum < 3) continue;
    candidates.push_back({Point(cx * kCell + 0.5f * kCell, cy * kCell + 0.5f * kCell),
                          ring_sum / sum, sum});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const BrokenBullseyeCandidate& a, const BrokenBullseyeCandidate& b) {
                     return a.votes > b.votes;
                   });
  return candidates;
}

}  // namespace aztec
}  // namespace pelindor
