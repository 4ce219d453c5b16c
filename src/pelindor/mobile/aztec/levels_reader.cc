#include "pelindor/mobile/aztec/levels_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pelindor/mobile/aztec/decoder/decoder.h"
#include "pelindor/mobile/aztec/detector/aztec_structure.h"
#include "pelindor/mobile/aztec/detector/detector.h"
#include "pelindor/mobile/aztec/detector/fixed_modules.h"
#include "pelindor/mobile/common/module_levels.h"
#include "pelindor/mobile/common/point.h"

namespace pelindor {
namespace aztec {
namespace {

// The most data layers of a compact and of a full-range symbol.
constexpr int kMaxCompactLayers = 4;
constexpr int kMaxFullLayers = 32;

struct SizedGrid {
  float fit = 0;
  AztecStructure structure;
  ModuleGrid grid;
};

// The structure of a symbol with `layers` data layers, compact or not.
AztecStructure Structure(bool compact, int layers) {
  AztecStructure structure;
  structure.set_core_layers(compact ? AztecStructure::kCompactCoreLayers
                                    : AztecStructure::kFullCoreLayers);
  structure.set_data_layers(layers);
  return structure;
}

// The four sides of the mode-message ring from `bits`, as the detector
// samples them: each from one corner up to the next, clockwise from the top
// left, first module most significant.
void RingSides(const AztecStructure& structure, const std::vector<uint8_t>& bits,
               uint32_t sides[4]) {
  const int d = structure.dimension();
  const int ring = structure.core_layers();
  const int low = d / 2 - ring;
  const int high = d / 2 + ring;
  const auto bit = [&](int column, int row) {
    return static_cast<uint32_t>(bits[static_cast<size_t>(row) * d + column] != 0);
  };
  for (int i = 0; i < 4; ++i) sides[i] = 0;
  for (int step = 0; step < high - low; ++step) {
    sides[0] = (sides[0] << 1) | bit(low + step, low);
    sides[1] = (sides[1] << 1) | bit(high, low + step);
    sides[2] = (sides[2] << 1) | bit(high - step, high);
    sides[3] = (sides[3] << 1) | bit(low, high - step);
  }
}

// Reads `sized` (its grid fitted to the levels first): the mode message
// from the ring must give its own structure, the data must decode.
bool ReadGrid(const Luminance& luminance, SizedGrid sized, EncodingsConverter* converter,
              Candidate* candidate) {
  const FixedModules fixed = AztecFixedModules(sized.structure);
  if (!(FitGridToLevels(luminance, fixed, &sized.grid) > 0)) return false;
  GrayModules modules;
  if (!ReadGrayModules(luminance, sized.grid, fixed, &modules)) return false;
  uint32_t sides[4];
  RingSides(sized.structure, modules.bits, sides);
  DetectorResult message;
  message.structure.set_core_layers(sized.structure.core_layers());
  if (!ExtractParameters(sides, sized.structure.compact(), &message) ||
      message.structure.data_layers() != sized.structure.data_layers()) {
    return false;
  }
  Candidate read;
  read.format = AZTEC;
  // The modules in doubt as erasures only where the plain read fails: the
  // reserve they keep unused turns a few reads away.
  const auto decode = [&] {
    return Decoder::Decode(message.structure, modules.bits, converter, &read) ||
           (modules.doubtful_count > 0 &&
            Decoder::Decode(message.structure, modules.bits, converter, &read,
                            &modules.doubtful));
  };
  if (!decode()) {
    // The bullseye places the outer modules loosely; the mode message read
    // shows a symbol, whose corners the whole read then fits.
    if (!(FitGridToRead(luminance, fixed, &sized.grid) > 0) ||
        !ReadGrayModules(luminance, sized.grid, fixed, &modules)) {
      return false;
    }
    if (!decode()) return false;
  }
  const std::vector<Point>& p = sized.grid.points;
  // Top-left, top-right, bottom-right, bottom-left in reading order.
  read.points = {p[2], p[3], p[0], p[1]};
  *candidate = std::move(read);
  return true;
}

}  // namespace

bool ReadFromLevels(const Luminance& luminance, const std::array<float, 8>& box_corners,
                    EncodingsConverter* converter, Candidate* candidate) {
  SquareBox box;
  if (!SquareBox::From(box_corners, &box)) return false;

  std::vector<SizedGrid> grids;
  for (const bool compact : {true, false}) {
    for (int layers = 1; layers <= (compact ? kMaxCompactLayers : kMaxFullLayers); ++layers) {
      const AztecStructure structure = Structure(compact, layers);
      const int d = structure.dimension();
      if (!box.Holds(d)) break;
      const FixedModules fixed = AztecFixedModules(structure);
      const FixedModuleList fixed_modules(d, d, fixed);
      for (int turn = 0; turn < 4; ++turn) {
        SizedGrid sized;
        sized.structure = structure;
        sized.grid = box.Grid(d, turn);
        sized.fit = fixed_modules.Fit(luminance, sized.grid);
        if (sized.fit > 0) grids.push_back(std::move(sized));
      }
    }
  }
  const auto place = [&](SizedGrid& sized) {
    return PlaceGridByLevels(luminance, AztecFixedModules(sized.structure), &sized.grid);
  };
  return ReadBestFittingGrids(grids, place, [&](const SizedGrid& sized) {
    return ReadGrid(luminance, sized, converter, candidate);
  });
}

}  // namespace aztec
}  // namespace pelindor
