// Where a strip for the neural 1-D decoder lies on a one-dimensional
// detection: a window of the detection's frame (along the scan and across
// it) warped to the decoder's input size.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DECODER_STRIPS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DECODER_STRIPS_H_

#include <span>

#include "pelindor/deep_learning/mobile/affine_warp.h"

namespace pelindor::deep_learning {

// Along the scan in scan lengths from the detection's leading edge, across
// it in cross lengths from its scan edge.
struct DecoderStripWindow {
  float from = -0.1f;
  float to = 1.1f;
  float top = 0;
  float bottom = 1;
  // The strip's rows sharpened before the decoder reads it.
  bool sharpened = false;
};

// The first strip: the whole detection with a tenth of its length beyond
// either end.
inline constexpr DecoderStripWindow kWholeDetectionStrip{};

// The further strips of a detection nothing read, in the order they are
// tried: each window as it is, then those over the full span again with
// their rows sharpened.
std::span<const DecoderStripWindow> FurtherDecoderStrips();

// `frame` maps the image to the detection's frame with the first strip's
// leading margin (CalculateAffineTransform(detection, edge, 0.1, 0)); on
// return it and the scales place `window` on an input of input_width x
// input_height instead (for WarpAffine with scales).
void PlaceDecoderStrip(const DecoderStripWindow& window, float scan_length, float across_length,
                       int input_width, int input_height, AffineMatrix* frame, float* scale_x,
                       float* scale_y);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DECODER_STRIPS_H_
