// Reading a two-dimensional symbol's modules from the gray image rather
// than a binary one. Blurred over half a module or more, a dark module
// among light ones stays lighter than the level between ink and paper, and
// a light one among dark ones darker: every threshold of the pixels, global
// or local, reads such modules wrongly. Each module's level is the sum of
// its own share and its neighbours'; with the shares measured on the symbol
// itself, a module is read as the colour that, beside the colours of its
// neighbours, explains its level best. The symbology supplies the grid and
// its fixed patterns (finders, timing and alignment patterns, edges).
#ifndef PELINDOR_MOBILE_COMMON_MODULE_LEVELS_H_
#define PELINDOR_MOBILE_COMMON_MODULE_LEVELS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor {

// A grid of columns x rows modules laid over the image: `points` are the
// images of the grid's outer corners bottom-right (columns, rows),
// bottom-left (0, rows), top-left (0, 0) and top-right (columns, 0), module
// (c, r) covering [c, c + 1) x [r, r + 1).
struct ModuleGrid {
  int columns = 0;
  int rows = 0;
  std::vector<Point> points;
};

// A square symbol's detected box, from which its grids are laid without a
// finder: its corners clockwise on the image (y down) and its shorter mean
// side, in pixels.
struct SquareBox {
  std::array<Point, 4> corners;
  float side = 0;

  // The box of `corners` ((x, y) of four corners in order round it); false
  // where one side is longer than 1.4 times the other, which no square
  // symbol's box is.
  static bool From(const std::array<float, 8>& corners, SquareBox* box);

  // Whether modules of a grid `dimension` modules across are wide enough to
  // be read from their levels (2 pixels: at fewer, a module's level is
  // mostly its neighbours').
  bool Holds(int dimension) const;

  // The grid of `dimension` x `dimension` modules laid through the corners,
  // turned `turn` (0 to 3) quarter turns: the symbol's four orientations.
  ModuleGrid Grid(int dimension, int turn) const;
};

// The colours a symbol's fixed patterns give its modules: columns x rows,
// row-major, 1 dark, 0 light, -1 for a module that carries data.
using FixedModules = std::vector<int8_t>;

// The modules of a grid read from its gray levels: `bits` holds columns x
// rows modules, row-major, 1 = dark; `doubtful` the same layout, 1 where a
// module's level lies so close to what either colour would give that its
// colour is in doubt.
struct GrayModules {
  std::vector<uint8_t> bits;
  std::vector<uint8_t> doubtful;
  int doubtful_count = 0;
  // How well the colours read explain every module's level: a dark
  // module's own share over the deviation of the levels from the model.
  float fit = 0;
};

// How well `grid` sits on a symbol in `luminance`, judged on its `fixed`
// modules: their dark modules' rise above the light ones over the deviation
// of their levels from those two levels; 0 when the grid cannot be sampled
// or its dark modules do not stand out. A grid of another size than the
// symbol's, turned against it or a fraction of a module off sets its
// alternating modules out of step with the symbol's.
float PatternFit(const Luminance& luminance, const ModuleGrid& grid, const FixedModules& fixed);

// The fixed modules of one grid size, listed once with what PatternFit
// sums of them alone, for judging many grids of that size (a box's four
// turns): the same fits as PatternFit with the FixedModules.
class FixedModuleList {
 public:
  FixedModuleList(int columns, int rows, const FixedModules& fixed);

  // PatternFit of `grid`, which has the list's columns and rows.
  float Fit(const Luminance& luminance, const ModuleGrid& grid) const;

  struct Module {
    int column;
    int row;
    // Across the symbol, -0.5 to 0.5 on each axis.
    float u;
    float v;
    // 1 dark, 0 light.
    float colour;
  };

 private:
  int columns_;
  int rows_;
  std::vector<Module> modules_;
  // Upper half (k >= i) of the sums of the features' products (1, u, v,
  // colour) in the fit's normal equations.
  std::array<std::array<double, 4>, 4> feature_sums_{};
  // Room for the modules' levels.
  mutable std::vector<float> darkness_;
};

// Moves the corners of `grid` by fractions of a module to where its fixed
// modules fit the levels of `luminance` best (the most PatternFit): the
// binary image's edges of a blurred symbol, and a detected box, lie up to
// half a module off. Returns the fit reached.
float FitGridToLevels(const Luminance& luminance, const FixedModules& fixed, ModuleGrid* grid);

// Moves `grid` whole, along its own axes, by up to a module in half-module
// steps, to where its fixed modules fit the levels of `luminance` best;
// returns that fit, 0 where no placement fits. A box a pixel or two off
// lays a fine symbol's grid a module off, where FitGridToLevels, which
// climbs by quarter modules, stops on the alternating patterns' fit to the
// wrong modules.
float PlaceGridByLevels(const Luminance& luminance, const FixedModules& fixed,
                        ModuleGrid* grid);

// The same moves judged by the whole read (GrayModules::fit) rather than
// the fixed modules alone: for a symbol whose fixed modules lie in its
// middle (a bullseye), which place its outer corners loosely. A read per
// move: for grids that already showed a symbol's marks.
float FitGridToRead(const Luminance& luminance, const FixedModules& fixed, ModuleGrid* grid);

// Reads the modules of `grid` from `luminance`, the fixed ones as `fixed`
// gives them; false when the grid cannot be sampled or its fixed modules do
// not show a symbol's dark and light modules.
bool ReadGrayModules(const Luminance& luminance, const ModuleGrid& grid,
                     const FixedModules& fixed, GrayModules* modules);

// Grids laid through a box at every size and turn (each a `Sized` with its
// PatternFit as `fit` and its `grid`) read best fitting first, the best
// three only (every read measured came from them), until `read` reads one;
// true when one did. Where none reads: the best fitting of them at their
// own place, each moved by `place` (PlaceGridByLevels for its fixed
// modules, which returns the fit reached), read best placed first, the best
// three only. Which size fits best at the box's own place turns on a pixel
// of the box: a fine symbol's right size may fit worse there than a
// coarser one and be left unread, while placed it stands out.
template <typename Sized, typename Place, typename Read>
bool ReadBestFittingGrids(std::vector<Sized>& grids, Place place, Read read) {
  constexpr size_t kMaxGridsRead = 3;
  constexpr size_t kMaxGridsPlaced = 8;
  const auto by_fit = [](const Sized& a, const Sized& b) { return a.fit > b.fit; };
  const size_t placed_count = std::min(grids.size(), kMaxGridsPlaced);
  std::partial_sort(grids.begin(), grids.begin() + placed_count, grids.end(), by_fit);
  const size_t count = std::min(grids.size(), kMaxGridsRead);
  for (size_t i = 0; i < count; ++i) {
    if (read(grids[i])) return true;
  }
  std::vector<Sized> placed;
  placed.reserve(placed_count);
  for (size_t i = 0; i < placed_count; ++i) {
    Sized moved = grids[i];
    moved.fit = place(moved);
    // A grid left where it lay and read already would read alike.
    if (moved.fit > 0 && (i >= count || moved.grid.points != grids[i].grid.points)) {
      placed.push_back(std::move(moved));
    }
  }
  const size_t placed_read = std::min(placed.size(), kMaxGridsRead);
  std::partial_sort(placed.begin(), placed.begin() + placed_read, placed.end(), by_fit);
  for (size_t i = 0; i < placed_read; ++i) {
    if (read(placed[i])) return true;
  }
  return false;
}

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_MODULE_LEVELS_H_
