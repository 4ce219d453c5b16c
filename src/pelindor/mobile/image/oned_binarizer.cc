#include "pelindor/mobile/image/oned_binarizer.h"

#include <algorithm>
#include <array>

#include "base/logging.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor {
namespace {

constexpr int kBuckets = 32;
constexpr int kBucketShift = 3;

// The threshold between the two main peaks of the line's histogram, or -1
// when the peaks are too close to separate anything.
int FindThreshold(const uint8_t* line, int width) {
  std::array<int, kBuckets> histogram{};
  for (int x = 0; x < width; ++x) ++histogram[line[x] >> kBucketShift];

  int first_peak = 0;
  int largest_count = 0;
  for (int k = 0; k < kBuckets; ++k) {
    if (histogram[k] > largest_count) {
      first_peak = k;
      largest_count = histogram[k];
    }
  }
  // The second peak favours buckets far from the first.
  int second_peak = 0;
  long long best_score = 0;
  for (int k = 0; k < kBuckets; ++k) {
    const long long distance = k - first_peak;
    const long long score = distance * distance * histogram[k];
    if (score > best_score) {
      second_peak = k;
      best_score = score;
    }
  }
  const int low = std::min(first_peak, second_peak);
  const int high = std::max(first_peak, second_peak);
  if (high - low <= 2) return -1;

  // The valley: deep, and nearer the brighter peak.
  int valley = high - 1;
  long long valley_score = -1;
  for (int k = high - 1; k > low; --k) {
    const long long from_low = k - low;
    const long long score =
        from_low * from_low * (high - k) * (largest_count - histogram[k]);
    if (score > valley_score) {
      valley = k;
      valley_score = score;
    }
  }
  return valley << kBucketShift;
}

}  // namespace

bool OnedBinarizer::BinarizeLine(const uint8_t* line, int width, uint8_t* bits) {
  const int threshold = FindThreshold(line, width);
  if (threshold < 0) return false;
  // Sharpening along the row; the end pixels have no two neighbours and
  // stay white.
  for (int x = 1; x < width - 1; ++x) {
    const int sharpened = (4 * line[x] - line[x - 1] - line[x + 1]) >> 1;
    if (sharpened < threshold) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  return true;
}

bool OnedBinarizer::Binarize(const Luminance& input, BwImage* image) {
  CHECK(image != nullptr);
  if (input.width < 0 || input.height < 0) {
    image->Reset(0, 0);
    return false;
  }
  image->Reset(input.width, input.height);
  if (input.width < kMinimumWidth) return false;
  for (int y = 0; y < input.height; ++y) {
    BinarizeLine(input.data + static_cast<ptrdiff_t>(y) * input.row_stride, input.width,
                 image->data() + static_cast<size_t>(y) * image->stride());
  }
  return true;
}

BwImage OnedBinarizer::Binarize(const Luminance& input) {
  CHECK_GE(input.width, kMinimumWidth);
  BwImage image;
  Binarize(input, &image);
  return image;
}

BwImage OnedBinarizer::Binarize(const Context& context, const Luminance& input) const {
  ScopedLatencyLogger latency("OnedBinarizer_Binarize", context);
  return Binarize(input);
}

}  // namespace pelindor
