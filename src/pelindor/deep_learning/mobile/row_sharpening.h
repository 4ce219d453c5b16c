// Sharpening of a gray crop along its rows only: each pixel is pushed away
// from its Gaussian blur along the row (an unsharp mask). Out of focus, a
// linear symbol's narrow bars and spaces keep only a small part of the
// contrast of its wide ones; pushing them away from their surroundings
// across the bars restores the levels a row threshold can part, while the
// bars' own length is left as it is.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_ROW_SHARPENING_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_ROW_SHARPENING_H_

#include <cstdint>
#include <vector>

#include "pelindor/deep_learning/mobile/magnified_rows.h"
#include "pelindor/mobile/luminance.h"

namespace pelindor::deep_learning {

// `input` with each pixel p set to p + amount (p - b), clamped to 0..255,
// where b is the row's blur at that pixel by a Gaussian of `sigma` pixels
// (the row's end pixels repeated beyond it); row after row, `input.width`
// bytes each. A sigma at or below zero leaves the pixels as they are. Every
// choice of `instructions` gives the same bytes.
std::vector<uint8_t> SharpenedAlongRows(
    const Luminance& input, float sigma, float amount,
    RowInstructions instructions = SupportedRowInstructions());

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_ROW_SHARPENING_H_
