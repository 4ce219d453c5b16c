// Finder patterns of QR-style symbols and ordered triples of them.
#ifndef PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_PATTERN_H_
#define PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_PATTERN_H_

#include <vector>

namespace pelindor {
namespace qrcode {

struct FinderPattern {
  float x = 0;  // Centre in image pixels.
  float y = 0;
  float module_size = 0;
  // Sightings merged into this pattern.
  float count = 0;
  // Found without its inner square; its module size is then trusted as is.
  bool from_151_detector = false;
};

struct FinderPatterns {
  FinderPattern bottom_left;
  FinderPattern top_left;  // The corner, opposite the longest side.
  FinderPattern top_right;
  // Only x and y are set.
  FinderPattern fourth_corner;
  // False for light patterns on a dark ground.
  bool dark_on_light = true;
};

// Orders three patterns into a triple: the corner opposite the longest side
// is top-left, the other two are told apart by the turn they make.
FinderPatterns OrderFinderPatterns(const FinderPattern& a,
                                   const FinderPattern& b,
                                   const FinderPattern& c, bool dark_on_light);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_PATTERN_H_
