// Reads Aztec symbols (compact, full range and runes) from a binary image.
#ifndef PELINDOR_MOBILE_AZTEC_AZTEC_READER_H_
#define PELINDOR_MOBILE_AZTEC_AZTEC_READER_H_

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class AztecReader {
 public:
  // Adds one candidate per symbol read, with its four outer corners. The
  // image's run-length rows must be built.
  static void Decode(const BwImage& image, const RecognitionOptions& options,
                     Candidates* candidates);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_AZTEC_READER_H_
