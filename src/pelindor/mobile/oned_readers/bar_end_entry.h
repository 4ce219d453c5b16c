#ifndef PELINDOR_MOBILE_ONED_READERS_BAR_END_ENTRY_H_
#define PELINDOR_MOBILE_ONED_READERS_BAR_END_ENTRY_H_

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

// Whether a linear read enters its symbol through the ends of its bars
// rather than across a quiet zone. Seen steeply, a symbol's bars end along
// lines aslant of the rows: a row near them passes beside the short bars
// of the far end, over the label, before it crosses the long bars of the
// near end, and reads them as a shorter symbol after a quiet zone. The end
// bar of such a read goes on past the row into the symbol; the rows
// through its middle show, where the read line saw a quiet zone, the bars
// the read left out, coming as close to it as the spaces inside a symbol.
// Looked at on the first, the middle and the last of the read's lines, in
// `image`'s current view.
bool EntersThroughBarEnds(const BwImage& image, const Candidate& candidate);

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_BAR_END_ENTRY_H_
