// Finds an Aztec bullseye whose rings a scratch or a blot breaks. Such a
// bullseye gives no row through its centre the full pattern, and no
// diagonal either; its centre is found instead from half patterns, the
// outer rings on one side of the centre, and confirmed by walks outwards
// from it in many directions, most of which still cross the rings.
#ifndef PELINDOR_MOBILE_AZTEC_DETECTOR_BROKEN_BULLSEYE_H_
#define PELINDOR_MOBILE_AZTEC_DETECTOR_BROKEN_BULLSEYE_H_

#include <optional>
#include <vector>

#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace aztec {

// Rays that must cross the rings for a broken bullseye to count: a blot over
// the centre may break the other half, stray data modules rarely look like
// rings along this many, and the mode message and the data are checked
// after.
constexpr int kMinRingRays = 8;

// A centre the half patterns point at, with the ring size they show and
// the votes they gave it.
struct BrokenBullseyeCandidate {
  Point center;
  float ring;
  int votes;
};

// Centres that half patterns along the rows point at. A row through the
// centre shows the outer black ring, white and black rings of one size,
// then at least part of the white ring round the centre, on whichever side
// the blot spares; the centre module itself may be under the blot. Votes
// gather in cells of two pixels; the cells with the most come first.
std::vector<BrokenBullseyeCandidate> FindBrokenBullseyeCandidates(const BwImage& image);

// The mode-message ring of a bullseye found by walks from near its centre.
struct BrokenBullseye {
  Point center;
  // The centres of the ring's four corner modules, in turn round it.
  std::vector<Point> corners;
  bool compact = false;
};

// Walks from `start` in sixteen directions; where at least kMinRingRays
// of them cross rings of about `ring` pixels, the ring's square is fitted
// through the points they reach on it. `ring_rays` gets the number of
// walks that crossed the rings, whatever the outcome, counted until it is
// plain whether at least half kMinRingRays of them do, and then whether
// kMinRingRays do.
std::optional<BrokenBullseye> FitBrokenBullseye(const BwImage& image, const Point& start,
                                                float ring, int* ring_rays);

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DETECTOR_BROKEN_BULLSEYE_H_
