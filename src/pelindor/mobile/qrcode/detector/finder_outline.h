// Perspective-true geometry of a finder-pattern triple, taken from the
// outlines of the finders' outer squares rather than from their centres.
//
// Under strong perspective the centre of a finder's runs is not the image of
// its module centre, and a transform through the three centres misses the
// modules far from them. A square's outline stays a quadrilateral under any
// perspective, though: its corners are the images of known module corners,
// and the finders' outer edges, extended, meet at the symbol's fourth
// corner.
#ifndef PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_OUTLINE_H_
#define PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_OUTLINE_H_

#include <array>
#include <optional>
#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern.h"

namespace pelindor {
namespace qrcode {

// The four corners, in turn around it, of the outer square of the finder
// pattern centred near `pattern`: dark when `dark_on_light`, else light.
// Traced along rays from the centre; nullopt when the outline is not a
// clean convex quadrilateral.
std::optional<std::array<Point, 4>> TraceFinderOutline(
    const BwImage& image, const FinderPattern& pattern, bool dark_on_light);

// Outlines traced once per finder pattern of one image and polarity: a
// pattern takes part in many triples.
class FinderOutlineCache {
 public:
  // `image` must outlive the cache.
  FinderOutlineCache(const BwImage& image, bool dark_on_light)
      : image_(image), dark_on_light_(dark_on_light) {}

  const BwImage& image() const { return image_; }
  std::optional<std::array<Point, 4>> Get(const FinderPattern& pattern);

 private:
  struct Entry {
    float x;
    float y;
    float module_size;
    std::optional<std::array<Point, 4>> outline;
  };
  const BwImage& image_;
  bool dark_on_light_;
  std::vector<Entry> entries_;
};

// A triple redrawn through its outlines: the finder centres and the fourth
// corner are the images of the module points 3.5 modules in from the
// symbol's corners, for the dimension given.
struct OutlineGeometry {
  // The symbol's outer corners: top-left, top-right, bottom-right,
  // bottom-left.
  std::array<Point, 4> corners;
  // The dimension the outlines measure, and the other 4k + 1 next to it.
  int dimension = 0;
  int next_dimension = 0;
};

// `outlines` must be of the triple's image and polarity.
std::optional<OutlineGeometry> MeasureOutlineGeometry(
    FinderOutlineCache& outlines, const FinderPatterns& patterns);

// `patterns` with its centres and fourth corner moved onto the geometry's
// module points for `dimension`; `module_size` receives the mean module
// size along the symbol's sides. False when the corners are degenerate.
bool PlaceFinderPatterns(const OutlineGeometry& geometry, int dimension,
                         FinderPatterns& patterns, float* module_size);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_OUTLINE_H_
