// Several linear codes side by side (a parcel label, a shelf edge) often
// come out of the detector as one long box, and its read explains only one
// of them. The parts of such a box beyond what was read are boxes of their
// own for the readers.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_UNREAD_PARTS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_UNREAD_PARTS_H_

#include <array>
#include <vector>

#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/mobile/barcode.h"

namespace pelindor::deep_learning {

// The parts of the one-dimensional `detection` along its length that no
// barcode `read` from it covers (before, between and after the reads), each
// as long as half the shortest read or more: none when a read has no four
// corners.
// Each part keeps the detection's class and score; its keypoints run in
// the detection's order.
std::vector<Detection> UnreadParts(const Detection& detection, const std::vector<Barcode>& read);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_UNREAD_PARTS_H_
