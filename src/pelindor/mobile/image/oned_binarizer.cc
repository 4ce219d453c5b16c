#include "pelindor/mobile/image/oned_binarizer.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "base/logging.h"
#include "pelindor/mobile/tracing.h"

// GCC 12's AVX-512 headers start some operations from an undefined vector
// and then warn that it may be used uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pelindor {
namespace {

using internal::kRowBuckets;
constexpr int kBucketShift = 3;

// RowHistogram one pixel at a time, into four histograms in turn, so that a
// run of pixels in one bucket does not wait on its own count; then added
// up.
std::array<int, kRowBuckets> PlainHistogram(const uint8_t* line, int width) {
  std::array<std::array<int, kRowBuckets>, 4> partial{};
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    ++partial[0][line[x] >> kBucketShift];
    ++partial[1][line[x + 1] >> kBucketShift];
    ++partial[2][line[x + 2] >> kBucketShift];
    ++partial[3][line[x + 3] >> kBucketShift];
  }
  for (; x < width; ++x) ++partial[0][line[x] >> kBucketShift];
  std::array<int, kRowBuckets> histogram;
  for (int k = 0; k < kRowBuckets; ++k) {
    histogram[k] = partial[0][k] + partial[1][k] + partial[2][k] + partial[3][k];
  }
  return histogram;
}

// Per 128-bit lane: the sum of a's two 64-bit lanes, then b's.
__attribute__((target("avx512f,avx512bw"))) inline __m512i PairSums(__m512i a, __m512i b) {
  return _mm512_add_epi64(_mm512_unpacklo_epi64(a, b), _mm512_unpackhi_epi64(a, b));
}

// 128-bit lanes 0 + 1 and 2 + 3 of a, then those of b.
__attribute__((target("avx512f,avx512bw"))) inline __m512i LaneSums(__m512i a, __m512i b) {
  return _mm512_add_epi64(_mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm512_shuffle_i64x2(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// RowHistogram 64 pixels at a time: each bucket's count is kept per byte
// lane, one comparison and one masked addition per bucket and 64 pixels
// (half the buckets at a time, so that their counters stay in registers),
// and the lanes are added up before a byte could overflow. The scalar form
// spends a load, a store and their dependency on every pixel.
__attribute__((target("avx512f,avx512bw"))) std::array<int, kRowBuckets> HistogramAvx512(
    const uint8_t* line, int width) {
  constexpr int kHalf = kRowBuckets / 2;
  constexpr int kMaxChunks = 255;
  std::array<int, kRowBuckets> histogram{};
  const __m512i bucket_bits = _mm512_set1_epi8(static_cast<char>(0xF8));
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i zero = _mm512_setzero_si512();
  for (int start = 0; start < width; start += 64 * kMaxChunks) {
    const int end = std::min(width, start + 64 * kMaxChunks);
    for (int half = 0; half < 2; ++half) {
      __m512i counts[kHalf];
      for (__m512i& count : counts) count = zero;
      for (int x = start; x < end; x += 64) {
        const int rest = end - x;
        const __mmask64 valid = rest >= 64 ? ~__mmask64{0} : (__mmask64{1} << rest) - 1;
        const __m512i levels =
            _mm512_and_si512(_mm512_maskz_loadu_epi8(valid, line + x), bucket_bits);
        for (int k = 0; k < kHalf; ++k) {
          const int bucket = half * kHalf + k;
          const __mmask64 in_bucket = _mm512_mask_cmpeq_epi8_mask(
              valid, levels, _mm512_set1_epi8(static_cast<char>(bucket << kBucketShift)));
          counts[k] = _mm512_mask_add_epi8(counts[k], in_bucket, counts[k], one);
        }
      }
      // Each bucket's 64 byte counters summed into eight 64-bit lanes, two
      // buckets' lanes (at most 8 x 255 each) side by side in one vector, and
      // each vector's lanes added up across the eight vectors in one tree:
      // lane j of the sum holds buckets 2j and 2j + 1.
      __m512i pairs[kHalf / 2];
      for (int j = 0; j < kHalf / 2; ++j) {
        pairs[j] = _mm512_or_si512(_mm512_sad_epu8(counts[2 * j], zero),
                                   _mm512_slli_epi64(_mm512_sad_epu8(counts[2 * j + 1], zero), 32));
      }
      alignas(64) int32_t sums[kHalf];
      _mm512_store_si512(sums, LaneSums(LaneSums(PairSums(pairs[0], pairs[1]),
                                                 PairSums(pairs[2], pairs[3])),
                                        LaneSums(PairSums(pairs[4], pairs[5]),
                                                 PairSums(pairs[6], pairs[7]))));
      for (int k = 0; k < kHalf; ++k) histogram[half * kHalf + k] += sums[k];
    }
  }
  return histogram;
}

}  // namespace

namespace internal {

int ThresholdBetweenPeaks(const std::array<int, kRowBuckets>& histogram, RowThreshold where) {
  int first_peak = 0;
  int largest_count = 0;
  for (int k = 0; k < kRowBuckets; ++k) {
    if (histogram[k] > largest_count) {
      first_peak = k;
      largest_count = histogram[k];
    }
  }
  // The second peak favours buckets far from the first.
  int second_peak = 0;
  long long best_score = 0;
  for (int k = 0; k < kRowBuckets; ++k) {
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
  // The middle of the two peaks' buckets.
  if (where == RowThreshold::kMidway) return ((low + high + 1) << kBucketShift) / 2;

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

}  // namespace internal

namespace {

int FindThreshold(const uint8_t* line, int width, RowThreshold where) {
  return internal::ThresholdBetweenPeaks(internal::RowHistogram(line, width), where);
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

namespace internal {

std::array<int, kRowBuckets> RowHistogram(const uint8_t* line, int width) {
  static const bool avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return avx512 ? HistogramAvx512(line, width) : PlainHistogram(line, width);
}

}  // namespace internal

bool OnedBinarizer::BinarizeLine(const uint8_t* line, int width, uint8_t* bits,
                                 RowThreshold where, RowLevelsSpan levels) {
  const int levels_begin = std::clamp(levels.begin, 0, width);
  const int levels_end = levels.end < 0 ? width : std::clamp(levels.end, levels_begin, width);
  const int threshold = FindThreshold(line + levels_begin, levels_end - levels_begin, where);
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

bool OnedBinarizer::Binarize(const Luminance& input, BwImage* image, RowThreshold threshold,
                             RowLevelsSpan levels) {
  CHECK(image != nullptr);
  if (input.width < 0 || input.height < 0) {
    image->Reset(0, 0);
    return false;
  }
  image->Reset(input.width, input.height);
  if (input.width < kMinimumWidth) return false;
  for (int y = 0; y < input.height; ++y) {
    BinarizeLine(input.data + static_cast<ptrdiff_t>(y) * input.row_stride, input.width,
                 image->data() + static_cast<size_t>(y) * image->stride(), threshold, levels);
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
