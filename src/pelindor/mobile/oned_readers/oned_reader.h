// Reads one-dimensional barcodes from every run-length row of a binary
// image's current view, forwards and mirrored, and keeps the results that
// enough rows agree on.
#ifndef PELINDOR_MOBILE_ONED_READERS_ONED_READER_H_
#define PELINDOR_MOBILE_ONED_READERS_ONED_READER_H_

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class OnedReader {
 public:
  // Merges into `candidates` each result whose votes (agreeing rows and
  // directions) reach its format's minimum; an EAN-13 or UPC-A result of a
  // single row only when no other row across the symbol reads another number
  // that passes the check digit and, given the `gray` image that the
  // current view was binarized from, when the ink of its digits there
  // matches their bars.
  static void Decode(const BwImage& image, const RecognitionOptions& options,
                     Candidates* candidates, const Luminance* gray = nullptr);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_ONED_READERS_ONED_READER_H_
