#include "pelindor/mobile/datamatrix/detector/gray_modules.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pelindor/mobile/datamatrix/version.h"

namespace pelindor {
namespace datamatrix {
namespace {

// The colours of the fixed patterns of a grid of columns x rows modules:
// 1 dark, 0 light, -1 for a data module, row-major. Each data region is
// framed as the whole symbol is: its left column and bottom row solid, its
// top row and right column alternating from the dark corners at their far
// ends. A grid of no symbol size is taken for one region.
FixedModules FixedColours(int columns, int rows) {
  Version version;
  const bool sized = Version::GetVersion(columns, rows, &version);
  const int region_columns = sized ? version.data_region_columns + 2 : columns;
  const int region_rows = sized ? version.data_region_rows + 2 : rows;
  FixedModules colours(static_cast<size_t>(columns) * rows, -1);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int c = column % region_columns;
      const int r = row % region_rows;
      int8_t& colour = colours[static_cast<size_t>(row) * columns + column];
      if (c == 0 || r == region_rows - 1) {
        colour = 1;
      } else if (r == 0) {
        colour = c % 2 == 0 ? 1 : 0;
      } else if (c == region_columns - 1) {
        colour = (region_rows - 1 - r) % 2 == 0 ? 1 : 0;
      }
    }
  }
  return colours;
}

ModuleGrid AsModuleGrid(const DetectorResult& grid) {
  return ModuleGrid{grid.columns, grid.rows, grid.points};
}

}  // namespace

float PatternFit(const Luminance& luminance, const DetectorResult& grid) {
  return ::pelindor::PatternFit(luminance, AsModuleGrid(grid),
                                FixedColours(grid.columns, grid.rows));
}

float FitGridToLevels(const Luminance& luminance, DetectorResult* grid) {
  ModuleGrid fitted = AsModuleGrid(*grid);
  const float fit =
      ::pelindor::FitGridToLevels(luminance, FixedColours(grid->columns, grid->rows), &fitted);
  grid->points = std::move(fitted.points);
  return fit;
}

bool ReadGrayModules(const Luminance& luminance, const DetectorResult& grid,
                     GrayModules* modules) {
  return ::pelindor::ReadGrayModules(luminance, AsModuleGrid(grid),
                                     FixedColours(grid.columns, grid.rows), modules);
}

}  // namespace datamatrix
}  // namespace pelindor
