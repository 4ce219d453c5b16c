#include "pelindor/mobile/image/local_block_binarizer.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor {
namespace {

constexpr int kBlockSize = 8;
constexpr int kWindow = 5;
// A block whose range is below this is flat: it holds no edge to split.
constexpr int kMinDynamicRange = 25;

bool IsLargeEnough(const Luminance& input) {
  return input.width >= LocalBlockBinarizer::kMinimumDimension &&
         input.height >= LocalBlockBinarizer::kMinimumDimension;
}

const uint8_t* Row(const Luminance& input, int y) {
  return input.data + static_cast<ptrdiff_t>(y) * input.row_stride;
}

// The sum, minimum and maximum of one 8 x 8 block.
struct BlockStats {
  int sum;
  int minimum;
  int maximum;
};

// The statistics of the two blocks whose rows start at `pixels` (16 bytes a
// row: the first block in the low eight, the second in the high eight).
void PairStats(const uint8_t* pixels, ptrdiff_t stride, BlockStats* first,
               BlockStats* second) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  __m128i minimum = _mm_set1_epi8(static_cast<char>(0xFF));
  __m128i maximum = zero;
  for (int y = 0; y < kBlockSize; ++y, pixels += stride) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(row, zero));
    minimum = _mm_min_epu8(minimum, row);
    maximum = _mm_max_epu8(maximum, row);
  }
  // Fold each 64-bit half onto its lowest byte.
  for (const int shift : {32, 16, 8}) {
    minimum = _mm_min_epu8(minimum, _mm_srli_epi64(minimum, shift));
    maximum = _mm_max_epu8(maximum, _mm_srli_epi64(maximum, shift));
  }
  first->sum = _mm_cvtsi128_si32(sum);
  second->sum = _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
  first->minimum = _mm_cvtsi128_si32(minimum) & 0xFF;
  second->minimum = _mm_cvtsi128_si32(_mm_srli_si128(minimum, 8)) & 0xFF;
  first->maximum = _mm_cvtsi128_si32(maximum) & 0xFF;
  second->maximum = _mm_cvtsi128_si32(_mm_srli_si128(maximum, 8)) & 0xFF;
}

BlockStats SingleStats(const uint8_t* pixels, ptrdiff_t stride) {
  BlockStats stats{0, 255, 0};
  for (int y = 0; y < kBlockSize; ++y, pixels += stride) {
    for (int x = 0; x < kBlockSize; ++x) {
      stats.sum += pixels[x];
      stats.minimum = std::min<int>(stats.minimum, pixels[x]);
      stats.maximum = std::max<int>(stats.maximum, pixels[x]);
    }
  }
  return stats;
}

}  // namespace

namespace internal {

std::vector<uint8_t> ComputeBlackPoints(const Luminance& input, int blocks_wide,
                                        int blocks_high) {
  std::vector<uint8_t> points(static_cast<size_t>(blocks_wide) * blocks_high);
  std::vector<BlockStats> row_stats(static_cast<size_t>(blocks_wide));
  for (int i = 0; i < blocks_high; ++i) {
    // The blocks' statistics two at a time, then the black points in order
    // (a flat block looks at the points before it).
    const uint8_t* top = Row(input, i * kBlockSize);
    int j = 0;
    for (; j + 2 <= blocks_wide; j += 2) {
      PairStats(top + j * kBlockSize, input.row_stride, &row_stats[j], &row_stats[j + 1]);
    }
    if (j < blocks_wide) row_stats[j] = SingleStats(top + j * kBlockSize, input.row_stride);
    for (j = 0; j < blocks_wide; ++j) {
      const int sum = row_stats[j].sum;
      const int minimum = row_stats[j].minimum;
      const int maximum = row_stats[j].maximum;
      int black_point;
      if (maximum - minimum < kMinDynamicRange) {
        black_point = std::max(minimum - 12, minimum / 2);
        if (i > 0 && j > 0) {
          const int above = points[(i - 1) * blocks_wide + j];
          const int left = points[i * blocks_wide + j - 1];
          const int above_left = points[(i - 1) * blocks_wide + j - 1];
          const int average = (above + 2 * left + above_left) / 4;
          if (average > minimum) black_point = average;
        }
      } else {
        black_point = (sum + 32) / 64;
      }
      points[i * blocks_wide + j] = static_cast<uint8_t>(black_point);
    }
  }
  return points;
}

}  // namespace internal

namespace {

// Replaces each black point whose 5 x 5 window fits with the window mean, in
// place: every window is read before its own entry is written, and no later
// window reads a written entry.
void Smooth(int blocks_wide, int blocks_high, std::vector<uint8_t>* points) {
  std::vector<int> column_sums(blocks_wide);
  for (int r = 0; r + kWindow <= blocks_high; ++r) {
    for (int c = 0; c < blocks_wide; ++c) {
      int sum = 0;
      for (int k = 0; k < kWindow; ++k) sum += (*points)[(r + k) * blocks_wide + c];
      column_sums[c] = sum;
    }
    int window = 0;
    for (int c = 0; c < kWindow; ++c) window += column_sums[c];
    for (int c = 0; c + kWindow <= blocks_wide; ++c) {
      if (c > 0) window += column_sums[c + kWindow - 1] - column_sums[c - 1];
      (*points)[r * blocks_wide + c] = static_cast<uint8_t>(window / (kWindow * kWindow));
    }
  }
}

}  // namespace

namespace internal {

void ThresholdBlock(const uint8_t* src, int src_stride, uint8_t threshold, int width,
                    int height, uint8_t* dst, int dst_stride) {
  for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride) {
    for (int j = 0; j < width && j < 8; ++j) {
      if (src[j] < threshold) *dst |= static_cast<uint8_t>(0x80 >> j);
    }
  }
}

void ThresholdBlock8(const uint8_t* src, int src_stride, uint8_t threshold, int height,
                     uint8_t* dst, int dst_stride) {
  for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride) {
    uint8_t byte = 0;
    for (int j = 0; j < 8; ++j) byte |= static_cast<uint8_t>((src[j] < threshold) << (7 - j));
    *dst = byte;
  }
}

// Each pixel's byte compared unsigned with its block's threshold as
// "not below it" (max(x, t) == x), the mask of dark pixels the complement.
// The bytes of each block are reversed first, so that the mask's bits come
// out in the image's order: a block's first pixel in its byte's top bit.
__attribute__((target("avx2"))) void ThresholdFourBlocks(const uint8_t* src, int src_stride,
                                                         uint32_t thresholds, int height,
                                                         uint8_t* dst, int dst_stride) {
  // Within each 128-bit lane, bytes 0-7 take threshold 2 x lane and bytes
  // 8-15 threshold 2 x lane + 1.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i limits =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>(thresholds)), spread);
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                           7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride) {
    const __m256i pixels =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), reverse);
    const __m256i light = _mm256_cmpeq_epi8(_mm256_max_epu8(pixels, limits), pixels);
    const uint32_t dark = ~static_cast<uint32_t>(_mm256_movemask_epi8(light));
    std::memcpy(dst, &dark, sizeof(dark));
  }
}

}  // namespace internal

namespace {

// Eight blocks side by side, 64 pixels of a row at a time: each pixel
// compared with its block's threshold (bytes i of `thresholds` for
// pixels 8i to 8i + 7) in one unsigned comparison, the mask's bytes turned
// to the image's bit order (first pixel in the most significant bit) and
// stored as the eight blocks' bytes of the row. ThresholdBlock8 spends a
// comparison, a shift and an or on every pixel.
__attribute__((target("avx512f,avx512bw,gfni"))) void ThresholdEightBlocks(
    const uint8_t* src, int src_stride, uint64_t thresholds, int height, uint8_t* dst,
    int dst_stride) {
  // Within each 128-bit lane, bytes 0-7 take threshold 2 x lane and bytes
  // 8-15 threshold 2 x lane + 1.
  const __m512i spread = _mm512_set_epi64(0x0707070707070707, 0x0606060606060606,
                                          0x0505050505050505, 0x0404040404040404,
                                          0x0303030303030303, 0x0202020202020202,
                                          0x0101010101010101, 0x0000000000000000);
  const __m512i limits = _mm512_shuffle_epi8(
      _mm512_set1_epi64(static_cast<int64_t>(thresholds)), spread);
  const __m128i reverse_bits = _mm_set1_epi64x(0x8040201008040201);
  for (int y = 0; y < height; ++y, src += src_stride, dst += dst_stride) {
    const __mmask64 dark = _mm512_cmplt_epu8_mask(_mm512_loadu_si512(src), limits);
    const __m128i bytes = _mm_gf2p8affine_epi64_epi8(
        _mm_cvtsi64_si128(static_cast<int64_t>(dark)), reverse_bits, 0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
  }
}

}  // namespace

bool LocalBlockBinarizer::Binarize(const Luminance& input, BwImage* image) {
  CHECK(image != nullptr);
  if (!IsLargeEnough(input)) return false;
  const int width = input.width;
  const int height = input.height;
  const int blocks_wide = width / kBlockSize;
  const int blocks_high = height / kBlockSize;
  std::vector<uint8_t> points = internal::ComputeBlackPoints(input, blocks_wide, blocks_high);
  Smooth(blocks_wide, blocks_high, &points);

  image->Reset(width, height);
  const int stride = image->stride();
  const int columns = (width + kBlockSize - 1) / kBlockSize;
  const int rows = (height + kBlockSize - 1) / kBlockSize;
  static const bool eight_blocks = __builtin_cpu_supports("avx512f") &&
                                   __builtin_cpu_supports("avx512bw") &&
                                   __builtin_cpu_supports("gfni");
  static const bool four_blocks = __builtin_cpu_supports("avx2");
  // The thresholds of `count` blocks of a row from `block_column` on, one a
  // byte, the first in the lowest: as the wide routes take them.
  const auto packed_thresholds = [&](int window_row, int block_column, int count) {
    uint64_t thresholds = 0;
    for (int i = 0; i < count; ++i) {
      const int window_column = std::clamp(block_column + i - 2, 0, blocks_wide - kWindow);
      thresholds |= uint64_t{points[window_row * blocks_wide + window_column]} << (8 * i);
    }
    return thresholds;
  };
  for (int block_row = 0; block_row < rows; ++block_row) {
    const int window_row = std::clamp(block_row - 2, 0, blocks_high - kWindow);
    const int top = block_row * kBlockSize;
    const int block_height = std::min(kBlockSize, height - top);
    int block_column = 0;
    if (eight_blocks) {
      for (; (block_column + 8) * kBlockSize <= width; block_column += 8) {
        ThresholdEightBlocks(Row(input, top) + block_column * kBlockSize, input.row_stride,
                             packed_thresholds(window_row, block_column, 8), block_height,
                             image->data() + static_cast<size_t>(top) * stride + block_column,
                             stride);
      }
    }
    if (four_blocks) {
      for (; (block_column + 4) * kBlockSize <= width; block_column += 4) {
        internal::ThresholdFourBlocks(
            Row(input, top) + block_column * kBlockSize, input.row_stride,
            static_cast<uint32_t>(packed_thresholds(window_row, block_column, 4)), block_height,
            image->data() + static_cast<size_t>(top) * stride + block_column, stride);
      }
    }
    for (; block_column < columns; ++block_column) {
      const int window_column = std::clamp(block_column - 2, 0, blocks_wide - kWindow);
      const uint8_t threshold = points[window_row * blocks_wide + window_column];
      const int left = block_column * kBlockSize;
      const uint8_t* src = Row(input, top) + left;
      uint8_t* dst = image->data() + static_cast<size_t>(top) * stride + block_column;
      if (left + kBlockSize <= width) {
        internal::ThresholdBlock8(src, input.row_stride, threshold, block_height, dst, stride);
      } else {
        internal::ThresholdBlock(src, input.row_stride, threshold, width - left, block_height,
                                 dst, stride);
      }
    }
  }
  return true;
}

BwImage LocalBlockBinarizer::Binarize(const Luminance& input) {
  CHECK(input.width >= kMinimumDimension && input.height >= kMinimumDimension);
  BwImage image;
  Binarize(input, &image);
  return image;
}

BwImage LocalBlockBinarizer::Binarize(const Context& context, const Luminance& input) const {
  ScopedLatencyLogger latency("LocalBlockBinarizer_Binarize", context);
  return Binarize(input);
}

}  // namespace pelindor
