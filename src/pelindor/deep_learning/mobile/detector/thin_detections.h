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

#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/deep_learning/mobile/detector/detection_tiles.h"

namespace pelindor::deep_learning {

// Where and how finely a thin detection is looked at again.
struct CloserLook {
  // The crop around the detection, in image pixels.
  TileRect region;
  // Input pixels per image pixel of the look.
  float scale = 0;
};

// The closer look at `detection` of a width x height image seen at
// `base_scale`, or none where the detection is not a thin one-dimensional
// one or the look would add nothing.
std::optional<CloserLook> CloserLookAt(const Detection& detection, int width, int height,
                                       float base_scale);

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
