// Thresholds each pixel row on its own, after sharpening along the row,
// against a threshold found in the valley of the row's histogram, or
// halfway between its two peaks.
#ifndef PELINDOR_MOBILE_IMAGE_ONED_BINARIZER_H_
#define PELINDOR_MOBILE_IMAGE_ONED_BINARIZER_H_

#include <array>
#include <cstdint>
#include <string>

#include "pelindor/mobile/image/binarizer.h"

namespace pelindor {

// Where a row's threshold lies between the two main peaks of its histogram.
enum class RowThreshold {
  // In the valley, nearer the light peak: the bars of a sharp print keep
  // their widths on a light ground with dark print around it.
  kValley,
  // Halfway between the peaks' levels: a blurred symbol's narrow spaces
  // never reach the light level, nor its narrow bars the dark one, and only
  // the middle level parts them, as a reflectance profile's global
  // threshold does.
  kMidway,
};

// The pixels [begin, end) of each row whose levels set its threshold; all
// of it by default. A symbol seen small beside brighter or darker ground
// in the same rows is thresholded by its own levels only, the ground
// beside it then lying on either side of that threshold.
struct RowLevelsSpan {
  int begin = 0;
  int end = -1;
};

class OnedBinarizer : public Binarizer {
 public:
  // The smallest width accepted.
  static constexpr int kMinimumWidth = 3;
  static int GetMinimumWidth() { return kMinimumWidth; }

  // Resets `image` to the input's size, then binarizes every row; false when
  // the input is narrower than 3 pixels (no row is binarized).
  static bool Binarize(const Luminance& input, BwImage* image,
                       RowThreshold threshold = RowThreshold::kValley,
                       RowLevelsSpan levels = {});
  // The same into a new image; a too narrow input is a fatal error.
  static BwImage Binarize(const Luminance& input);
  // Thresholds `width` gray values into packed bits (most significant bit
  // first), setting bits only; false, with no bit set, when the line has no
  // two distinct histogram peaks.
  static bool BinarizeLine(const uint8_t* line, int width, uint8_t* bits,
                           RowThreshold threshold = RowThreshold::kValley,
                           RowLevelsSpan levels = {});

  std::string GetName() const override { return "OnedBinarizer"; }
  bool SupportsVariableInputOutputResolutions() const override { return true; }
  int GetMinDimension() const override { return kMinimumWidth; }
  BwImage Binarize(const Context& context, const Luminance& input) const override;
};

namespace internal {

// The histogram a row's threshold is found in: `width` gray values counted
// in 32 buckets of 8 levels each.
constexpr int kRowBuckets = 32;
std::array<int, kRowBuckets> RowHistogram(const uint8_t* line, int width);

// The threshold between the two main peaks of a histogram of kRowBuckets
// buckets, placed as `where` says, or -1 when the peaks are too close to
// separate anything.
int ThresholdBetweenPeaks(const std::array<int, kRowBuckets>& histogram, RowThreshold where);

}  // namespace internal
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_IMAGE_ONED_BINARIZER_H_
