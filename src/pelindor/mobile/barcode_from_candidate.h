// Turns a reconciled reader result into a barcode record, the same way for
// the recognizer of crops and for the whole-image driver.
#ifndef PELINDOR_MOBILE_BARCODE_FROM_CANDIDATE_H_
#define PELINDOR_MOBILE_BARCODE_FROM_CANDIDATE_H_

#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/candidate.h"

namespace pelindor {

// Fills format, raw value and bytes, the decoded flag and a zero score,
// classifies the text with the value parsers and sets four corners ordered
// top-left, top-right, bottom-right, bottom-left. A one-dimensional result
// read along a single line is widened by 3 pixels to each side; one merged
// from several lines spans its first and last line. A result with too few
// points for that (fewer than four, or three for a line reader) ends the
// process: the readers never produce one.
Barcode BarcodeFromCandidate(const Candidate& candidate);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_BARCODE_FROM_CANDIDATE_H_
