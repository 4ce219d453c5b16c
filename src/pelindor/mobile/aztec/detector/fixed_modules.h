// The modules every Aztec symbol of a structure shares, whatever it holds:
// the bullseye, the orientation marks at the corners of the mode-message
// ring and, in a full-range symbol, the reference grid.
#ifndef PELINDOR_MOBILE_AZTEC_DETECTOR_FIXED_MODULES_H_
#define PELINDOR_MOBILE_AZTEC_DETECTOR_FIXED_MODULES_H_

#include "pelindor/mobile/aztec/detector/aztec_structure.h"
#include "pelindor/mobile/common/module_levels.h"

namespace pelindor {
namespace aztec {

// dimension() x dimension() modules, row-major, in the reading order the
// detector puts a symbol in: the corner with three orientation marks top
// left, the one with two top right.
FixedModules AztecFixedModules(const AztecStructure& structure);

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DETECTOR_FIXED_MODULES_H_
