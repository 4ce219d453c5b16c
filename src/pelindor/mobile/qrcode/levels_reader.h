// Reading a blurred QR Code symbol from its modules' gray levels. Blurred
// over half a module, its data modules run into one another on every
// binary image, and its finder patterns' centres may too: the grid is laid
// through the detected box at every version whose modules are wide enough,
// in each of its four turns, and fitted to the levels of the finder,
// timing and alignment patterns.
#ifndef PELINDOR_MOBILE_QRCODE_LEVELS_READER_H_
#define PELINDOR_MOBILE_QRCODE_LEVELS_READER_H_

#include <array>

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/mobile/common/module_levels.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/qrcode/decoder/version.h"

namespace pelindor {
namespace qrcode {

// The modules every symbol of `version` shares: the finder patterns with
// their light separators, the timing patterns, the alignment patterns and
// the dark module beside the lower-left finder.
FixedModules QrFixedModules(const Version& version);

// Reads the dark-on-light symbol whose outline `box_corners` ((x, y) of its
// four corners, in order round it) gives roughly; true and `candidate` set
// when its format information and data read. `converter` may be null.
bool ReadFromLevels(const Luminance& luminance, const std::array<float, 8>& box_corners,
                    EncodingsConverter* converter, Candidate* candidate);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_LEVELS_READER_H_
