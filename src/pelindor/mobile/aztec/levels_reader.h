// Reading a blurred Aztec symbol from its modules' gray levels. Blurred
// over half a module, the bullseye's inner rings run together on every
// binary image, so the symbol is found from the detected box instead: the
// bullseye lies at the symbol's centre, and each structure's size gives
// the grid, which the bullseye, the orientation marks and the reference
// grid then fit to the levels.
#ifndef PELINDOR_MOBILE_AZTEC_LEVELS_READER_H_
#define PELINDOR_MOBILE_AZTEC_LEVELS_READER_H_

#include <array>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor {
namespace aztec {

// Reads the symbol whose outline `box_corners` ((x, y) of its four corners,
// in order round it) gives roughly; true and `candidate` set when its mode
// message and data read. `converter` may be null.
bool ReadFromLevels(const Luminance& luminance, const std::array<float, 8>& box_corners,
                    EncodingsConverter* converter, Candidate* candidate);

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_LEVELS_READER_H_
