#include "pelindor/mobile/aztec/detector/reference_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/logging.h"

namespace pelindor {
namespace aztec {
namespace {

// Modules between neighbouring reference lines.
constexpr int kSpacing = 16;
// Modules read on each side of a reference point along both its lines:
// most of the way to the next crossing, so that a line shifted by one or
// two modules onto the data beside it scores clearly lower.
constexpr int kLineReach = 7;
// The search around a predicted point, in modules along each line, and its
// step. Two modules cover the change in module size over one 16-module
// step that strong perspective brings beyond what the prediction follows.
constexpr float kSearchReach = 2.0f;
constexpr float kSearchStep = 0.25f;
// A point whose best offset matches fewer of its samples stays where it was
// predicted: too little of its lines is seen to move it.
constexpr float kMinMatchedShare = 0.7f;
// Module step scales tried along each line.
constexpr float kScales[] = {0.9f, 1.0f, 1.1f};

Point Scaled(const Point& p, float factor) {
  return Point(p.x * factor, p.y * factor);
}

// A prediction of one reference point: where it should be and the image
// step of one module along its row (u) and column (v).
struct Local {
  Point at;
  Point u;
  Point v;
};

// Maps (x, y) and the points one `unit` along each axis; false when the
// transform has no finite image there.
bool LocalAt(const PerspectiveTransform& transform, float x, float y,
             float unit, Local* local) {
  std::vector<float> p = {x, y, x + unit, y, x, y + unit};
  if (!transform.TransformPoints(&p)) return false;
  for (float value : p) {
    if (!std::isfinite(value)) return false;
  }
  local->at = Point(p[0], p[1]);
  local->u = Point(p[2] - p[0], p[3] - p[1]);
  local->v = Point(p[4] - p[0], p[5] - p[1]);
  return true;
}

class ReferenceGrid {
 public:
  ReferenceGrid(const BwImage& image, int dimension)
      : image_(image),
        dimension_(dimension),
        center_(dimension / 2),
        rings_(center_ / kSpacing),
        side_(2 * rings_ + 1),
        points_(static_cast<size_t>(side_) * side_) {}

  int rings() const { return rings_; }

  // The reference points, row by row, (-rings, -rings) first.
  const std::vector<Point>& points() const { return points_; }
  // Takes points a Follow of the same symbol found; false when their count
  // does not fit.
  bool Reuse(const std::vector<Point>& points) {
    if (points.size() != points_.size()) return false;
    points_ = points;
    return true;
  }

  // Point (i, j) sits on the module centre of row center + 16 i and column
  // center + 16 j.
  Point& At(int i, int j) {
    return points_[static_cast<size_t>(i + rings_) * side_ + j + rings_];
  }

  // Ring 1 from the bullseye's transform, each further ring from a cell of
  // the rings inside it, each point moved onto its lines.
  bool Follow(const PerspectiveTransform& bullseye_grid) {
    Local centre;
    const float c = center_ + 0.5f;
    if (!LocalAt(bullseye_grid, c, c, 1, &centre)) return false;
    At(0, 0) = centre.at;
    // The bullseye's transform is least sure along the diagonals, so it
    // places only the four points on the axes; the corners of ring 1 follow
    // from the perspective through those four.
    for (const auto& [i, j] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
      Local local;
      if (!LocalAt(bullseye_grid, c + kSpacing * j, c + kSpacing * i, 1,
                   &local)) {
        return false;
      }
      At(i, j) = Refined(i, j, local);
    }
    const Point& top = At(-1, 0);
    const Point& right = At(0, 1);
    const Point& bottom = At(1, 0);
    const Point& left = At(0, -1);
    PerspectiveTransform axes;
    if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
            0, -1, 1, 0, 0, 1, -1, 0, top.x, top.y, right.x, right.y,
            bottom.x, bottom.y, left.x, left.y, &axes)) {
      return false;
    }
    for (const int i : {-1, 1}) {
      for (const int j : {-1, 1}) {
        Local local;
        if (!LocalAt(axes, static_cast<float>(j), static_cast<float>(i),
                     1.0f / kSpacing, &local)) {
          return false;
        }
        At(i, j) = Refined(i, j, local);
      }
    }
    for (int r = 2; r <= rings_; ++r) {
      for (int i = -r; i <= r; ++i) {
        for (int j = -r; j <= r; ++j) {
          if (std::max(std::abs(i), std::abs(j)) != r) continue;
          Local local;
          if (!PredictFromInside(i, j, &local)) return false;
          At(i, j) = Refined(i, j, local);
        }
      }
    }
    return true;
  }

  // The image point of continuous matrix coordinates (x, y), placed by
  // `mapping` in the reference cell around it; beyond the outermost lines
  // the last cell extends.
  Point Map(float x, float y, CellMapping mapping) {
    const float gx = (x - center_ - 0.5f) / kSpacing;
    const float gy = (y - center_ - 0.5f) / kSpacing;
    const int j = std::clamp(static_cast<int>(std::floor(gx)), -rings_,
                             rings_ - 1);
    const int i = std::clamp(static_cast<int>(std::floor(gy)), -rings_,
                             rings_ - 1);
    const float fx = gx - j;
    const float fy = gy - i;
    if (mapping == CellMapping::kPerspective) {
      const Point& p00 = At(i, j);
      const Point& p01 = At(i, j + 1);
      const Point& p11 = At(i + 1, j + 1);
      const Point& p10 = At(i + 1, j);
      PerspectiveTransform cell;
      std::vector<float> p = {fx, fy};
      // A degenerate cell has no image: NaN reads as a white module.
      if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
              0, 0, 1, 0, 1, 1, 0, 1, p00.x, p00.y, p01.x, p01.y, p11.x,
              p11.y, p10.x, p10.y, &cell) ||
          !cell.TransformPoints(&p)) {
        return Point(std::nanf(""), std::nanf(""));
      }
      return Point(p[0], p[1]);
    }
    const Point top = Scaled(At(i, j), 1 - fx) + Scaled(At(i, j + 1), fx);
    const Point bottom =
        Scaled(At(i + 1, j), 1 - fx) + Scaled(At(i + 1, j + 1), fx);
    return Scaled(top, 1 - fy) + Scaled(bottom, fy);
  }

 private:
  // Extends a cell of known points one cell outwards through its own
  // perspective: exact where the symbol is flat, and only the change of the
  // distortion over one cell is left to the search.
  bool PredictFromInside(int i, int j, Local* local) {
    const int r = std::max(std::abs(i), std::abs(j));
    const auto inward = [](int k) { return k > 0 ? -1 : 1; };
    int rows[2];
    int columns[2];
    if (std::abs(i) == r) {
      rows[0] = i + inward(i);
      rows[1] = i + 2 * inward(i);
    } else {
      rows[0] = i;
      rows[1] = i + inward(i);
    }
    if (std::abs(j) == r) {
      columns[0] = j + inward(j);
      columns[1] = j + 2 * inward(j);
    } else {
      columns[0] = j;
      columns[1] = j + inward(j);
    }
    const Point& p00 = At(rows[0], columns[0]);
    const Point& p01 = At(rows[0], columns[1]);
    const Point& p11 = At(rows[1], columns[1]);
    const Point& p10 = At(rows[1], columns[0]);
    PerspectiveTransform cell;
    if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
            static_cast<float>(columns[0]), static_cast<float>(rows[0]),
            static_cast<float>(columns[1]), static_cast<float>(rows[0]),
            static_cast<float>(columns[1]), static_cast<float>(rows[1]),
            static_cast<float>(columns[0]), static_cast<float>(rows[1]),
            p00.x, p00.y, p01.x, p01.y, p11.x, p11.y, p10.x, p10.y, &cell)) {
      return false;
    }
    return LocalAt(cell, static_cast<float>(j), static_cast<float>(i),
                   1.0f / kSpacing, local);
  }

  // 1 when the pixel under p is black, 0 when white, -1 outside the image.
  int Sample(const Point& p) const {
    if (!(p.x >= 0 && p.y >= 0 && p.x < image_.width() &&
          p.y < image_.height())) {
      return -1;
    }
    return image_.Get(static_cast<int>(p.x), static_cast<int>(p.y)) ? 1 : 0;
  }

  // Samples along both lines through the point moved by (a, b) modules
  // that show the alternation: black on even module offsets from the
  // crossing, white on odd ones. Modules outside the matrix are not read.
  int Matches(int row, int column, const Local& local, float a, float b,
              int* read) const {
    int matched = 0;
    *read = 0;
    for (int t = -kLineReach; t <= kLineReach; ++t) {
      const int expected = t % 2 == 0 ? 1 : 0;
      if (column + t >= 0 && column + t < dimension_) {
        const int s =
            Sample(local.at + Scaled(local.u, a + t) + Scaled(local.v, b));
        ++*read;
        matched += s == expected ? 1 : 0;
      }
      if (t != 0 && row + t >= 0 && row + t < dimension_) {
        const int s =
            Sample(local.at + Scaled(local.u, a) + Scaled(local.v, b + t));
        ++*read;
        matched += s == expected ? 1 : 0;
      }
    }
    return matched;
  }

  // The offset around the prediction where both lines match best, with
  // the module steps along each line a little longer or shorter than
  // predicted, as the scale extrapolated from the rings inside is off by a
  // few per cent at the line ends; the middle of the offsets that tie, as
  // a plateau spans the pixels of one module.
  Point Refined(int i, int j, const Local& predicted) const {
    const int row = center_ + kSpacing * i;
    const int column = center_ + kSpacing * j;
    const int steps = static_cast<int>(kSearchReach / kSearchStep);
    int best = -1;
    int read = 0;
    Point sum(0, 0);
    int ties = 0;
    for (const float u_scale : kScales) {
      for (const float v_scale : kScales) {
        const Local local{predicted.at, Scaled(predicted.u, u_scale),
                          Scaled(predicted.v, v_scale)};
        for (int ka = -steps; ka <= steps; ++ka) {
          for (int kb = -steps; kb <= steps; ++kb) {
            const float a = ka * kSearchStep;
            const float b = kb * kSearchStep;
            const int matched = Matches(row, column, local, a, b, &read);
            if (matched > best) {
              best = matched;
              sum = Point(0, 0);
              ties = 0;
            }
            if (matched == best) {
              sum = sum + Scaled(local.u, a) + Scaled(local.v, b);
              ++ties;
            }
          }
        }
      }
    }
    if (ties == 0 || best < kMinMatchedShare * read) return predicted.at;
    return predicted.at + Scaled(sum, 1.0f / ties);
  }

  const BwImage& image_;
  const int dimension_;
  const int center_;
  const int rings_;
  const int side_;
  std::vector<Point> points_;
};

}  // namespace

bool SampleAlongReferenceGrid(const BwImage& image, int dimension,
                              const PerspectiveTransform& bullseye_grid,
                              CellMapping mapping, std::vector<uint8_t>* bits,
                              std::vector<Point>* corners, std::vector<Point>* followed) {
  CHECK(bits != nullptr);
  CHECK(corners != nullptr);
  ReferenceGrid grid(image, dimension);
  if (grid.rings() < 1) return false;
  if (!(followed != nullptr && grid.Reuse(*followed))) {
    if (!grid.Follow(bullseye_grid)) return false;
    if (followed != nullptr) *followed = grid.points();
  }
  bits->assign(static_cast<size_t>(dimension) * dimension, 0);
  for (int y = 0; y < dimension; ++y) {
    for (int x = 0; x < dimension; ++x) {
      const Point p = grid.Map(x + 0.5f, y + 0.5f, mapping);
      // NaN fails every comparison and leaves the module white.
      if (p.x >= 0 && p.y >= 0 && p.x < image.width() &&
          p.y < image.height() &&
          image.Get(static_cast<int>(p.x), static_cast<int>(p.y))) {
        (*bits)[static_cast<size_t>(y) * dimension + x] = 1;
      }
    }
  }
  const float d = static_cast<float>(dimension);
  *corners = {grid.Map(0, 0, mapping), grid.Map(d, 0, mapping),
              grid.Map(d, d, mapping), grid.Map(0, d, mapping)};
  return true;
}

}  // namespace aztec
}  // namespace pelindor
