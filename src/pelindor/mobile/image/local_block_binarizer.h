// Thresholds each 8 x 8 block of pixels against a local black point smoothed
// over the 5 x 5 blocks around it.
#ifndef PELINDOR_MOBILE_IMAGE_LOCAL_BLOCK_BINARIZER_H_
#define PELINDOR_MOBILE_IMAGE_LOCAL_BLOCK_BINARIZER_H_

#include <cstdint>
#include <string>

#include "pelindor/mobile/image/binarizer.h"

namespace pelindor {

class LocalBlockBinarizer : public Binarizer {
 public:
  // The smallest width and height accepted.
  static constexpr int kMinimumDimension = 40;
  static int GetMinimumDimension() { return kMinimumDimension; }

  // False, with `image` untouched, when the input is smaller than 40 x 40.
  static bool Binarize(const Luminance& input, BwImage* image);
  // The same into a new image; a too small input is a fatal error.
  static BwImage Binarize(const Luminance& input);

  std::string GetName() const override { return "LocalBlockBinarizer"; }
  bool SupportsVariableInputOutputResolutions() const override { return true; }
  int GetMinDimension() const override { return kMinimumDimension; }
  BwImage Binarize(const Context& context, const Luminance& input) const override;
};

namespace internal {

// Sets bit 7 - j of each row's destination byte for each of the first
// `width` (at most 8) source pixels below `threshold`.
void ThresholdBlock(const uint8_t* src, int src_stride, uint8_t threshold, int width,
                    int height, uint8_t* dst, int dst_stride);
// Writes one byte per row from eight source pixels: bit 7 - j set when pixel
// j is below `threshold`.
void ThresholdBlock8(const uint8_t* src, int src_stride, uint8_t threshold, int height,
                     uint8_t* dst, int dst_stride);

}  // namespace internal
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_IMAGE_LOCAL_BLOCK_BINARIZER_H_
