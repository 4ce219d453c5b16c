/*
 * Draws synthetic finder patterns into small images and checks what the scans and the corner
 * functions report. FinderPixel decides the colour of a single pixel and DrawFinder applies it to
 * a whole image. The scans read run-length rows, so BuildRleImage has to follow the last drawn
 * pixel and precede detection. Expected centres come from the geometry: 3.5 modules in from the
 * pattern's left and top.
 */
#include "pelindor/mobile/qrcode/detector/finder_pattern_detector.h"

#include <optional>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace qrcode {
namespace {

// Whether pixel (x, y) of a finder pattern (7 x 7 modules: ring, gap, 3 x 3
// centre) drawn with its top-left corner at (left, top) is dark; nullopt
// outside the pattern.
std::optional<bool> FinderPixel(int x, int y, int left, int top, int module,
                                bool with_centre = true) {
  if (x < left || y < top || x >= left + 7 * module || y >= top + 7 * module) {
    return std::nullopt;
  }
  // With left = 20 and module = 4, x from 28 to 39 gives 2 to 4, the centre columns. The range
  // check above must come first, as division would round small negative offsets to module 0.
  const int mx = (x - left) / module;
  const int my = (y - top) / module;
  const bool ring = mx == 0 || mx == 6 || my == 0 || my == 6;
  const bool centre = mx >= 2 && mx <= 4 && my >= 2 && my <= 4;
  return ring || (centre && with_centre);
}

// Sets dark pixels and clears none, so several patterns can share an image. The loops run over the
// image, so a pattern placed partly outside is simply cut off.
void DrawFinder(BwImage& image, int left, int top, int module,
                bool with_centre = true) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (FinderPixel(x, y, left, top, module, with_centre).value_or(false)) {
        image.Set(x, y);
      }
    }
  }
}

TEST(FinderPatternDetectorTest, FindsBothPolarities) {
  // A dark pattern on the light left half, a light one on the dark right.
  BwImage image(200, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      // value_or(false) leaves the left background light; negating it on the right makes the
      // background dark and the pattern light.
      const bool dark =
          x < 100 ? FinderPixel(x, y, 20, 20, 4).value_or(false)
                  : !FinderPixel(x, y, 130, 30, 4).value_or(false);
      if (dark) image.Set(x, y);
    }
  }
  image.BuildRleImage();
  std::vector<FinderPattern> normal;
  std::vector<FinderPattern> inverted;
  FinderPatternDetector::Detect(image, &normal, &inverted);
  ASSERT_EQ(normal.size(), 1u);
  // 20 + 3.5 * 4 = 34; the light pattern's centre is likewise at 130 + 14 and 30 + 14.
  EXPECT_NEAR(normal[0].x, 34, 1);
  EXPECT_NEAR(normal[0].y, 34, 1);
  EXPECT_NEAR(normal[0].module_size, 4, 0.5);
  // The centre square covers twelve rows, whose sightings merge into this one entry.
  EXPECT_GT(normal[0].count, 1);
  ASSERT_EQ(inverted.size(), 1u);
  EXPECT_NEAR(inverted[0].x, 144, 1);
  EXPECT_NEAR(inverted[0].y, 44, 1);
}

TEST(FinderPatternDetectorTest, EdgesOfTheImage) {
  // The outer ring on row 0 is fine.
  BwImage top(60, 40);
  DrawFinder(top, 10, 0, 3);
  top.BuildRleImage();
  std::vector<FinderPattern> normal, inverted;
  FinderPatternDetector::Detect(top, &normal, &inverted);
  EXPECT_EQ(normal.size(), 1u);

  // The inner ring cut by the top edge is not.
  BwImage cut(60, 40);
  // Moved up by one module, the pattern loses its top ring and its gap fills rows 0 to 2, so the
  // upward walk leaves the image before it meets dark again.
  DrawFinder(cut, 10, -3, 3);
  cut.BuildRleImage();
  // Detect appends, so the first image's pattern has to be removed.
  normal.clear();
  FinderPatternDetector::Detect(cut, &normal, &inverted);
  EXPECT_TRUE(normal.empty());
}

TEST(FinderPatternDetectorTest, MergingAndPruning) {
  std::vector<FinderPattern> list;
  // The fields are x, y, module_size, count and from_151_detector.
  FinderPatternDetector::AddCandidate({10, 10, 3, 1, false}, &list);
  FinderPatternDetector::AddCandidate({11, 12, 3.5f, 1, false}, &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].count, 2);
  EXPECT_FLOAT_EQ(list[0].x, 10.5f);
  EXPECT_FLOAT_EQ(list[0].y, 11);
  EXPECT_FLOAT_EQ(list[0].module_size, 3);
  // This lies 9.5 pixels from the merged centre, beyond its module size of 3, and so becomes an
  // entry of its own.
  FinderPatternDetector::AddCandidate({20, 10, 3, 1, false}, &list);
  EXPECT_EQ(list.size(), 2u);

  // Nine patterns stay; ten are pruned to at most nine.
  for (int count : {9, 10, 14}) {
    // Five cells of 60 pixels to a row, with the rows rounded up: 14 patterns need 3.
    BwImage image(60 * 5, 60 * ((count + 4) / 5));
    for (int i = 0; i < count; ++i) {
      // The first pattern is twice the size of the others. Nine entries are too few for pruning,
      // so it survives there; from ten on it must be the one dropped as an outlier.
      DrawFinder(image, 60 * (i % 5) + 10, 60 * (i / 5) + 10, i == 0 ? 6 : 3);
    }
    image.BuildRleImage();
    std::vector<FinderPattern> normal, inverted;
    FinderPatternDetector::Detect(image, &normal, &inverted);
    EXPECT_EQ(normal.size(), static_cast<size_t>(std::min(count, 9))) << count;
    if (count >= 10) {
      for (const FinderPattern& p : normal) EXPECT_LT(p.module_size, 4.5f);
    }
  }
}

TEST(FinderPatternDetectorTest, OneFiveOneDetector) {
  BwImage image(120, 80);
  DrawFinder(image, 30, 20, 4, /*with_centre=*/false);
  image.BuildRleImage();
  std::vector<FinderPattern> normal, inverted;
  // A row through the bare ring reads 30, 4, 20, 4, 62 with its background, far from 1:1:3:1:1.
  FinderPatternDetector::Detect(image, &normal, &inverted);
  EXPECT_TRUE(normal.empty());

  std::vector<FinderPattern> results;
  FinderPattern151Detector::Detect(image, 0, 120, 0, 80, &results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].from_151_detector);
  EXPECT_NEAR(results[0].x, 44, 1.5);
  EXPECT_NEAR(results[0].y, 34, 1.5);

  // Existing patterns of a very different size filter the local ones out
  // when several were seen.
  BwImage two(240, 80);
  DrawFinder(two, 30, 20, 4, false);
  DrawFinder(two, 150, 20, 4, false);
  two.BuildRleImage();
  // A mean of 20 admits sizes less than 4 away; the rings measure 4, which is 16 away.
  std::vector<FinderPattern> big = {{0, 0, 20, 1, false}};
  FinderPattern151Detector::Detect(two, 0, 240, 0, 80, &big);
  EXPECT_EQ(big.size(), 1u);
  std::vector<FinderPattern> similar = {{0, 0, 4, 1, false}};
  FinderPattern151Detector::Detect(two, 0, 240, 0, 80, &similar);
  // Both rings fit a mean of 4, yet a single one joins the entry already there.
  EXPECT_EQ(similar.size(), 2u);
}

// The side from b to c is about 141 long against 100 for the other two, which makes a the top-left
// corner. Over the three orders each pattern takes each argument place once.
TEST(FinderPatternDetectorTest, OrderingAndParallelogram) {
  const FinderPattern a{10, 10, 1, 1, false};
  const FinderPattern b{110, 10, 1, 1, false};
  const FinderPattern c{10, 110, 1, 1, false};
  for (const auto& order : {std::vector<FinderPattern>{a, b, c},
                            std::vector<FinderPattern>{c, a, b},
                            std::vector<FinderPattern>{b, c, a}}) {
    FinderPatterns patterns =
        OrderFinderPatterns(order[0], order[1], order[2], true);
    EXPECT_EQ(patterns.top_left.x, 10);
    EXPECT_EQ(patterns.top_left.y, 10);
    EXPECT_EQ(patterns.top_right.x, 110);
    EXPECT_EQ(patterns.bottom_left.y, 110);
    ReplaceFourthCornerParallelogramApproximation(patterns);
    EXPECT_EQ(patterns.fourth_corner.x, 110);
    EXPECT_EQ(patterns.fourth_corner.y, 110);
  }
}

TEST(FinderPatternDetectorTest, FourthCornerExtrapolation) {
  BwImage image(100, 100);
  DrawFinder(image, 10, 10, 3);
  DrawFinder(image, 70, 10, 3);
  DrawFinder(image, 10, 70, 3);
  image.BuildRleImage();
  FinderPatterns patterns;
  // The centres are 10 + 3.5 * 3 = 20.5 and 70 + 10.5 = 80.5. The patterns are upright, so the
  // top-right edge is vertical and the bottom-left one horizontal, and they cross at (80.5, 80.5).
  patterns.top_left = {20.5f, 20.5f, 3, 1, false};
  patterns.top_right = {80.5f, 20.5f, 3, 1, false};
  patterns.bottom_left = {20.5f, 80.5f, 3, 1, false};
  ASSERT_TRUE(ReplaceFourthCornerFinderPatternExtrapolation(image, patterns));
  EXPECT_NEAR(patterns.fourth_corner.x, 80.5f, 2);
  EXPECT_NEAR(patterns.fourth_corner.y, 80.5f, 2);

  // Without the patterns' edges nothing is found and nothing changes.
  BwImage blank(100, 100);
  blank.BuildRleImage();
  // The copy keeps valid centres and module sizes, so the failure is due to the blank pixels
  // alone, and the zeroed corner would show a write.
  FinderPatterns unchanged = patterns;
  unchanged.fourth_corner = {};
  EXPECT_FALSE(ReplaceFourthCornerFinderPatternExtrapolation(blank, unchanged));
  EXPECT_EQ(unchanged.fourth_corner.x, 0);
}

}  // namespace
}  // namespace qrcode
}  // namespace pelindor
