#include "pelindor/mobile/qrcode/detector/smooth_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pelindor/mobile/qrcode/detector/detector.h"

namespace pelindor {
namespace qrcode {
namespace {

// Finder-pattern centres sit 3.5 modules in from the symbol's edges.
constexpr float kFinderOffset = 3.5f;
// The module fit's shifts either way, in modules, its coarse step and the
// fine step around the best coarse shift; the least number of the
// pattern's 25 modules a coarse shift, which may sample a module near its
// edge, and the fitted one must read as drawn.
constexpr float kShiftReach = 7;
constexpr float kCoarseStep = 0.5f;
constexpr float kFineStep = 0.25f;
constexpr int kMinCoarseMatching = 22;
constexpr int kMinMatching = 24;
// Misses beyond the finds after which the search gives up: on a symbol the
// positions next to found ones are found, bent or not.
constexpr int kMaxExcessMisses = 0;

// How many of the 5 x 5 alignment pattern's modules, sampled around
// `centre` through the frame `du`, `dv`, read as drawn; -1 as soon as too
// many do not for `least`.
int MatchingModules(const BwImage& image, Point centre, Point du, Point dv, bool dark,
                    int least) {
  int missed = 0;
  for (int my = -2; my <= 2; ++my) {
    for (int mx = -2; mx <= 2; ++mx) {
      const float x = centre.x + mx * du.x + my * dv.x;
      const float y = centre.y + mx * du.y + my * dv.y;
      const bool drawn_dark = std::max(std::abs(mx), std::abs(my)) != 1;
      if (!(x >= 0 && y >= 0 && x < image.width() && y < image.height()) ||
          (image.Get(static_cast<int>(x), static_cast<int>(y)) == dark) != drawn_dark) {
        if (++missed > 25 - least) return -1;
      }
    }
  }
  return 25 - missed;
}

// The alignment pattern near `centre` found by its 5 x 5 modules sampled
// through the local frame (image steps `du`, `dv` per module): the mean of
// the best fine shifts around the best coarse shift. A
// bent surface narrows the pattern across the bend beyond what the run
// search, which expects square modules of the symbol's size, accepts. Best
// coarse shifts more than a module apart mean a look-alike: nothing is
// trusted then.
bool FitPatternToModules(const BwImage& image, Point centre, Point du, Point dv, bool dark,
                         Point* out) {
  auto shifted = [&](float i, float j) {
    return Point(centre.x + i * du.x + j * dv.x, centre.y + i * du.y + j * dv.y);
  };
  const int steps = static_cast<int>(kShiftReach / kCoarseStep);
  int best = -1;
  int best_i = 0, best_j = 0;
  bool apart = false;
  for (int i = -steps; i <= steps; ++i) {
    for (int j = -steps; j <= steps; ++j) {
      const int matching =
          MatchingModules(image, shifted(i * kCoarseStep, j * kCoarseStep), du, dv, dark,
                          kMinCoarseMatching);
      if (matching < 0 || matching < best) continue;
      const bool near = std::abs(i - best_i) * kCoarseStep <= 1 &&
                        std::abs(j - best_j) * kCoarseStep <= 1;
      if (matching > best) {
        // A better shift far from a worse one is still a look-alike's
        // sign only if the worse one was as good: start afresh.
        apart = false;
        best = matching;
        best_i = i;
        best_j = j;
      } else if (!near) {
        apart = true;
      }
    }
  }
  if (best < kMinCoarseMatching || apart) return false;
  // The fitting shifts form a plateau about the pattern's centre; its mean,
  // within a module of the best coarse shift, is the centre.
  const int fine = static_cast<int>(1 / kFineStep);
  int fine_best = -1;
  float sum_i = 0, sum_j = 0;
  int count = 0;
  for (int i = -fine; i <= fine; ++i) {
    for (int j = -fine; j <= fine; ++j) {
      const float si = best_i * kCoarseStep + i * kFineStep;
      const float sj = best_j * kCoarseStep + j * kFineStep;
      const int matching = MatchingModules(image, shifted(si, sj), du, dv, dark, kMinMatching);
      if (matching < 0 || matching < fine_best) continue;
      if (matching > fine_best) {
        fine_best = matching;
        sum_i = sum_j = 0;
        count = 0;
      }
      sum_i += si;
      sum_j += sj;
      ++count;
    }
  }
  if (fine_best < kMinMatching) return false;
  *out = shifted(sum_i / count, sum_j / count);
  return true;
}

}  // namespace

bool SmoothGrid::Build(const BwImage& image, const FinderPatterns& patterns,
                       const Version& version) {
  const std::vector<int>& centers = version.alignment_centers;
  const int n = static_cast<int>(centers.size());
  if (n < 3) return false;
  // The base is the affine map through the three finders: the corner a
  // perspective transform needs is not where a bent symbol's corner lies,
  // and a wrong one skews the module spacing along the whole top edge,
  // while the offsets, grown outwards from the finders, follow the view's
  // own perspective as they go.
  const float far = version.Dimension() - kFinderOffset;
  const FinderPattern& tl = patterns.top_left;
  const FinderPattern& tr = patterns.top_right;
  const FinderPattern& bl = patterns.bottom_left;
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          kFinderOffset, kFinderOffset, far, kFinderOffset, far, far, kFinderOffset, far, tl.x,
          tl.y, tr.x, tr.y, tr.x + bl.x - tl.x, tr.y + bl.y - tl.y, bl.x, bl.y, &transform_)) {
    return false;
  }
  const PerspectiveTransform& transform = transform_;
  knots_.resize(n);
  for (int i = 0; i < n; ++i) knots_[i] = centers[i] + 0.5f;
  offsets_.assign(n * n, Point(0, 0));
  // 0 unknown, 1 found, 2 estimated from its neighbours.
  std::vector<int> state(n * n, 0);
  auto set_finder = [&](int index, const FinderPattern& p, float mx, float my) {
    Point at;
    if (!MapPoint(transform, mx, my, &at)) return false;
    offsets_[index] = Point(p.x - at.x, p.y - at.y);
    state[index] = 1;
    return true;
  };
  if (!set_finder(0, patterns.top_left, kFinderOffset, kFinderOffset) ||
      !set_finder(n - 1, patterns.top_right, far, kFinderOffset) ||
      !set_finder((n - 1) * n, patterns.bottom_left, kFinderOffset, far)) {
    return false;
  }
  // Predicts the offset at `index` from its found neighbours and looks for
  // the pattern there; true when found.
  auto settle = [&](int index) {
    const int i = index / n, j = index % n;
    // Each found neighbour predicts the offset: continued along the line
    // through the one beyond it when that one is found too.
    float sum_x = 0, sum_y = 0;
    int votes = 0;
    for (int di = -1; di <= 1; ++di) {
      for (int dj = -1; dj <= 1; ++dj) {
        const int a = i + di, b = j + dj;
        if (!(di || dj) || a < 0 || b < 0 || a >= n || b >= n || state[a * n + b] != 1) {
          continue;
        }
        Point predicted = offsets_[a * n + b];
        const int a2 = a + di, b2 = b + dj;
        if (a2 >= 0 && b2 >= 0 && a2 < n && b2 < n && state[a2 * n + b2] == 1) {
          const Point& beyond = offsets_[a2 * n + b2];
          predicted = Point(2 * predicted.x - beyond.x, 2 * predicted.y - beyond.y);
        }
        sum_x += predicted.x;
        sum_y += predicted.y;
        ++votes;
      }
    }
    if (votes == 0) return false;
    const Point offset(sum_x / votes, sum_y / votes);
    offsets_[index] = offset;
    state[index] = 2;
    Point at;
    if (!MapPoint(transform, knots_[j], knots_[i], &at)) return false;
    const Point predicted(at.x + offset.x, at.y + offset.y);
    // The local frame: the image step per module towards the nearest found
    // neighbour along each axis, else the base map's.
    Point steps[2];
    for (int axis = 0; axis < 2; ++axis) {
      Point ahead;
      const float ex = axis == 0 ? 1 : 0, ey = axis == 0 ? 0 : 1;
      if (!MapPoint(transform, knots_[j] + ex, knots_[i] + ey, &ahead)) return false;
      steps[axis] = Point(ahead.x - at.x, ahead.y - at.y);
      bool done = false;
      for (int reach = 1; reach < n && !done; ++reach) {
        for (int sign : {-1, 1}) {
          const int a = i + (axis == 1 ? sign * reach : 0);
          const int b = j + (axis == 0 ? sign * reach : 0);
          if (a < 0 || b < 0 || a >= n || b >= n || state[a * n + b] != 1) continue;
          Point other;
          if (!MapPoint(transform, knots_[b], knots_[a], &other)) continue;
          const float modules = axis == 0 ? knots_[b] - knots_[j] : knots_[a] - knots_[i];
          steps[axis] = Point((other.x + offsets_[a * n + b].x - predicted.x) / modules,
                              (other.y + offsets_[a * n + b].y - predicted.y) / modules);
          done = true;
          break;
        }
      }
    }
    Point centre;
    if (!FitPatternToModules(image, predicted, steps[0], steps[1], patterns.dark_on_light,
                             &centre)) {
      return false;
    }
    offsets_[index] = Point(centre.x - at.x, centre.y - at.y);
    state[index] = 1;
    return true;
  };
  int found = 0;
  int missed = 0;
  const int searched = n * n - 3;
  for (int step = 0; step < searched; ++step) {
    if (missed > found + kMaxExcessMisses) return false;
    // The unsettled position with the most found neighbours goes next.
    int best = -1;
    int best_count = 0;
    for (int index = 0; index < n * n; ++index) {
      if (state[index] != 0) continue;
      const int i = index / n, j = index % n;
      int count = 0;
      for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
          const int a = i + di, b = j + dj;
          if ((di || dj) && a >= 0 && b >= 0 && a < n && b < n && state[a * n + b] == 1) {
            ++count;
          }
        }
      }
      if (count > best_count) {
        best = index;
        best_count = count;
      }
    }
    if (best < 0) break;
    if (settle(best)) {
      ++found;
    } else {
      ++missed;
    }
  }
  // A position missed early, predicted from few neighbours, is predicted
  // again from all found ones and sought once more.
  for (int index = 0; index < n * n; ++index) {
    if (state[index] == 2 && settle(index)) ++found;
  }
  // A finder's offset holds 3.5 modules in from the edges, its knot's at
  // the alignment centres' line, 3 modules further in: carried there along
  // the slope to the next found knot of its row and of its column.
  const float inward = knots_[0] - kFinderOffset;
  for (const auto& [i, j] : {std::pair{0, 0}, std::pair{0, n - 1}, std::pair{n - 1, 0}}) {
    const int si = i == 0 ? 1 : -1, sj = j == 0 ? 1 : -1;
    const Point base = offsets_[i * n + j];
    Point corrected = base;
    const int along_row = i * n + j + sj;
    const int along_column = (i + si) * n + j;
    if (state[along_row] == 1) {
      const float gap = std::fabs(knots_[j + sj] - knots_[j]) + inward;
      corrected.x += (offsets_[along_row].x - base.x) * inward / gap;
      corrected.y += (offsets_[along_row].y - base.y) * inward / gap;
    }
    if (state[along_column] == 1) {
      const float gap = std::fabs(knots_[i + si] - knots_[i]) + inward;
      corrected.x += (offsets_[along_column].x - base.x) * inward / gap;
      corrected.y += (offsets_[along_column].y - base.y) * inward / gap;
    }
    offsets_[i * n + j] = corrected;
  }
  // Positions no neighbour reached keep the transform's own prediction.
  return 2 * found >= searched;
}

void SmoothGrid::AxisWeights(float at, std::vector<float>* weights) const {
  const int n = static_cast<int>(knots_.size());
  weights->assign(n, 0);
  std::vector<float>& w = *weights;
  // The tangent at knot k as weights on the knots' values, scaled by `s`:
  // central differences inside; at the ends, the slope of the parabola
  // through the last three knots, which follows a bend steepening towards
  // the symbol's edge.
  auto add_tangent = [&](int k, float s) {
    if (k > 0 && k < n - 1) {
      const float span = knots_[k + 1] - knots_[k - 1];
      w[k + 1] += s / span;
      w[k - 1] -= s / span;
      return;
    }
    const int step = k == 0 ? 1 : -1;
    const int k1 = k + step, k2 = k + 2 * step;
    const float h1 = knots_[k1] - knots_[k];
    const float h2 = knots_[k2] - knots_[k1];
    w[k] += s * -(2 * h1 + h2) / (h1 * (h1 + h2));
    w[k1] += s * (h1 + h2) / (h1 * h2);
    w[k2] += s * -h1 / (h2 * (h1 + h2));
  };
  if (at <= knots_[0] || at >= knots_[n - 1]) {
    const int k = at <= knots_[0] ? 0 : n - 1;
    w[k] += 1;
    add_tangent(k, at - knots_[k]);
    return;
  }
  int j = 0;
  while (at >= knots_[j + 1]) ++j;
  const float h = knots_[j + 1] - knots_[j];
  const float t = (at - knots_[j]) / h;
  const float t2 = t * t, t3 = t2 * t;
  w[j] += 2 * t3 - 3 * t2 + 1;
  w[j + 1] += -2 * t3 + 3 * t2;
  add_tangent(j, (t3 - 2 * t2 + t) * h);
  add_tangent(j + 1, (t3 - t2) * h);
}

bool SmoothGrid::Map(float x, float y, Point* out) const {
  Point base;
  if (!MapPoint(transform_, x, y, &base)) return false;
  std::vector<float> wx, wy;
  AxisWeights(x, &wx);
  AxisWeights(y, &wy);
  const int n = static_cast<int>(knots_.size());
  float dx = 0, dy = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const float w = wy[i] * wx[j];
      dx += w * offsets_[i * n + j].x;
      dy += w * offsets_[i * n + j].y;
    }
  }
  *out = Point(base.x + dx, base.y + dy);
  return true;
}

bool SmoothGrid::Sample(const BwImage& image, int dimension,
                        std::vector<uint8_t>* bits) const {
  const int n = static_cast<int>(knots_.size());
  // The offset surface is separable: its weights per column and per row
  // are computed once.
  std::vector<std::vector<float>> columns(dimension);
  for (int x = 0; x < dimension; ++x) AxisWeights(x + 0.5f, &columns[x]);
  std::vector<Point> row_offsets(n);
  std::vector<float> wy;
  bits->assign(static_cast<size_t>(dimension) * dimension, 0);
  for (int y = 0; y < dimension; ++y) {
    AxisWeights(y + 0.5f, &wy);
    for (int j = 0; j < n; ++j) {
      float dx = 0, dy = 0;
      for (int i = 0; i < n; ++i) {
        dx += wy[i] * offsets_[i * n + j].x;
        dy += wy[i] * offsets_[i * n + j].y;
      }
      row_offsets[j] = Point(dx, dy);
    }
    for (int x = 0; x < dimension; ++x) {
      Point p;
      if (!MapPoint(transform_, x + 0.5f, y + 0.5f, &p)) return false;
      for (int j = 0; j < n; ++j) {
        p.x += columns[x][j] * row_offsets[j].x;
        p.y += columns[x][j] * row_offsets[j].y;
      }
      if (!(p.x >= 0 && p.y >= 0 && p.x < image.width() && p.y < image.height())) return false;
      (*bits)[y * dimension + x] = image.Get(static_cast<int>(p.x), static_cast<int>(p.y)) ? 1 : 0;
    }
  }
  return true;
}

}  // namespace qrcode
}  // namespace pelindor
