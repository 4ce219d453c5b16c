// The DOVRA_CODE reader: a circular symbol with four QR-style finder
// patterns and data modules on concentric rings.
#ifndef PELINDOR_MOBILE_DOVRACODE_DOVRACODE_READER_H_
#define PELINDOR_MOBILE_DOVRACODE_DOVRACODE_READER_H_

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {

class DOVRACodeReader {
 public:
  // Reads at most one symbol per polarity from the normal view of `image`
  // (run-length rows built) and merges it into `candidates`.
  static void Decode(const BwImage& image, Candidates* candidates);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DOVRACODE_DOVRACODE_READER_H_
