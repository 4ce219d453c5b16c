// Checks an EAN-13 or UPC-A row read against the gray row it was binarized
// from: the ink of each digit must match the bars its pattern gives.
#ifndef PELINDOR_MOBILE_ONED_READERS_UPC_EAN_INK_H_
#define PELINDOR_MOBILE_ONED_READERS_UPC_EAN_INK_H_

#include <cstdint>
#include <string_view>

#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

// How far, in modules of bar, the ink of a read's digits strays from the
// bars that their patterns give: the two digits straying most are each
// weighed against a fit of the other ten digits' ink, and the smaller of
// their strays counts; infinite when the ink does not grow with the bars
// at all, 0 when the read's digits leave the measure undetermined. `row` holds the read's
// runs from `start_run` (its first guard bar) on, `gray` the row's pixels
// (in the row's direction) and `ean13` the 13 digits read.
//
// Where a module is two pixels or so and blurred, a binarizer's threshold
// moves the edges of narrow bars by most of a module, and a row whose
// two-module bars come out one module wide reads a 1 as a 7 or a 2 as an 8
// (the same distances from bar to bar, with a module of bar moved into
// the spaces); the same slip on every line of a symbol passes the check
// digit on some line. Blur moves ink but keeps it: a digit's ink over its
// seven modules still tells its bar modules, two apart for such twins
// (and one or three for a digit read in the other parity).
float DigitInkStray(const ImageRow& row, int start_run, const uint8_t* gray,
                    std::string_view ean13);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_UPC_EAN_INK_H_
