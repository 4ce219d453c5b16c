// Finds the small alignment patterns (one centre module inside a ring of the
// other colour) of QR-style symbols near a predicted position.
#ifndef PELINDOR_MOBILE_QRCODE_DETECTOR_ALIGNMENT_PATTERN_DETECTOR_H_
#define PELINDOR_MOBILE_QRCODE_DETECTOR_ALIGNMENT_PATTERN_DETECTOR_H_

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
