// The collection of reader results of one recognition pass: scan lines that
// read the same one-dimensional text are fused, repeated two-dimensional
// reads are dropped, overlapping results are de-duplicated and the survivors
// ordered.
#ifndef PELINDOR_MOBILE_CANDIDATES_H_
#define PELINDOR_MOBILE_CANDIDATES_H_

#include <vector>

#include "pelindor/mobile/candidate.h"

namespace pelindor {

// Whether one-dimensional `other` reads another text than `read` over the
// symbol `read` was read on: the same family (EAN-13 and UPC-A counting as
// one) and orientation, along at least half of the shorter read and no
// farther across than `read`'s own extent, or a quarter of its length for a
// read of a few scan lines.
bool ReadsAnotherTextAcross(const Candidate& other, const Candidate& read);

class Candidates {
 public:
  Candidates() = default;

  // Adds one result. A one-dimensional candidate with the format, text and
  // orientation of a stored one adds its votes and points to it; a
  // two-dimensional one with the format and text of a stored one whose box
  // overlaps its own is dropped; anything else is appended. A one-dimensional
  // candidate must carry at least two points.
  void Merge(const Candidate& candidate);
  // Merges every candidate of `other` in order.
  void Merge(const Candidates& other);

  // Removes results whose boxes overlap by more than 0.7 of the smaller box:
  // of two one-dimensional results the one with more votes (the later one on
  // a tie) stays; of two equal two-dimensional results the first stays.
  void Dedup();

  // Resolves one-dimensional results that read different texts of one
  // symbol: the same family (EAN-13 and UPC-A counting as one) and
  // orientation, along the same span and within the symbol's reach across.
  // A single damaged row can pass an EAN-13 or UPC-A check digit. A result
  // that another outvotes three to one is dropped as a misread; where
  // neither does and one of them rests on one or two scan lines, both are,
  // since either may be the wrong one. A separate symbol is read on its own
  // scan lines, beyond that reach or on more of them, and stays.
  void RemoveConflictingOnedReads();

  // Orders QR Code results first, then by distance from the image centre.
  void Sort(int width, int height);

  // Per format, keeps the valid codes (dedup_counter 0), or of invalid ones
  // the highest ranked, in the slot of the format's first candidate.
  void RemoveDuplicateInvalidCodes();

  std::vector<Candidate> candidates;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_CANDIDATES_H_
