// Reads Aztec symbols (compact, full range and runes) from a binary image.
#ifndef PELINDOR_MOBILE_AZTEC_AZTEC_READER_H_
#define PELINDOR_MOBILE_AZTEC_AZTEC_READER_H_

#include "pelindor/mobile/candidates.h"
#include <array>

#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class AztecReader {
 public:
  // Adds one candidate per symbol read, with its four outer corners. The
  // image's run-length rows must be built.
  static void Decode(const BwImage& image, const RecognitionOptions& options,
                     Candidates* candidates);

  // A symbol blurred over half a module or more, whose bullseye's inner
  // rings no binary image keeps apart: its modules read from the gray
  // levels of `luminance` on grids laid through `box_corners` ((x, y) of the
  // detected box's four corners, in order round it). For use where Decode
  // read nothing.
  static void DecodeFromLevels(const Luminance& luminance, const RecognitionOptions& options,
                               const std::array<float, 8>& box_corners,
                               Candidates* candidates);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_AZTEC_READER_H_
