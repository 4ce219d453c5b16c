// A second class look at thin one-dimensional detections.
//
// A Data Matrix rectangle of eight or twelve rows fitted by its long side to
// the detector's input is 10 to 30 input pixels thick at 1.3 to 3.7 pixels
// a module: a bar code's height, and too coarse for the model to see its
// modules. The base pass classes it one-dimensional. Seen again at a finer
// scale (an input pixel or two more a module), the model classes most of
// them two-dimensional. That look costs a pass over a crop around the
// detection, so only thin detections get it, and its detection replaces the
// thin one only where it sees a two-dimensional symbol there clearly and
// whole.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_THIN_DETECTIONS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_THIN_DETECTIONS_H_

#include <optional>
#include <vector>

#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/deep_learning/mobile/detector/detection_tiles.h"

namespace pelindor::deep_learning {

// Where and how finely a thin detection is looked at again.
struct CloserLook {
  // The crop around the detection, in image pixels.
  TileRect region;
  // Input pixels per image pixel of the look.
  float scale = 0;
  // Where set, the crop follows a turned detection's own axes and is
  // brought upright before the look: `region` is then the upright crop's
  // size (from 0, 0), at image pixels, and its pixel (u, v) samples the
  // image at this matrix's (u, v). An upright box around a turned thin
  // detection holds mostly background, and the budget of input pixels
  // would leave the symbol too coarse to see.
  std::optional<AffineMatrix> upright_to_image;
};

// The closer look at `detection` of a width x height image seen at
// `base_scale`, or none where the detection is not a thin one-dimensional
// one or the look would add nothing.
std::optional<CloserLook> CloserLookAt(const Detection& detection, int width, int height,
                                       float base_scale);

// Whether `seen` holds a clear two-dimensional part of `thin`: scoring at
// least `clear_logit`, its centre inside `thin`.
bool SeesAPart(const Detection& thin, const std::vector<Detection>& seen, float clear_logit);

// The stretch of `thin` beyond the clear two-dimensional parts of `seen`
// on it (SeesAPart), on the side where more is left, where that is over
// the share of its length the parts rule leaves open: a detection along
// `thin`'s axes and as thick. None where `seen` has no such part. A look
// sees a long rectangle's end clearly and may take the rest for bars; a
// look at the rest alone may see it two-dimensional as well.
std::optional<Detection> UnseenStretch(const Detection& thin, const std::vector<Detection>& seen,
                                       float clear_logit);

// What the looks `rest` at the stretches UnseenStretch left say together
// with the first look `look`: the first look's clear parts and the rest's
// clear two-dimensional parts as parts in a row (TwoDimensionalReading),
// with no one-dimensional sighting of the rest above the best of them; none
// otherwise. The first look's sightings of the stretches give way to the
// closer looks at them.
std::optional<Detection> ReadingWithTheRest(const Detection& thin,
                                            const std::vector<Detection>& look,
                                            const std::vector<Detection>& rest,
                                            float clear_logit);

// `detection` seen on an upright crop, in the image's pixels.
Detection OnImage(const Detection& detection, const AffineMatrix& upright_to_image);

// What the look's detections `look` (image pixels) say of `thin`: the
// look's two-dimensional detection on it where that one scores at least
// `clear_logit`, above every one-dimensional one on it, and outlines the
// symbol whole (not one end of it); else, where two or more such parts
// together span it from end to end, one two-dimensional detection over them
// and it, scored as the best part; none otherwise.
std::optional<Detection> TwoDimensionalReading(const Detection& thin,
                                               const std::vector<Detection>& look,
                                               float clear_logit);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_THIN_DETECTIONS_H_
