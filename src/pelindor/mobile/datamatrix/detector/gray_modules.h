// Reading a Data Matrix grid from the gray image rather than a binary one.
// Blurred over half a module or more, a dark module among light ones stays
// lighter than the level between ink and paper, and a light one among dark
// ones darker: every threshold of the pixels, global or local, reads such
// modules wrongly. Each module's level is the sum of its own share and its
// neighbours'; with the shares measured on the symbol itself, a module is
// read as the colour that, beside the colours of its neighbours, explains
// its level best.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_GRAY_MODULES_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_GRAY_MODULES_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/datamatrix/detector/detector.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor {
namespace datamatrix {

// The modules of a grid read from its gray levels: `bits` holds columns x
// rows modules, row-major, 1 = dark; `doubtful` the same layout, 1 where a
// module's level lies so close to what either colour would give that its
// colour is in doubt.
struct GrayModules {
  std::vector<uint8_t> bits;
  std::vector<uint8_t> doubtful;
  int doubtful_count = 0;
};

// How well `grid` sits on a symbol in `luminance`, judged on its fixed
// patterns (the solid and alternating edges of every data region): their
// dark modules' rise above the light ones over the deviation of their
// levels from those two levels; 0 when the grid cannot be sampled or its
// dark modules do not stand out. A grid of another size than the symbol's,
// turned against it or a fraction of a module off sets its alternating
// modules out of step with the symbol's.
float PatternFit(const Luminance& luminance, const DetectorResult& grid);

// Moves the corners of `grid` (columns x rows modules, corners as the
// detector gives them) by fractions of a module to where its fixed
// patterns fit the levels of `luminance` best (the most PatternFit): the
// binary image's edges of a blurred symbol, and a detected box, lie up to
// half a module off. Returns the fit reached.
float FitGridToLevels(const Luminance& luminance, DetectorResult* grid);

// Reads the modules of `grid` from `luminance`; false when the grid cannot
// be sampled or its edges do not show a symbol's dark and light modules.
bool ReadGrayModules(const Luminance& luminance, const DetectorResult& grid,
                     GrayModules* modules);

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DETECTOR_GRAY_MODULES_H_
