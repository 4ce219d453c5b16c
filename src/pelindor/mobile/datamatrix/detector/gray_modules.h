// Reading a Data Matrix grid from the gray image rather than a binary one
// (see common/module_levels.h): its fixed patterns are the solid and
// alternating edges of every data region.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_GRAY_MODULES_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_GRAY_MODULES_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/common/module_levels.h"
#include "pelindor/mobile/datamatrix/detector/detector.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor {
namespace datamatrix {

using ::pelindor::GrayModules;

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
