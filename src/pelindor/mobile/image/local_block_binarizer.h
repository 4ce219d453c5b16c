// Thresholds each 8 x 8 block of pixels against a local black point smoothed
// over the 5 x 5 blocks around it.
#ifndef PELINDOR_MOBILE_IMAGE_LOCAL_BLOCK_BINARIZER_H_
#define PELINDOR_MOBILE_IMAGE_LOCAL_BLOCK_BINARIZER_H_

#include <cstdint>
#include <string>
#include <vector>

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

// One black point per full 8 x 8 block of `input`, row-major, before
// smoothing: the block's rounded mean, or for a flat block (range below 25)
// a point below its minimum, raised to the mean of the points above and to
// the left where that lies above the minimum.
std::vector<uint8_t> ComputeBlackPoints(const Luminance& input, int blocks_wide,
                                        int blocks_high);

// Sets bit 7 - j of each row's destination byte for each of the first
// `width` (at most 8) source pixels below `threshold`.
void ThresholdBlock(const uint8_t* src, int src_stride, uint8_t threshold, int width,
                    int height, uint8_t* dst, int dst_stride);
// Writes one byte per row from eight source pixels: bit 7 - j set when pixel
// j is below `threshold`.
void ThresholdBlock8(const uint8_t* src, int src_stride, uint8_t threshold, int height,
                     uint8_t* dst, int dst_stride);

// ThresholdBlock8 for four blocks side by side with AVX2 (the processor
// must have it): block i's threshold is byte i of `thresholds`, its bytes
// go to dst[i] of each row.
void ThresholdFourBlocks(const uint8_t* src, int src_stride, uint32_t thresholds, int height,
                         uint8_t* dst, int dst_stride);

}  // namespace internal
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_IMAGE_LOCAL_BLOCK_BINARIZER_H_
