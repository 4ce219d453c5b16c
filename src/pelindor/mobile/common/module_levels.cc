#include "pelindor/mobile/common/module_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "pelindor/mobile/common/normal_equations.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/point.h"

namespace pelindor {
namespace {

// The most one side of a square symbol's box may exceed the other by.
constexpr float kMaxBoxAspect = 1.4f;
// The least module width, in pixels, a grid's levels are read at.
constexpr float kMinModulePixels = 2;
// A module's level is the mean of its centre and four points this far
// (in modules) from it diagonally, which halves the sensor noise without
// reaching far into the neighbours.
constexpr float kSpread = 0.2f;
// The corner fit's steps, in modules, each tried until no move helps.
constexpr float kFitSteps[] = {0.25f, 0.125f, 0.0625f};
constexpr int kMaxFitRounds = 4;
// The whole-grid moves PlaceGridByLevels tries along each axis, in modules.
constexpr float kPlaceSteps[] = {-1, -0.5f, 0, 0.5f, 1};
// Rounds of fitting the shares and reading the modules again.
constexpr int kMaxReadRounds = 8;
// A module is in doubt when its level lies within this share of a dark
// module's own share of the level from the middle between the two colours.
constexpr float kDoubtShare = 0.2f;
// The least contrast, in gray levels, between the border's dark and light
// modules, and the least share of its own level a dark module must have,
// for the grid to be read.
constexpr float kMinContrast = 4;
constexpr float kMinOwnShare = 2;

// Bilinear level of `luminance` at (x, y), pixel i covering [i, i + 1);
// points outside take the nearest edge pixel, a point nowhere (a grid
// through corners that meet) paper.
[[gnu::always_inline]] inline float LevelAt(const Luminance& luminance, float x, float y) {
  if (std::isnan(x) || std::isnan(y)) return 255;
  const float fx = std::clamp(x - 0.5f, 0.0f, static_cast<float>(luminance.width - 1));
  const float fy = std::clamp(y - 0.5f, 0.0f, static_cast<float>(luminance.height - 1));
  const int x0 = static_cast<int>(fx);
  const int y0 = static_cast<int>(fy);
  const int x1 = std::min(x0 + 1, luminance.width - 1);
  const int y1 = std::min(y0 + 1, luminance.height - 1);
  const float ax = fx - static_cast<float>(x0);
  const float ay = fy - static_cast<float>(y0);
  const uint8_t* row0 = luminance.data + static_cast<ptrdiff_t>(y0) * luminance.row_stride;
  const uint8_t* row1 = luminance.data + static_cast<ptrdiff_t>(y1) * luminance.row_stride;
  const float top = row0[x0] + ax * (row0[x1] - row0[x0]);
  const float bottom = row1[x0] + ax * (row1[x1] - row1[x0]);
  return top + ay * (bottom - top);
}

// Module coordinates (the symbol's outer corners at (0, 0) and (columns,
// rows)) to image coordinates.
class ModuleView {
 public:
  ModuleView(const Luminance& luminance, const ModuleGrid& grid) : luminance_(luminance) {
    const float c = static_cast<float>(grid.columns);
    const float r = static_cast<float>(grid.rows);
    // The points run bottom-right, bottom-left, top-left, top-right.
    const std::vector<Point>& p = grid.points;
    ok_ = p.size() == 4 && grid.columns > 0 && grid.rows > 0 &&
          PerspectiveTransform::QuadrilateralToQuadrilateral(
              0, 0, c, 0, c, r, 0, r, p[2].x, p[2].y, p[3].x, p[3].y, p[0].x, p[0].y, p[1].x,
              p[1].y, &transform_);
  }

  bool ok() const { return ok_; }

  // The darkness (255 - level) of the module at (column, row), which may
  // lie one module outside the symbol.
  float Darkness(int column, int row) const {
    const float u = static_cast<float>(column) + 0.5f;
    const float v = static_cast<float>(row) + 0.5f;
    float sum = 0;
    for (const auto& [du, dv] : kPoints) sum += LevelAtModulePoint(u + du, v + dv);
    return 255 - sum / static_cast<float>(kPoints.size());
  }

  // The same at the module's centre alone: for judging a grid by many
  // modules at once, whose noise averages out over them.
  float CentreDarkness(int column, int row) const {
    return 255 - LevelAtModulePoint(static_cast<float>(column) + 0.5f,
                                    static_cast<float>(row) + 0.5f);
  }

 private:
  float LevelAtModulePoint(float x, float y) const {
    const auto& m = transform_.m();
    const float w = m[6] * x + m[7] * y + m[8];
    if (!(std::fabs(w) > 1e-9f)) return 255;
    return LevelAt(luminance_, (m[0] * x + m[1] * y + m[2]) / w,
                   (m[3] * x + m[4] * y + m[5]) / w);
  }

  static constexpr std::array<std::array<float, 2>, 5> kPoints = {
      {{0, 0}, {-kSpread, -kSpread}, {kSpread, -kSpread}, {-kSpread, kSpread}, {kSpread, kSpread}}};
  const Luminance& luminance_;
  PerspectiveTransform transform_;
  bool ok_ = false;
};

}  // namespace

bool SquareBox::From(const std::array<float, 8>& corners, SquareBox* box) {
  std::array<Point, 4>& p = box->corners;
  for (int i = 0; i < 4; ++i) p[i] = Point(corners[2 * i], corners[2 * i + 1]);
  // Clockwise, so that the four turns are the symbol's four orientations.
  const float area2 =
      (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
  if (area2 < 0) std::swap(p[1], p[3]);
  const float width = (Point::Distance(p[0], p[1]) + Point::Distance(p[3], p[2])) / 2;
  const float height = (Point::Distance(p[1], p[2]) + Point::Distance(p[0], p[3])) / 2;
  box->side = std::min(width, height);
  return std::max(width, height) <= kMaxBoxAspect * box->side;
}

bool SquareBox::Holds(int dimension) const {
  return side / static_cast<float>(dimension) >= kMinModulePixels;
}

ModuleGrid SquareBox::Grid(int dimension, int turn) const {
  ModuleGrid grid;
  grid.columns = dimension;
  grid.rows = dimension;
  // Bottom-right, bottom-left, top-left, top-right.
  grid.points = {corners[(turn + 2) % 4], corners[(turn + 3) % 4], corners[turn],
                 corners[(turn + 1) % 4]};
  return grid;
}

namespace {

// Normal equations sum products of features f[i] x f[k], a symmetric
// matrix: only its upper half (k >= i) is summed, and the lower half is
// then copied from it, the same sums of the same products in the same
// order as summing both.
template <size_t n>
void MirrorUpperHalf(std::array<std::array<double, n + 1>, n>& normal) {
  for (size_t i = 1; i < n; ++i) {
    for (size_t k = 0; k < i; ++k) normal[i][k] = normal[k][i];
  }
}

}  // namespace

// The corner fit judges a hundred or more grids of one size; each would
// otherwise walk every module for the fixed ones and sum the same products
// of their places and colours again.
FixedModuleList::FixedModuleList(int columns, int rows, const FixedModules& fixed)
    : columns_(columns), rows_(rows) {
  if (columns <= 0 || rows <= 0 || fixed.size() != static_cast<size_t>(columns) * rows) {
    columns_ = 0;
    rows_ = 0;
    return;
  }
  for (int row = 0; row < rows; ++row) {
    const int8_t* const colours = fixed.data() + static_cast<size_t>(row) * columns;
    for (int column = 0; column < columns; ++column) {
      // Most modules carry data: eight of them at a time are passed over.
      uint64_t eight;
      if (column + 8 <= columns &&
          (std::memcpy(&eight, colours + column, sizeof(eight)), eight == ~uint64_t{0})) {
        column += 7;
        continue;
      }
      const int colour = colours[column];
      if (colour < 0) continue;
      const float u = (static_cast<float>(column) + 0.5f) / static_cast<float>(columns) - 0.5f;
      const float v = (static_cast<float>(row) + 0.5f) / static_cast<float>(rows) - 0.5f;
      modules_.push_back({column, row, u, v, static_cast<float>(colour)});
      const std::array<double, 4> f = {1, u, v, static_cast<double>(colour)};
      for (size_t i = 0; i < 4; ++i) {
        for (size_t k = i; k < 4; ++k) feature_sums_[i][k] += f[i] * f[k];
      }
    }
  }
}

float FixedModuleList::Fit(const Luminance& luminance, const ModuleGrid& grid) const {
  if (columns_ == 0 || grid.columns != columns_ || grid.rows != rows_) return 0;
  const ModuleView view(luminance, grid);
  if (!view.ok()) return 0;
  // The fixed modules' levels as a level sloping across the symbol and a
  // dark module's rise above it.
  std::array<std::array<double, 5>, 4> normal{};
  for (size_t i = 0; i < 4; ++i) {
    for (size_t k = i; k < 4; ++k) normal[i][k] = feature_sums_[i][k];
  }
  darkness_.resize(modules_.size());
  for (size_t m = 0; m < modules_.size(); ++m) {
    const Module& module = modules_[m];
    const float level = view.CentreDarkness(module.column, module.row);
    darkness_[m] = level;
    const std::array<double, 4> f = {1, module.u, module.v, static_cast<double>(module.colour)};
    for (size_t i = 0; i < 4; ++i) normal[i][4] += f[i] * level;
  }
  MirrorUpperHalf(normal);
  std::array<double, 4> fit;
  if (!SolveNormalEquations<4>(normal, &fit) || !(fit[3] > kMinContrast)) return 0;
  double squares = 0;
  for (size_t m = 0; m < modules_.size(); ++m) {
    const Module& module = modules_[m];
    const double deviation = darkness_[m] - fit[0] - fit[1] * module.u - fit[2] * module.v -
                             fit[3] * module.colour;
    squares += deviation * deviation;
  }
  return static_cast<float>(fit[3] /
                            (std::sqrt(squares / static_cast<double>(modules_.size())) + 1));
}

float PatternFit(const Luminance& luminance, const ModuleGrid& grid,
                 const FixedModules& fixed) {
  return FixedModuleList(grid.columns, grid.rows, fixed).Fit(luminance, grid);
}

namespace {

// Moves the corners of `grid` by the steps of kFitSteps while that raises
// `fit_of(grid)`, from `best`, its fit where it lies; returns the fit
// reached.
template <typename FitOf>
float MoveCorners(float best, FitOf fit_of, ModuleGrid* grid) {
  const std::vector<Point>& p = grid->points;
  const float module = (Point::Distance(p[2], p[3]) / static_cast<float>(grid->columns) +
                        Point::Distance(p[1], p[2]) / static_cast<float>(grid->rows)) /
                       2;
  for (const float step_modules : kFitSteps) {
    const float step = step_modules * module;
    for (int round = 0; round < kMaxFitRounds; ++round) {
      bool moved = false;
      for (int corner = 0; corner < 4; ++corner) {
        for (int axis = 0; axis < 2; ++axis) {
          for (const float sign : {1.0f, -1.0f}) {
            ModuleGrid tried = *grid;
            (axis == 0 ? tried.points[corner].x : tried.points[corner].y) += sign * step;
            const float fit = fit_of(tried);
            if (fit > best) {
              best = fit;
              *grid = tried;
              moved = true;
              break;
            }
          }
        }
      }
      if (!moved) break;
    }
  }
  return best;
}

}  // namespace

float FitGridToLevels(const Luminance& luminance, const FixedModules& fixed,
                      ModuleGrid* grid) {
  // The moves keep the grid's size, and so its fixed modules.
  const FixedModuleList modules(grid->columns, grid->rows, fixed);
  const auto fit_of = [&](const ModuleGrid& tried) { return modules.Fit(luminance, tried); };
  const float start = fit_of(*grid);
  if (start <= 0) return 0;
  return MoveCorners(start, fit_of, grid);
}

float PlaceGridByLevels(const Luminance& luminance, const FixedModules& fixed,
                        ModuleGrid* grid) {
  const float c = static_cast<float>(grid->columns);
  const float r = static_cast<float>(grid->rows);
  const std::vector<Point>& p = grid->points;
  PerspectiveTransform to_image;
  if (p.size() != 4 || grid->columns <= 0 || grid->rows <= 0 ||
      !PerspectiveTransform::QuadrilateralToQuadrilateral(0, 0, c, 0, c, r, 0, r, p[2].x, p[2].y,
                                                          p[3].x, p[3].y, p[0].x, p[0].y, p[1].x,
                                                          p[1].y, &to_image)) {
    return 0;
  }
  const auto image_of = [&](float u, float v) {
    const auto& m = to_image.m();
    const float w = m[6] * u + m[7] * v + m[8];
    return Point((m[0] * u + m[1] * v + m[2]) / w, (m[3] * u + m[4] * v + m[5]) / w);
  };
  const FixedModuleList modules(grid->columns, grid->rows, fixed);
  float best = 0;
  ModuleGrid placed = *grid;
  ModuleGrid tried = *grid;
  for (const float dv : kPlaceSteps) {
    for (const float du : kPlaceSteps) {
      tried.points = {image_of(c + du, r + dv), image_of(du, r + dv), image_of(du, dv),
                      image_of(c + du, dv)};
      const float fit = modules.Fit(luminance, tried);
      if (fit > best) {
        best = fit;
        placed.points = tried.points;
      }
    }
  }
  *grid = std::move(placed);
  return best;
}

float FitGridToRead(const Luminance& luminance, const FixedModules& fixed, ModuleGrid* grid) {
  const auto read_fit = [&](const ModuleGrid& tried) {
    GrayModules modules;
    return ReadGrayModules(luminance, tried, fixed, &modules) ? modules.fit : 0.0f;
  };
  const float start = read_fit(*grid);
  if (start <= 0) return 0;
  return MoveCorners(start, read_fit, grid);
}

namespace {

// Reads the modules of `grid` through `view` into `modules`; false when
// the grid does not show a symbol's dark and light modules.
bool ReadLevels(const ModuleView& view, const ModuleGrid& grid, const FixedModules& fixed,
                GrayModules* modules) {
  const int columns = grid.columns;
  const int rows = grid.rows;
  // Levels and colours of the grid with a ring of one module around it,
  // whose colours stay as first read: it stands beside the symbol's edge
  // modules, whose levels it darkens when it is print.
  const int stride = columns + 2;
  const auto at = [stride](int column, int row) {
    return static_cast<size_t>(row + 1) * stride + static_cast<size_t>(column + 1);
  };
  std::vector<float> darkness(static_cast<size_t>(stride) * (rows + 2));
  for (int row = -1; row <= rows; ++row) {
    for (int column = -1; column <= columns; ++column) {
      darkness[at(column, row)] = view.Darkness(column, row);
    }
  }
  const auto u = [columns](int column) {
    return (static_cast<float>(column) + 0.5f) / static_cast<float>(columns) - 0.5f;
  };
  const auto v = [rows](int row) {
    return (static_cast<float>(row) + 0.5f) / static_cast<float>(rows) - 0.5f;
  };
  const auto fixed_colour = [&](int column, int row) {
    return fixed[static_cast<size_t>(row) * columns + column];
  };

  // First colours: each module against the level halfway between the
  // border's dark and light modules, the level allowed to slope across the
  // symbol (uneven light).
  std::array<std::array<double, 5>, 4> first{};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int colour = fixed_colour(column, row);
      if (colour < 0) continue;
      const std::array<double, 4> f = {1, u(column), v(row), static_cast<double>(colour)};
      for (size_t i = 0; i < 4; ++i) {
        for (size_t k = i; k < 4; ++k) first[i][k] += f[i] * f[k];
        first[i][4] += f[i] * darkness[at(column, row)];
      }
    }
  }
  MirrorUpperHalf(first);
  std::array<double, 4> border;
  if (!SolveNormalEquations<4>(first, &border) || !(border[3] > kMinContrast)) return false;
  std::vector<uint8_t> dark(darkness.size());
  for (int row = -1; row <= rows; ++row) {
    for (int column = -1; column <= columns; ++column) {
      const int colour = (column >= 0 && column < columns && row >= 0 && row < rows)
                             ? fixed_colour(column, row)
                             : -1;
      const double middle = border[0] + border[1] * u(column) + border[2] * v(row) +
                            border[3] / 2;
      dark[at(column, row)] =
          colour >= 0 ? static_cast<uint8_t>(colour) : darkness[at(column, row)] > middle;
    }
  }

  // Then, in turn: the shares of a module's own colour, its four edge
  // neighbours' and its four corner neighbours' in its level, fitted over
  // the symbol; and each data module's colour as the one whose predicted
  // level lies nearer its own.
  const auto neighbours = [&](int column, int row, int* edge, int* corner) {
    *edge = dark[at(column - 1, row)] + dark[at(column + 1, row)] + dark[at(column, row - 1)] +
            dark[at(column, row + 1)];
    *corner = dark[at(column - 1, row - 1)] + dark[at(column + 1, row - 1)] +
              dark[at(column - 1, row + 1)] + dark[at(column + 1, row + 1)];
  };
  // The sums of the places' features (1, u, v) times one another and
  // times the levels are the same in every round: summed once.
  constexpr size_t kPlaces = 3;
  std::array<std::array<double, 7>, 6> place_sums{};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const std::array<double, kPlaces> f = {1, u(column), v(row)};
      for (size_t i = 0; i < kPlaces; ++i) {
        for (size_t k = i; k < kPlaces; ++k) place_sums[i][k] += f[i] * f[k];
        place_sums[i][6] += f[i] * darkness[at(column, row)];
      }
    }
  }
  std::array<double, 6> shares{};
  for (int round = 0; round < kMaxReadRounds; ++round) {
    std::array<std::array<double, 7>, 6> normal = place_sums;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        int edge = 0;
        int corner = 0;
        neighbours(column, row, &edge, &corner);
        const std::array<double, 6> f = {1, u(column), v(row),
                                         static_cast<double>(dark[at(column, row)]),
                                         static_cast<double>(edge),
                                         static_cast<double>(corner)};
        for (size_t i = 0; i < 6; ++i) {
          for (size_t k = std::max(i, kPlaces); k < 6; ++k) normal[i][k] += f[i] * f[k];
          if (i >= kPlaces) normal[i][6] += f[i] * darkness[at(column, row)];
        }
      }
    }
    MirrorUpperHalf(normal);
    if (!SolveNormalEquations<6>(normal, &shares) || !(shares[3] > kMinOwnShare)) return false;
    bool changed = false;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        if (fixed_colour(column, row) >= 0) continue;
        int edge = 0;
        int corner = 0;
        neighbours(column, row, &edge, &corner);
        const double light_level = shares[0] + shares[1] * u(column) + shares[2] * v(row) +
                                   shares[4] * edge + shares[5] * corner;
        const uint8_t read = darkness[at(column, row)] > light_level + shares[3] / 2;
        if (read != dark[at(column, row)]) {
          dark[at(column, row)] = read;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }

  modules->bits.assign(static_cast<size_t>(columns) * rows, 0);
  modules->doubtful.assign(modules->bits.size(), 0);
  modules->doubtful_count = 0;
  double squares = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const size_t index = static_cast<size_t>(row) * columns + column;
      modules->bits[index] = dark[at(column, row)];
      int edge = 0;
      int corner = 0;
      neighbours(column, row, &edge, &corner);
      const double middle = shares[0] + shares[1] * u(column) + shares[2] * v(row) +
                            shares[4] * edge + shares[5] * corner + shares[3] / 2;
      const double deviation = darkness[at(column, row)] - middle -
                               shares[3] * (dark[at(column, row)] - 0.5);
      squares += deviation * deviation;
      if (fixed_colour(column, row) >= 0) continue;
      if (std::fabs(darkness[at(column, row)] - middle) < kDoubtShare * shares[3]) {
        modules->doubtful[index] = 1;
        ++modules->doubtful_count;
      }
    }
  }
  modules->fit = static_cast<float>(
      shares[3] / (std::sqrt(squares / static_cast<double>(columns * rows)) + 1));
  return true;
}

}  // namespace

bool ReadGrayModules(const Luminance& luminance, const ModuleGrid& grid,
                     const FixedModules& fixed, GrayModules* modules) {
  if (fixed.size() != static_cast<size_t>(grid.columns) * grid.rows) return false;
  const ModuleView view(luminance, grid);
  return view.ok() && ReadLevels(view, grid, fixed, modules);
}

}  // namespace pelindor
