// Rough outlines of the dark regions of a binary image that may each hold a
// Data Matrix symbol. The white rectangle needs light all around a symbol,
// along lines parallel to the image's axes; a symbol on a label overlapping
// other labels, or cut close on a dark ground, has only a thin light gap
// between it and the print beside it. At 8-connectivity a symbol's modules
// form one region (its solid edges join them), which that gap keeps apart
// from the rest, and the smallest rectangle around the region lies along the
// symbol's edges.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DARK_REGIONS_H_
#define PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DARK_REGIONS_H_

#include <array>
#include <cstddef>
#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace datamatrix {

// The corners of a rectangle around one dark region, in order around it, on
// the outer boundary of its pixels (pixel (i, j) covers [i, i + 1) x
// [j, j + 1)).
using RegionOutline = std::array<Point, 4>;

// Which dark regions are read: at most `max_regions`, the largest first,
// among those whose extent along each axis of the image is at most
// `max_side` pixels (0: any extent). A bound on the extent keeps the search
// of a whole camera frame on regions of a symbol's size instead of the
// large dark patches of its background.
struct DarkRegionLimits {
  // Around a detected symbol: the symbol sought and the print beside it.
  size_t max_regions = 4;
  int max_side = 0;
  // Whether the regions' quadrilaterals are read too, once their
  // rectangles read nothing (see DarkRegionOutlines).
  bool quadrilaterals = false;
  // Only regions wider or taller than this many pixels are read (0: any):
  // a second look at an image whose regions up to it read nothing.
  int min_extent = 0;
};

// The outlines of at most `max_regions` dark regions of the normal view of
// `image` (its run-length rows built), the largest first: 8-connected
// regions wider or taller than `min_extent` pixels along the image's axes
// (0: any) whose smallest enclosing rectangle lies inside the image, is at
// least `min_side` pixels on its short side, at most 18 times as long as
// that (the longest rectangular symbols), and at least a third dark. Where two orientations of
// the rectangle come close in area (an L of solid edges alone encloses as
// small a rectangle along its diagonal), each gets an outline.
//
// Seen at a slant, a symbol's region is a quadrilateral whose corners lie
// well inside such a rectangle's, too far off for the outline fit's close
// search. When `quadrilaterals` is given, it gets, for at most
// `max_regions` of the regions with an outline, the largest quadrilateral
// with its corners on the region's hull, the largest regions first; only
// where a corner of it lies a tenth of the short side or more from every
// corner of the rectangle, it covers nearly all of the hull (the region is
// a quadrilateral, not a rounder blob), and light is left inside it. After
// them come, for as many regions, the quadrilaterals whose sides run along
// the longest hull edge between two corners of the largest one, where they
// differ from it: the binarizer may cut off a symbol's corner (the one
// where the alternating edges meet has a light module), and the largest
// quadrilateral then takes an end of the cut for the corner.
std::vector<RegionOutline> DarkRegionOutlines(const BwImage& image, int min_side,
                                              size_t max_regions, int max_side = 0,
                                              std::vector<RegionOutline>* quadrilaterals = nullptr,
                                              int min_extent = 0);

}  // namespace datamatrix
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DETECTOR_DARK_REGIONS_H_
