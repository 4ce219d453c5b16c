/*
 * Turns a rough box around a symbol into a decoded candidate, working on gray levels throughout.
 * ReadFromLevels lays a grid per version and turn, scores each against that version's fixed
 * modules and keeps those with a positive fit. ReadBestFittingGrids then gets two callbacks for
 * them, one that moves a grid and one that calls ReadGrid to refine, sample and decode it. Later
 * steps rebuild the fixed modules from the version number kept beside the grid, so the two must
 * stay paired.
 */
#include "pelindor/mobile/qrcode/levels_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/qrcode/decoder/decoder.h"

namespace pelindor {
namespace qrcode {
namespace {

constexpr int kMaxVersion = 40;
// A finder pattern's side, in modules.
constexpr int kFinderSide = 7;

struct SizedGrid {
  float fit = 0;
  int version = 0;
  ModuleGrid grid;
};

// Decodes `bits` (a copy: the decoder unmasks it in place), the modules in
// `doubtful` as erasures when given.
bool Decode(std::vector<uint8_t> bits, int dimension, EncodingsConverter* converter,
            Candidate* candidate, const std::vector<uint8_t>* doubtful = nullptr) {
  return Decoder::Decode(&bits, dimension, converter, candidate, doubtful);
}

// Fits `sized` to the levels and reads it; the modules in doubt as
// erasures only where the plain read fails.
bool ReadGrid(const Luminance& luminance, SizedGrid sized, EncodingsConverter* converter,
              Candidate* candidate) {
  Version version;
  if (!Version::GetVersionForNumber(sized.version, &version)) return false;
  const FixedModules fixed = QrFixedModules(version);
  // Written as a negated comparison so that a NaN fit is refused along with zero and negative
  // ones. The fitting adjusts this function's own copy of the grid, not the caller's.
  if (!(FitGridToLevels(luminance, fixed, &sized.grid) > 0)) return false;
  GrayModules modules;
  if (!ReadGrayModules(luminance, sized.grid, fixed, &modules)) return false;
  const int d = version.Dimension();
  Candidate read;
  // Each attempt gets a fresh copy of the bits, so the second starts from the sampled values and
  // not from what the first left behind.
  if (!Decode(modules.bits, d, converter, &read) &&
      !(modules.doubtful_count > 0 &&
        Decode(modules.bits, d, converter, &read, &modules.doubtful))) {
    return false;
  }
  const std::vector<Point>& p = sized.grid.points;
  // Bottom-left, top-left, top-right, bottom-right, as the reader's.
  read.points = {p[1], p[2], p[3], p[0]};
  *candidate = std::move(read);
  return true;
}

}  // namespace

FixedModules QrFixedModules(const Version& version) {
  const int d = version.Dimension();
  // -1 marks a module whose colour is not fixed; format information and data keep it to the end.
  FixedModules fixed(static_cast<size_t>(d) * d, -1);
  const auto set = [&](int column, int row, int8_t colour) {
    // Separators run off the symbol's edge, as at column 3 - 4 = -1, and are dropped here.
    if (column >= 0 && column < d && row >= 0 && row < d) {
      fixed[static_cast<size_t>(row) * d + column] = colour;
    }
  };
  // Each finder with the light separator around it, from its centre.
  const int far = d - 1 - kFinderSide / 2;
  // With d = 21 the centres lie at 3 and 17, so a far finder covers modules 14 to 20 and its
  // separator falls on 13.
  const int near = kFinderSide / 2;
  for (const auto& [cx, cy] : {std::pair{near, near}, std::pair{far, near}, std::pair{near, far}}) {
    for (int dy = -4; dy <= 4; ++dy) {
      for (int dx = -4; dx <= 4; ++dx) {
        const int ring = std::max(std::abs(dx), std::abs(dy));
        set(cx + dx, cy + dy, ring == 2 || ring == 4 ? 0 : 1);
      }
    }
  }
  // The timing patterns between the separators, dark at even positions.
  for (int i = kFinderSide + 1; i < d - kFinderSide - 1; ++i) {
    set(i, near * 2, i % 2 == 0 ? 1 : 0);
    set(near * 2, i, i % 2 == 0 ? 1 : 0);
  }
  // The alignment patterns, but where a finder lies.
  const std::vector<int>& centres = version.alignment_centers;
  // Version 1 has no centres, so back() must not be called and the loops do nothing. Version 7 has
  // 6, 22 and 38: nine crossings less the three finder corners leave six patterns.
  const int last = centres.empty() ? 0 : centres.back();
  for (const int cy : centres) {
    for (const int cx : centres) {
      if ((cx == centres.front() && (cy == centres.front() || cy == last)) ||
          (cy == centres.front() && cx == last)) {
        continue;
      }
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          set(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) == 1 ? 0 : 1);
        }
      }
    }
  }
  set(kFinderSide + 1, d - kFinderSide - 1, 1);
  return fixed;
}

bool ReadFromLevels(const Luminance& luminance, const std::array<float, 8>& box_corners,
                    EncodingsConverter* converter, Candidate* candidate) {
  SquareBox box;
  if (!SquareBox::From(box_corners, &box)) return false;

  std::vector<SizedGrid> grids;
  for (int number = 1; number <= kMaxVersion; ++number) {
    Version version;
    if (!Version::GetVersionForNumber(number, &version)) break;
    const int d = version.Dimension();
    // The dimension grows with the version, so once one is too fine for the box the larger ones
    // are too.
    if (!box.Holds(d)) break;
    const FixedModules fixed = QrFixedModules(version);
    const FixedModuleList fixed_modules(d, d, fixed);
    for (int turn = 0; turn < 4; ++turn) {
      SizedGrid sized;
      sized.version = number;
      sized.grid = box.Grid(d, turn);
      sized.fit = fixed_modules.Fit(luminance, sized.grid);
      if (sized.fit > 0) grids.push_back(std::move(sized));
    }
  }
  // Moves the grid in place and returns its new fit; 0 stands for no fit.
  const auto place = [&](SizedGrid& sized) {
    Version version;
    if (!Version::GetVersionForNumber(sized.version, &version)) return 0.0f;
    return PlaceGridByLevels(luminance, QrFixedModules(version), &sized.grid);
  };
  return ReadBestFittingGrids(grids, place, [&](const SizedGrid& sized) {
    return ReadGrid(luminance, sized, converter, candidate);
  });
}

}  // namespace qrcode
}  // namespace pelindor
