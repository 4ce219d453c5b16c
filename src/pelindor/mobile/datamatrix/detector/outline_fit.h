// Fits the four edges of a Data Matrix symbol to the image, starting from a
// rough outline. The white-rectangle corners are the first black pixels met
// on diagonal walks, which at one or two pixels a module lie a module or
// more off the true corners; a grid laid through them drifts off the modules
// before it reaches the far edges. Each edge is instead the straight line
// along which the image turns from the symbol's outermost modules (solid or
// alternating) to what lies outside, and the corners are where the lines
// meet.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_OUTLINE_FIT_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_OUTLINE_FIT_H_

#include <limits>
#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace datamatrix {

// `rough` holds a detected outline's corners in the detector's order
// (bottom-right, bottom-left, top-left, top-right, so the first two edges
// are the solid finder edges and the other two alternate). `corners` gets
// them refitted in the same order, on the symbol's outer boundary in the
// grid sampler's coordinates (pixel (i, j) covers [i, i + 1) x
// [j, j + 1)). False when the edges do not look like a Data Matrix
// symbol's (solid, solid, alternating, alternating) or the fitted corners
// lie far off. Each end of an edge is sought within `search_share` of the
// edge's length of the rough one; `rough_is_close` when the rough outline
// hugs the symbol (as the white rectangle's), not merely surrounds it. No end
// is sought further than `max_reach` pixels (but 3 pixels always): a long
// symbol's edges may lie no further off than its short sides.
// `alternating` tells how each alternating edge is chosen.
enum class AlternatingEdge {
  // The line of the most contrast against the line beyond it.
  kMostContrast,
  // The outermost line that looks like one (dark about half the time and
  // clearly darker than beyond), then the line of the most contrast near it.
  kOutermost,
  // As kOutermost, but near it too only among lines that look like one: a
  // wide search passes lines inside the symbol of more contrast, which a
  // column of dark modules gives.
  kOutermostAlike,
};
bool FitOutline(const BwImage& image, const std::vector<Point>& rough, float search_share,
                bool rough_is_close, std::vector<Point>* corners,
                float max_reach = std::numeric_limits<float>::infinity(),
                AlternatingEdge alternating = AlternatingEdge::kMostContrast);

// The corners of `rough` (four corners in order around a box) whose two
// edges may be solid finder edges, the most likely first.
std::vector<int> SolidCorners(const BwImage& image, const std::vector<Point>& rough,
                              float search_share,
                              float max_reach = std::numeric_limits<float>::infinity());

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DETECTOR_OUTLINE_FIT_H_
