#include "pelindor/deep_learning/mobile/bar_bands.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pelindor::deep_learning {
namespace {

// Side of the square blocks whose edges are summed; a multiple of the
// local-block binarizer's, so that a band's blocks are the image's.
constexpr int kBlock = 16;
// A block looks like bars read along one axis when the absolute steps
// between neighbours along it exceed those across it by this factor and by
// this many grey levels a pixel pair. Isotropic texture and noise sit near
// a factor of one (within a few hundredths over a block's 256 pairs); bars
// turned by up to about 35 degrees from the reading axis pass, and the
// other axis takes those turned further.
constexpr int64_t kAcrossFactorNum = 9;
constexpr int64_t kAcrossFactorDen = 8;
constexpr int64_t kMinExcessPerPair = 1;
// A line of blocks crosses bars when, among this many neighbouring blocks,
// at least this many look like bars: 64 pixels, shorter than the shortest
// symbol the whole-image reads resolve, while a stray block of texture does
// not count and one noisy or glared block of a symbol does not break it.
constexpr int kWindowBlocks = 4;
constexpr int kMinBarBlocks = 3;
// Blocks added on each side of a band.
constexpr int kMarginBlocks = 2;

// Sums of absolute steps between horizontal neighbours (`along_x`) and
// vertical ones (`along_y`) per block, `blocks_x` blocks a row.
struct BlockSteps {
  int blocks_x = 0;
  int blocks_y = 0;
  std::vector<uint32_t> along_x;
  std::vector<uint32_t> along_y;
};

BlockSteps SumBlockSteps(const Luminance& luminance) {
  const int width = luminance.width;
  const int height = luminance.height;
  BlockSteps steps;
  steps.blocks_x = (width + kBlock - 1) / kBlock;
  steps.blocks_y = (height + kBlock - 1) / kBlock;
  const size_t blocks = static_cast<size_t>(steps.blocks_x) * steps.blocks_y;
  steps.along_x.assign(blocks, 0);
  steps.along_y.assign(blocks, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = luminance.data + static_cast<ptrdiff_t>(y) * luminance.row_stride;
    const uint8_t* next = y + 1 < height ? row + luminance.row_stride : nullptr;
    uint32_t* along_x = steps.along_x.data() + static_cast<size_t>(y / kBlock) * steps.blocks_x;
    uint32_t* along_y = steps.along_y.data() + static_cast<size_t>(y / kBlock) * steps.blocks_x;
    // A block's sixteen pixels at a time: the sums of absolute differences
    // give the steps of each half in one lane.
    int x = 0;
    for (; x + kBlock + 1 <= width; x += kBlock) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
      const __m128i sx = _mm_sad_epu8(here, right);
      along_x[x / kBlock] += static_cast<uint32_t>(_mm_cvtsi128_si32(sx) + _mm_extract_epi16(sx, 4));
      if (next != nullptr) {
        const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + x));
        const __m128i sy = _mm_sad_epu8(here, below);
        along_y[x / kBlock] +=
            static_cast<uint32_t>(_mm_cvtsi128_si32(sy) + _mm_extract_epi16(sy, 4));
      }
    }
    for (; x < width; ++x) {
      if (x + 1 < width) along_x[x / kBlock] += static_cast<uint32_t>(std::abs(row[x + 1] - row[x]));
      if (next != nullptr) along_y[x / kBlock] += static_cast<uint32_t>(std::abs(next[x] - row[x]));
    }
  }
  return steps;
}

// Whether a block's steps along the reading axis stand out from those
// across it.
bool BarLike(uint32_t along, uint32_t across) {
  constexpr int64_t kPairs = kBlock * kBlock;
  return kAcrossFactorDen * int64_t{along} >= kAcrossFactorNum * int64_t{across} &&
         int64_t{along} - int64_t{across} >= kMinExcessPerPair * kPairs;
}

// For each line of blocks across the reading axis (rows of blocks for
// `rows`), its bar-like blocks that lie in a window of kWindowBlocks holding
// at least kMinBarBlocks of them: where the line crosses bars. A line with
// none crosses no bars.
std::vector<std::vector<bool>> BarWindows(const BlockSteps& steps, bool rows) {
  const int lines = rows ? steps.blocks_y : steps.blocks_x;
  const int length = rows ? steps.blocks_x : steps.blocks_y;
  std::vector<std::vector<bool>> marked(static_cast<size_t>(lines));
  std::vector<bool> bar(static_cast<size_t>(length));
  for (int line = 0; line < lines; ++line) {
    int in_window = 0;
    for (int i = 0; i < length; ++i) {
      const size_t block = rows ? static_cast<size_t>(line) * steps.blocks_x + i
                                : static_cast<size_t>(i) * steps.blocks_x + line;
      bar[i] = rows ? BarLike(steps.along_x[block], steps.along_y[block])
                    : BarLike(steps.along_y[block], steps.along_x[block]);
      in_window += bar[i] ? 1 : 0;
      if (i >= kWindowBlocks) in_window -= bar[i - kWindowBlocks] ? 1 : 0;
      if (in_window < kMinBarBlocks) continue;
      if (marked[line].empty()) marked[line].assign(static_cast<size_t>(length), false);
      for (int k = std::max(0, i - kWindowBlocks + 1); k <= i; ++k) {
        if (bar[k]) marked[line][k] = true;
      }
    }
  }
  return marked;
}

// The stretches of pixels, within [0, extent), of the marked blocks of
// `marked`, joined over gaps shorter than a window.
std::vector<PixelSpan> Stretches(const std::vector<bool>& marked, int extent) {
  std::vector<PixelSpan> stretches;
  const int length = static_cast<int>(marked.size());
  for (int i = 0; i < length; ++i) {
    if (!marked[i]) continue;
    int last = i;
    while (last + 1 < length && marked[last + 1]) ++last;
    const PixelSpan span{i * kBlock, std::min(extent, (last + 1) * kBlock)};
    if (!stretches.empty() && span.begin - stretches.back().end < kWindowBlocks * kBlock) {
      stretches.back().end = span.end;
    } else {
      stretches.push_back(span);
    }
    i = last;
  }
  return stretches;
}

// Marks `from`'s blocks in `into` too.
void Join(const std::vector<bool>& from, std::vector<bool>* into) {
  if (from.empty()) return;
  if (into->empty()) into->assign(from.size(), false);
  for (size_t i = 0; i < from.size(); ++i) {
    if (from[i]) (*into)[i] = true;
  }
}

// The pixels around the lines of blocks [first, last], widened by
// kMarginBlocks on each side and to at least `min_size` where [0, extent)
// allows.
PixelSpan AroundLines(int first, int last, int extent, int min_size) {
  PixelSpan span{std::max(0, (first - kMarginBlocks) * kBlock),
                 std::min(extent, (last + 1 + kMarginBlocks) * kBlock)};
  if (span.end - span.begin < min_size) {
    span.begin = std::max(0, span.begin - (min_size - (span.end - span.begin) + 1) / 2);
    span.end = std::min(extent, span.begin + min_size);
    span.begin = std::max(0, span.end - min_size);
  }
  return span;
}

// The stretches of a band whose lines of blocks are `lines` (each marked),
// within [0, length) along it and within `band` across it.
std::vector<BarStretch> BandStretches(const std::vector<std::vector<bool>>& marked,
                                      const std::vector<int>& lines, const PixelBand& band,
                                      int extent, int length, int min_size) {
  std::vector<bool> blocks;
  for (const int line : lines) Join(marked[line], &blocks);
  std::vector<BarStretch> stretches;
  for (const PixelSpan& along : Stretches(blocks, length)) {
    int first = -1;
    int last = -1;
    for (const int line : lines) {
      const int end_block = (along.end + kBlock - 1) / kBlock;
      for (int k = along.begin / kBlock; k < end_block; ++k) {
        if (!marked[line][k]) continue;
        if (first < 0) first = line;
        last = line;
        break;
      }
    }
    PixelSpan across = AroundLines(first, last, extent, min_size);
    across.begin = std::max(across.begin, band.begin);
    across.end = std::min(across.end, band.end);
    stretches.push_back({along, across});
  }
  return stretches;
}

// The bands of pixels around the lines of blocks that cross bars, within
// [0, extent), with their stretches within [0, length).
std::vector<PixelBand> Bands(const std::vector<std::vector<bool>>& marked, int extent,
                             int length, int min_size) {
  std::vector<PixelBand> bands;
  // Each band's lines of blocks that cross bars.
  std::vector<std::vector<int>> band_lines;
  const int lines = static_cast<int>(marked.size());
  for (int line = 0; line < lines; ++line) {
    if (marked[line].empty()) continue;
    std::vector<int> crossing = {line};
    int last = line;
    while (last + 1 < lines && !marked[last + 1].empty()) crossing.push_back(++last);
    const PixelSpan span = AroundLines(line, last, extent, min_size);
    if (!bands.empty() && span.begin <= bands.back().end) {
      bands.back().end = std::max(bands.back().end, span.end);
      band_lines.back().insert(band_lines.back().end(), crossing.begin(), crossing.end());
    } else {
      bands.push_back({span.begin, span.end, {}});
      band_lines.push_back(std::move(crossing));
    }
    line = last;
  }
  for (size_t i = 0; i < bands.size(); ++i) {
    bands[i].stretches = BandStretches(marked, band_lines[i], bands[i], extent, length, min_size);
  }
  return bands;
}

}  // namespace

BarBands FindBarBands(const Luminance& luminance, int min_size) {
  BarBands bands;
  if (luminance.data == nullptr || luminance.width < 2 || luminance.height < 2) return bands;
  const BlockSteps steps = SumBlockSteps(luminance);
  bands.rows = Bands(BarWindows(steps, /*rows=*/true), luminance.height, luminance.width,
                     min_size);
  bands.columns = Bands(BarWindows(steps, /*rows=*/false), luminance.width, luminance.height,
                        min_size);
  return bands;
}

}  // namespace pelindor::deep_learning
