#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <tuple>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/image/local_block_binarizer.h"
#include "pelindor/mobile/image/oned_binarizer.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;

struct Gray {
  int width;
  int height;
  std::vector<uint8_t> pixels;

  Gray(int width, int height, uint8_t fill)
      : width(width), height(height), pixels(static_cast<size_t>(width) * height, fill) {}
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  Luminance view() const { return Luminance(pixels.data(), width, height); }
};

int CountBlack(const BwImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.Get(x, y);
  }
  return count;
}

TEST(LocalBlockBinarizerTest, SizeLimits) {
  for (auto [width, height, accepted] :
       std::vector<std::tuple<int, int, bool>>{{40, 40, true}, {39, 40, false}, {40, 39, false}}) {
    const Gray gray(width, height, 100);
    BwImage image(3, 3);
    image.Set(1, 1);
    EXPECT_EQ(LocalBlockBinarizer::Binarize(gray.view(), &image), accepted);
    if (!accepted) {
      EXPECT_EQ(image.width(), 3);  // untouched
      EXPECT_TRUE(image.Get(1, 1));
    }
  }
  const Gray small(39, 40, 100);
  EXPECT_DEATH(LocalBlockBinarizer::Binarize(small.view()),
               "input.width >= kMinimumDimension && input.height >= kMinimumDimension");
}

// The black point of each 8 x 8 block, written out plainly, row-major.
std::vector<uint8_t> ReferenceBlackPoints(const uint8_t* pixels, int stride, int wide,
                                          int high) {
  std::vector<uint8_t> points(static_cast<size_t>(wide) * high);
  for (int i = 0; i < high; ++i) {
    for (int j = 0; j < wide; ++j) {
      int sum = 0;
      int minimum = 255;
      int maximum = 0;
      for (int y = i * 8; y < i * 8 + 8; ++y) {
        for (int x = j * 8; x < j * 8 + 8; ++x) {
          const int p = pixels[static_cast<size_t>(y) * stride + x];
          sum += p;
          minimum = std::min(minimum, p);
          maximum = std::max(maximum, p);
        }
      }
      int point = (sum + 32) / 64;
      if (maximum - minimum < 25) {
        point = std::max(minimum - 12, minimum / 2);
        if (i > 0 && j > 0) {
          const int average = (points[(i - 1) * wide + j] + 2 * points[i * wide + j - 1] +
                               points[(i - 1) * wide + j - 1]) /
                              4;
          if (average > minimum) point = average;
        }
      }
      points[i * wide + j] = static_cast<uint8_t>(point);
    }
  }
  return points;
}

// The black points, blocks read two at a time, equal the per-pixel rule on
// every block count (odd counts leave a single block at the row's end), on
// rows longer than the image and on flat, full-range and extreme blocks.
TEST(LocalBlockBinarizerTest, BlackPointsFollowThePerPixelRule) {
  std::mt19937 rng(11);
  for (const auto& [width, height, stride] : std::vector<std::tuple<int, int, int>>{
           {40, 40, 40}, {47, 41, 47}, {56, 48, 61}, {64, 64, 64}, {129, 72, 140}}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < stride; ++x) {
        // Flat regions (some all 0 or all 255) and noisy ones, by block.
        const int kind = ((x / 8) * 7 + (y / 8) * 3) % 5;
        const uint8_t value = kind == 0   ? 0
                              : kind == 1 ? 255
                              : kind == 2 ? static_cast<uint8_t>(90 + rng() % 20)
                                          : static_cast<uint8_t>(rng() % 256);
        pixels[static_cast<size_t>(y) * stride + x] = value;
      }
    }
    Luminance input(pixels.data(), width, height);
    input.row_stride = stride;
    const int wide = width / 8;
    const int high = height / 8;
    EXPECT_EQ(internal::ComputeBlackPoints(input, wide, high),
              ReferenceBlackPoints(pixels.data(), stride, wide, high))
        << width << "x" << height << " stride " << stride;
  }
}

TEST(LocalBlockBinarizerTest, UniformImageStaysWhite) {
  const Gray gray(64, 48, 100);
  const BwImage image = LocalBlockBinarizer::Binarize(gray.view());
  EXPECT_EQ(image.width(), 64);
  EXPECT_EQ(CountBlack(image), 0);
}

// Dark bars on light ground, with a ragged right edge (width 45) and a stride
// larger than the width: bars become black, ground white, and the partial
// last block column is thresholded too.
TEST(LocalBlockBinarizerTest, SeparatesBarsFromGround) {
  const int width = 45;
  const int height = 50;
  const int stride = 53;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 7);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * stride + x] = (x / 3) % 2 ? 40 : 210;
  }
  Luminance luminance(pixels.data(), width, height);
  luminance.row_stride = stride;
  const BwImage image = LocalBlockBinarizer::Binarize(luminance);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(image.Get(x, y), (x / 3) % 2 == 1) << x << "," << y;
    }
  }
}

// The local-block rule written out plainly: black points, smoothing from an
// untouched copy, thresholds from the clamped 5 x 5 neighbourhood.
std::vector<std::vector<bool>> ReferenceLocalBlock(const Gray& gray) {
  const int bw = gray.width / 8;
  const int bh = gray.height / 8;
  const std::vector<uint8_t> points = ReferenceBlackPoints(gray.pixels.data(), gray.width, bw, bh);
  std::vector<std::vector<int>> smoothed(bh, std::vector<int>(bw));
  for (int r = 0; r < bh; ++r) {
    for (int c = 0; c < bw; ++c) smoothed[r][c] = points[r * bw + c];
  }
  for (int r = 0; r + 5 <= bh; ++r) {
    for (int c = 0; c + 5 <= bw; ++c) {
      int sum = 0;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) sum += points[(r + y) * bw + c + x];
      }
      smoothed[r][c] = sum / 25;
    }
  }
  std::vector<std::vector<bool>> black(gray.height, std::vector<bool>(gray.width));
  for (int y = 0; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) {
      const int threshold =
          smoothed[std::clamp(y / 8 - 2, 0, bh - 5)][std::clamp(x / 8 - 2, 0, bw - 5)];
      black[y][x] = gray.pixels[y * gray.width + x] < threshold;
    }
  }
  return black;
}

TEST(LocalBlockBinarizerTest, MatchesPlainRuleOnRandomImages) {
  std::mt19937 rng(3);
  // Widths of blocks taken one at a time, eight at a time (64 pixels), and
  // both, with a part block at the right edge.
  for (auto [width, height] : std::vector<std::pair<int, int>>{
           {40, 40}, {67, 53}, {96, 41}, {128, 64}, {203, 77}}) {
    Gray gray(width, height, 0);
    // Smooth patches (flat blocks) beside noisy ones (busy blocks).
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool flat = ((x / 16) + (y / 16)) % 2 == 0;
        gray.at(x, y) = static_cast<uint8_t>(flat ? 90 + (x + y) % 7 + rng() % 3 : rng() % 256);
      }
    }
    const BwImage image = LocalBlockBinarizer::Binarize(gray.view());
    const std::vector<std::vector<bool>> expected = ReferenceLocalBlock(gray);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(image.Get(x, y), expected[y][x]) << width << "x" << height << " at " << x
                                                   << "," << y;
      }
    }
  }
}

TEST(LocalBlockBinarizerTest, VirtualInterfaceAndLatencyScope) {
  const LocalBlockBinarizer binarizer;
  EXPECT_EQ(binarizer.GetName(), "LocalBlockBinarizer");
  EXPECT_EQ(binarizer.GetMinDimension(), 40);
  EXPECT_TRUE(binarizer.SupportsVariableInputOutputResolutions());
  const Gray gray(40, 40, 100);
  const Context context;
  EXPECT_EQ(binarizer.Binarize(context, gray.view()).height(), 40);
}

TEST(ThresholdBlockTest, PacksPixelsBelowThreshold) {
  const uint8_t src[16] = {0, 200, 0, 200, 0, 200, 0, 200,  //
                           200, 200, 0, 0, 200, 200, 0, 0};
  uint8_t dst[2] = {0xFF, 0xFF};
  internal::ThresholdBlock8(src, 8, 100, 2, dst, 1);
  EXPECT_THAT(dst, ElementsAre(0xAA, 0x33));
  uint8_t partial[2] = {0, 0};
  internal::ThresholdBlock(src, 8, 100, 3, 2, partial, 1);
  EXPECT_THAT(partial, ElementsAre(0xA0, 0x20));
}

// Four blocks at once (the binarizer's AVX2 code) give each block's
// ThresholdBlock8 bytes: random pixels and thresholds, among them 0 (no
// pixel below) and 255, pixels equal to their threshold, and rows further
// apart than the blocks are wide.
TEST(ThresholdBlockTest, FourBlocksAtOnceMatchOneAtATime) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  constexpr int kStride = 40;
  constexpr int kHeight = 8;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> src(kStride * kHeight);
    for (uint8_t& pixel : src) pixel = static_cast<uint8_t>(byte(random));
    uint32_t thresholds = 0;
    for (int i = 0; i < 4; ++i) {
      const int t = trial == 0 ? 0 : trial == 1 ? 255 : byte(random);
      thresholds |= static_cast<uint32_t>(t) << (8 * i);
      if (trial > 1) src[i * 8 + trial % 8] = static_cast<uint8_t>(t);
    }
    std::vector<uint8_t> four(4 * kHeight, 0xA5);
    std::vector<uint8_t> one(4 * kHeight, 0x5A);
    internal::ThresholdFourBlocks(src.data(), kStride, thresholds, kHeight, four.data(), 4);
    for (int i = 0; i < 4; ++i) {
      internal::ThresholdBlock8(src.data() + 8 * i, kStride,
                                static_cast<uint8_t>(thresholds >> (8 * i)), kHeight,
                                one.data() + i, 4);
    }
    ASSERT_EQ(four, one) << "trial " << trial;
  }
}

// A row's histogram is counted 64 pixels at a time with byte counters
// added up every 255 blocks: every count must be the one-pixel count, for
// rows ending inside and at the end of a block, rows beyond a counter's
// range and rows of one level, whose bucket holds every pixel.
TEST(OnedBinarizerTest, RowHistogramCountsEveryPixelOnce) {
  struct Case {
    int width;
    int levels;  // random levels below this; 0: every pixel 255
  };
  const Case cases[] = {{1, 256},        {3, 256},          {63, 256},    {64, 256},
                        {65, 256},       {127, 256},        {320, 256},   {1000, 40},
                        {64 * 255, 256}, {64 * 255 + 1, 256}, {40000, 256}, {40000, 0},
                        {20000, 8}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " pixels, levels " << c.levels);
    std::vector<uint8_t> line(static_cast<size_t>(c.width), 255);
    if (c.levels > 0) {
      for (uint8_t& p : line) p = static_cast<uint8_t>(random() % c.levels);
    }
    std::array<int, internal::kRowBuckets> expected{};
    for (const uint8_t p : line) ++expected[p >> 3];
    EXPECT_EQ(internal::RowHistogram(line.data(), c.width), expected);
  }
}

TEST(OnedBinarizerTest, LineInOneBucket) {
  // All values in bucket 2: no second peak far enough away.
  std::vector<uint8_t> dark(20, 20);
  uint8_t bits[3] = {};
  EXPECT_FALSE(OnedBinarizer::BinarizeLine(dark.data(), 20, bits));
  EXPECT_THAT(bits, ElementsAre(0, 0, 0));
  // All values in bucket 20: threshold 104, the uniform line stays white.
  std::vector<uint8_t> light(20, 160);
  EXPECT_TRUE(OnedBinarizer::BinarizeLine(light.data(), 20, bits));
  EXPECT_THAT(bits, ElementsAre(0, 0, 0));
}

TEST(OnedBinarizerTest, EndPixelsStayWhite) {
  // Mostly black with a few light pixels to give two peaks.
  std::vector<uint8_t> line = {10, 10, 10, 10, 10, 10, 10, 10, 10, 200, 200, 10, 10, 10, 10, 10};
  uint8_t bits[2] = {};
  ASSERT_TRUE(OnedBinarizer::BinarizeLine(line.data(), 16, bits));
  EXPECT_EQ(bits[0] & 0x80, 0);  // first pixel
  EXPECT_EQ(bits[1] & 0x01, 0);  // last pixel
  EXPECT_EQ(bits[0] & 0x40, 0x40);
}

// A blurred symbol's narrow space between two wide bars never reaches the
// light level, nor its narrow bar between two wide spaces the dark one: the
// valley near the light peak closes the space, and only a threshold halfway
// between the two levels keeps every element's width.
TEST(OnedBinarizerTest, MidwayThresholdKeepsABlurredSymbolsNarrowElements) {
  // Light and dark in turn, in pixels: wide elements of 8 and 12, narrow
  // ones of 4, blurred over 7 pixels.
  const int widths[] = {24, 8, 4, 8, 12, 4, 12, 8, 24};
  std::vector<int> crisp;
  for (size_t i = 0; i < std::size(widths); ++i) {
    crisp.insert(crisp.end(), widths[i], i % 2 == 0 ? 220 : 20);
  }
  const int width = static_cast<int>(crisp.size());
  constexpr int kRadius = 3;
  std::vector<uint8_t> line(crisp.size());
  for (int x = 0; x < width; ++x) {
    int sum = 0;
    for (int dx = -kRadius; dx <= kRadius; ++dx) sum += crisp[std::clamp(x + dx, 0, width - 1)];
    line[x] = static_cast<uint8_t>((sum + kRadius) / (2 * kRadius + 1));
  }
  const auto run_lengths = [&](RowThreshold threshold) {
    std::vector<uint8_t> bits(static_cast<size_t>(width + 7) / 8, 0);
    EXPECT_TRUE(OnedBinarizer::BinarizeLine(line.data(), width, bits.data(), threshold));
    std::vector<int> lengths = {0};
    bool dark = false;
    for (int x = 0; x < width; ++x) {
      const bool is_dark = (bits[x >> 3] & (0x80 >> (x & 7))) != 0;
      if (is_dark != dark) lengths.push_back(0);
      dark = is_dark;
      ++lengths.back();
    }
    return lengths;
  };
  EXPECT_THAT(run_lengths(RowThreshold::kMidway), ElementsAre(24, 8, 4, 8, 12, 4, 12, 8, 24));
  EXPECT_THAT(run_lengths(RowThreshold::kValley), ElementsAre(23, 22, 10, 6, 10, 10, 23));
}

// A low-contrast symbol (bars at 124 on a label at 160) in a row that runs
// on over dark ground on one side and bright ground on the other: the whole
// row's threshold lies between the grounds' levels, above the label's
// light, and only the edges that the sharpening lifts stay light; by the
// levels of the symbol's own pixels, each bar and space keeps its width.
TEST(OnedBinarizerTest, LevelsOfPartOfTheRowSetItsThreshold) {
  const int widths[] = {9, 3, 6, 3, 3, 6, 9, 3, 3, 3, 6, 9};
  std::vector<uint8_t> line(200, 100);
  const int x = 200;
  for (size_t i = 0; i < std::size(widths); ++i) {
    line.insert(line.end(), widths[i], i % 2 == 0 ? 160 : 124);
  }
  const int symbol_end = static_cast<int>(line.size());
  line.insert(line.end(), 300, 205);
  const int width = static_cast<int>(line.size());
  const auto runs_over_symbol = [&](RowLevelsSpan levels) {
    std::vector<uint8_t> bits(static_cast<size_t>(width + 7) / 8, 0);
    EXPECT_TRUE(OnedBinarizer::BinarizeLine(line.data(), width, bits.data(),
                                            RowThreshold::kValley, levels));
    std::vector<int> lengths = {0};
    bool dark = (bits[x >> 3] & (0x80 >> (x & 7))) != 0;
    for (int i = x; i < symbol_end; ++i) {
      const bool is_dark = (bits[i >> 3] & (0x80 >> (i & 7))) != 0;
      if (is_dark != dark) lengths.push_back(0);
      dark = is_dark;
      ++lengths.back();
    }
    return lengths;
  };
  EXPECT_THAT(runs_over_symbol({}), Not(ElementsAreArray(widths)));
  EXPECT_THAT(runs_over_symbol({x + 9, symbol_end - 9}), ElementsAreArray(widths));
}

// Rows are sharpened many pixels at a time; every bit must be the pixel
// formula's at the row's one threshold (a multiple of 8), at both ends and
// for every width, and the padding bits past the row stay clear.
TEST(OnedBinarizerTest, WideRowsMatchThePixelFormula) {
  uint32_t state = 3;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int row = 0; row < 360; ++row) {
    const int width = 3 + row / 3;
    std::vector<uint8_t> line(width);
    for (uint8_t& p : line) {
      // Two levels and grays between them, so that sharpened values fall
      // on both sides of the threshold and near it.
      const uint32_t kind = next() % 10;
      p = static_cast<uint8_t>(kind < 3   ? 20 + next() % 16
                               : kind < 6 ? 200 + next() % 16
                                          : next() % 256);
    }
    const size_t bytes = static_cast<size_t>(width + 7) / 8;
    std::vector<uint8_t> bits(bytes, 0);
    if (!OnedBinarizer::BinarizeLine(line.data(), width, bits.data())) continue;
    bool explained = false;
    for (int threshold = 0; threshold < 256 && !explained; threshold += 8) {
      std::vector<uint8_t> expected(bytes, 0);
      for (int x = 1; x < width - 1; ++x) {
        if (((4 * line[x] - line[x - 1] - line[x + 1]) >> 1) < threshold) {
          expected[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
      }
      explained = expected == bits;
    }
    EXPECT_TRUE(explained) << "width " << width << ": no threshold gives these bits";
  }
}

TEST(OnedBinarizerTest, WidthLimits) {
  Gray narrow(2, 4, 0);
  BwImage image;
  EXPECT_FALSE(OnedBinarizer::Binarize(narrow.view(), &image));
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.height(), 4);
  EXPECT_DEATH(OnedBinarizer::Binarize(narrow.view()), "input.width >= kMinimumWidth");

  // Width 3: only the middle pixel of a row can turn black.
  Gray three(3, 40, 0);
  for (int y = 0; y < 40; ++y) {
    three.at(0, y) = 250;
    three.at(1, y) = 0;
    three.at(2, y) = 250;
  }
  // Rows need two peaks: a light pixel each side gives them.
  const BwImage binarized = OnedBinarizer::Binarize(three.view());
  for (int y = 0; y < 40; ++y) {
    EXPECT_FALSE(binarized.Get(0, y));
    EXPECT_TRUE(binarized.Get(1, y));
    EXPECT_FALSE(binarized.Get(2, y));
  }
}

TEST(OnedBinarizerTest, BarsAcrossUnevenLight) {
  // A bar pattern under a mild left-to-right light gradient.
  Gray gray(120, 3, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 120; ++x) {
      const int light = 190 + x / 4;
      gray.at(x, y) = static_cast<uint8_t>((x / 4) % 2 ? light / 5 : light);
    }
  }
  const OnedBinarizer binarizer;
  const Context context;
  const BwImage image = binarizer.Binarize(context, gray.view());
  for (int x = 1; x < 119; ++x) EXPECT_EQ(image.Get(x, 1), (x / 4) % 2 == 1) << x;
}

}  // namespace
}  // namespace pelindor
