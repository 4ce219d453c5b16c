// The QR Code reader: finds finder-pattern triples of both polarities in a
// binary image, samples and decodes them, and merges each decoded symbol
// into the candidates.
#ifndef PELINDOR_MOBILE_QRCODE_QRCODE_READER_H_
#define PELINDOR_MOBILE_QRCODE_QRCODE_READER_H_

#include <array>

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class QrcodeReader {
 public:
  // `image` is read in its normal view with its run-length rows built.
  // `box_corners`, when given, holds the (x, y) corners of the detected box
  // (top-left, top-right, bottom-right, bottom-left) in the image's pixels;
  // a finder pattern missing at one of them is searched for there.
  static void Decode(const Context& context, const BwImage& image,
                     const RecognitionOptions& options, Candidates& candidates,
                     std::array<float, 8>* box_corners);

  // A dark-on-light symbol blurred over half a module or more: its modules
  // read from the gray levels of `luminance` on grids laid through
  // `box_corners` ((x, y) of the detected box's four corners, in order
  // round it). For use where Decode read nothing.
  static void DecodeFromLevels(const Luminance& luminance, const RecognitionOptions& options,
                               const std::array<float, 8>& box_corners,
                               Candidates& candidates);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_QRCODE_READER_H_
