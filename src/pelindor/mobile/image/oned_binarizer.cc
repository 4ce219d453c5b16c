#include "pelindor/mobile/image/oned_binarizer.h"

#include <emmintrin.h>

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
  // Four histograms in turn, so that a run of pixels in one bucket does not
  // wait on its own count; then added up.
  std::array<std::array<int, kBuckets>, 4> partial{};
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    ++partial[0][line[x] >> kBucketShift];
    ++partial[1][line[x + 1] >> kBucketShift];
    ++partial[2][line[x + 2] >> kBucketShift];
    ++partial[3][line[x + 3] >> kBucketShift];
  }
  for (; x < width; ++x) ++partial[0][line[x] >> kBucketShift];
  std::array<int, kBuckets> histogram;
  for (int k = 0; k < kBuckets; ++k) {
    histogram[k] = partial[0][k] + partial[1][k] + partial[2][k] + partial[3][k];
  }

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

// Byte b with its bit order reversed: a comparison mask has the first pixel
// in its lowest bit, a binary row in its highest.
constexpr std::array<uint8_t, 256> ReversedBits() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int reversed = 0;
    for (int i = 0; i < 8; ++i) reversed |= ((b >> i) & 1) << (7 - i);
    table[b] = static_cast<uint8_t>(reversed);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kReversedBits = ReversedBits();

void MarkDark(const uint8_t* line, int threshold, int x, uint8_t* bits) {
  const int sharpened = (4 * line[x] - line[x - 1] - line[x + 1]) >> 1;
  if (sharpened < threshold) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

}  // namespace

bool OnedBinarizer::BinarizeLine(const uint8_t* line, int width, uint8_t* bits) {
  const int threshold = FindThreshold(line, width);
  if (threshold < 0) return false;
  // Sharpening along the row; the end pixels have no two neighbours and
  // stay white. The first byte's pixels and those near the end go one at a
  // time; in between, 16 pixels (two whole bytes of the row) at a time.
  const int first_block = std::min(8, width - 1);
  for (int x = 1; x < first_block; ++x) MarkDark(line, threshold, x, bits);
  const __m128i zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(threshold));
  int x = 8;
  // The right neighbours of the block's last pixel must lie before the
  // row's last pixel, which stays white.
  for (; x + 17 <= width; x += 16) {
    const auto widen = [&](const uint8_t* p, __m128i* low, __m128i* high) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      *low = _mm_unpacklo_epi8(bytes, zero);
      *high = _mm_unpackhi_epi8(bytes, zero);
    };
    __m128i left_low, left_high, centre_low, centre_high, right_low, right_high;
    widen(line + x - 1, &left_low, &left_high);
    widen(line + x, &centre_low, &centre_high);
    widen(line + x + 1, &right_low, &right_high);
    const auto dark = [&](__m128i left, __m128i centre, __m128i right) {
      const __m128i sharpened = _mm_srai_epi16(
          _mm_sub_epi16(_mm_sub_epi16(_mm_slli_epi16(centre, 2), left), right), 1);
      return _mm_cmplt_epi16(sharpened, limit);
    };
    const int mask = _mm_movemask_epi8(
        _mm_packs_epi16(dark(left_low, centre_low, right_low),
                        dark(left_high, centre_high, right_high)));
    bits[x >> 3] |= kReversedBits[mask & 0xff];
    bits[(x >> 3) + 1] |= kReversedBits[(mask >> 8) & 0xff];
  }
  for (x = std::max(x, first_block); x < width - 1; ++x) MarkDark(line, threshold, x, bits);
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
