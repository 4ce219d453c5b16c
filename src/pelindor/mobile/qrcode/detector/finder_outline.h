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

// Which square of a finder pattern to trace: the outer one (7 x 7 modules)
// or the centre one (3 x 3). The outer square shows the symbol's corners;
// the centre square is set apart from everything around by the ring, so it
// stays clean where the outer square touches neighbouring print, the ground
// beyond a thin quiet zone, or a ring thinned away under strong tilt.
enum class FinderSquare { kOuter, kCentre };

// The four corners, in turn around it, of the given square of the finder
// pattern centred near `pattern`: dark when `dark_on_light`, else light.
// Traced along rays from the centre; nullopt when the outline is not a
// clean convex quadrilateral.
std::optional<std::array<Point, 4>> TraceFinderOutline(
    const BwImage& image, const FinderPattern& pattern, bool dark_on_light,
    FinderSquare square = FinderSquare::kOuter);

// Outlines traced once per finder pattern of one image and polarity: a
// pattern takes part in many triples.
class FinderOutlineCache {
 public:
  // `image` must outlive the cache.
  FinderOutlineCache(const BwImage& image, bool dark_on_light)
      : image_(image), dark_on_light_(dark_on_light) {}

  const BwImage& image() const { return image_; }
  std::optional<std::array<Point, 4>> Get(const FinderPattern& pattern,
                                          FinderSquare square = FinderSquare::kOuter);

 private:
  struct Entry {
    float x;
    float y;
    float module_size;
    // By square: outer, centre.
    std::array<bool, 2> traced{};
    std::array<std::optional<std::array<Point, 4>>, 2> outline;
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

// The symbol's outer corners (top-left, top-right, bottom-right,
// bottom-left) for one dimension, fitted through the corners of the three
// finders' centre squares.
struct CentreGeometry {
  std::array<Point, 4> corners;
  int dimension = 0;
};

// The dimension the centre squares measure and the other 4k + 1 next to it,
// each with the perspective view of the symbol that maps the twelve
// centre-square corners of that dimension closest onto the traced ones;
// only views that leave every corner within a fraction of a module of its
// trace, closest first. `outlines` must be of the triple's image and
// polarity.
std::vector<CentreGeometry> MeasureCentreGeometries(FinderOutlineCache& outlines,
                                                    const FinderPatterns& patterns);

// `patterns` with its centres and fourth corner moved onto the module points
// of the symbol with these outer corners (top-left, top-right, bottom-right,
// bottom-left) and `dimension`; `module_size` receives the mean module size
// along the symbol's sides. False when the corners are degenerate.
bool PlaceFinderPatterns(const std::array<Point, 4>& corners, int dimension,
                         FinderPatterns& patterns, float* module_size);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DETECTOR_FINDER_OUTLINE_H_
