// The engine's further looks at an image the base detector pass left
// unread: one pass over the whole image at a finer scale, then tiles at a
// finer scale still around the base pass's detections and faint spots.
// The detector figures of the bench tools use the same scales and spots,
// so that they measure what the engine gets to read.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_FURTHER_DETECTION_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_FURTHER_DETECTION_H_

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/deep_learning/mobile/detector/detection_overlap.h"
#include "pelindor/mobile/common/point.h"

namespace pelindor::deep_learning {

// The further pass's scale, a multiple of the base scale.
inline constexpr float kFurtherDetectionScale = 1.5f;
// The scale of the tiles around faint spots, a multiple of the base scale:
// a symbol of 40 frame pixels covers about 20 input pixels there.
inline constexpr float kTilesDetectionScale = 3.0f;
// At most this many tiles, each the price of one base pass.
inline constexpr size_t kMaxDetectionTiles = 3;

// Where the tiles go: the base pass's detections, then its faint spots,
// best first.
std::vector<const Detection*> TileSpots(const DetectorResult& base);

// The tiles' centres, one per spot: the centre of its box.
std::vector<Point> TileCentres(const std::vector<const Detection*>& spots);

// What a tile's detection may lie on to be read: the spots the tiles were
// placed around and the further pass's detections. The faint spots are cut
// to the best few, and where a model lifts many faint sightings of one
// family the other family's drop out of them; a symbol the further pass
// classed wrongly (so the ladder read nothing) then has no spot of its
// own, though a tile around a spot nearby holds it and sees it right.
std::vector<const Detection*> TileTargets(const std::vector<const Detection*>& spots,
                                          const DetectorResult& further);

// Whether a detection of a tile lies on one of `spots` (the tiles' spots,
// or their targets): its centre inside the spot, or the spot's inside it.
bool OnSpot(const Detection& detection, const std::vector<const Detection*>& spots);

// A symbol of a few tens of frame pixels (a small Data Matrix or Aztec
// symbol, a short PDF417) leaves no trace at the base scale, so no tile
// goes near it; the further pass, at a finer scale, often sees it faintly.
// Where the first round of tiles read nothing, a second one goes around
// the further pass's best few faint sightings that the first round's tiles
// did not hold, and reads what lies on them.
inline constexpr size_t kMaxFurtherFaintSpots = 3;
inline constexpr size_t kMaxFurtherFaintTiles = 2;
// The longest side, in image pixels, of a faint sighting the second round
// looks around and of a detection it reads: the detector's input side. A
// larger symbol covers 80 input pixels or more at the further pass's scale,
// which that pass reports outright; the larger sightings and detections
// are texture (the tiles' view of a whole slab or a tree), and each one's
// crops would cost a barcode-free frame hundreds of millions of
// instructions.
inline constexpr float kMaxFaintTilesSide = 320;

// Whether `detection` is small enough for the second round of tiles.
bool SmallEnoughForFaintTiles(const Detection& detection);

// The further pass's faint sightings for the second round of tiles, best
// first, at most kMaxFurtherFaintSpots of those small enough for it.
std::vector<const Detection*> FurtherFaintSpots(const DetectorResult& further);

// The centres of `spots` that no tile of `tiles` holds with the spot's
// whole box inside it: those a tile around them would see anew.
std::vector<Point> CentresOffTiles(const std::vector<const Detection*>& spots,
                                   const std::vector<BoundingBox>& tiles);

// A detection that every attempt left unread in a large image was found at
// the coarse scale of the whole image, a few input pixels a side, and its
// corners lie several image pixels off: every crop of it is cut askew, and
// none of the attempts that a symbol cut out on its own gets (the whole
// image read, thresholded, its boxes moved) ran. The square around it,
// this many times its bounding box's longer side, is read as an image of
// its own: the detector sees it at its own scale there, with room around
// for a symbol the box cut short (a PDF417 whose box stops short of its
// stop pattern).
inline constexpr float kRegionSide = 2;
// Regions are read only in an image the base pass sees at a third of its
// size or less (the detector's input is 320 pixels a side), where an input
// pixel spans three image pixels or more and a small symbol's corners lie
// that far off.
inline constexpr int kMinRegionImageSide = 960;
// Nor is a region larger than the detector's input: the detector would see
// it below its own scale, and its reads would cost as much as a frame's. A
// region that would be is cut to it, down to this many times its
// detection's longer side; a larger detection gets none.
inline constexpr float kMaxRegionSide = 320;
inline constexpr float kMinRegionSide = 1.5f;

// An upright rectangle of image pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The region around one unread detection, cut to a `width` x `height`
// image; `passes` holds each detector pass's unread detections, coarsest
// first. The finest pass with a detection the limits above admit gives it,
// its best-scored one: seen closest, its box is the most precise, and a
// tile's detection lies on a spot the base pass saw too. None where no
// detection is admitted. One region an image, the price of a small image's
// scan: when tried, a second one read nothing more on the measured frames.
std::optional<PixelRect> UnreadRegion(
    const std::vector<std::vector<const Detection*>>& passes, int width, int height);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_FURTHER_DETECTION_H_
