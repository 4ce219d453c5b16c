// Finds the small alignment patterns (one centre module inside a ring of the
// other colour) of QR-style symbols near a predicted position.
#ifndef PELINDOR_MOBILE_QRCODE_DETECTOR_ALIGNMENT_PATTERN_DETECTOR_H_
#define PELINDOR_MOBILE_QRCODE_DETECTOR_ALIGNMENT_PATTERN_DETECTOR_H_

#include <vector>

#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace qrcode {

struct AlignmentPattern {
  float x = -1;  // Centre in image pixels.
  float y = -1;
  float module_size = -1;

  // Whether a sighting at (x, y) of the given module size is this pattern.
  bool AboutEqual(float x, float y, float module_size) const;
};

// An alignment (or finder) pattern with its position in module space.
struct AlignedPattern {
  AlignmentPattern pattern;
  float module_x = 0;
  float module_y = 0;
};

// The rule a row's other-colour, centre, other-colour runs `c` (pixels)
// follow: about one module each, or three modules together with like outer
// runs.
bool ValidatePattern(const int c[3], float module_size);

// Cross-checks the runs `c` of `row`, ending at column `end`, along their
// centre column; a confirmed sighting is kept in `sightings`, and true (with
// `out`) when an earlier one agrees with it.
bool HandleCandidate(const BwImage& image, const int c[3], int end, int row,
                     float module_size, bool dark,
                     std::vector<AlignmentPattern>* sightings,
                     AlignmentPattern* out);

class AlignmentPatternDetector {
 public:
  // Searches the window [x, x + width) x [y, y + height), rows from the
  // middle outwards. `dark` means the pattern's centre module is black.
  static bool Detect(const BwImage& image, int x, int y, int width, int height,
                     float module_size, bool dark, AlignmentPattern* out);
};

// Converts a pixel coordinate to int; false when it is not finite or lies
// far outside any image.
bool ToPixel(float value, int* pixel);

// Searches a window of +-factor x module size around (cx, cy), clamped to
// the image.
bool FindAlignmentPattern(const BwImage& image, int cx, int cy,
                          float module_size, float factor, bool dark,
                          AlignmentPattern* out);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DETECTOR_ALIGNMENT_PATTERN_DETECTOR_H_
