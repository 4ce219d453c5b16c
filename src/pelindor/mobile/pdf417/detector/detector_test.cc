#include "pelindor/mobile/pdf417/detector/detector.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor::pdf417 {
namespace {

using detector_internal::AddPatternStroke;
using detector_internal::FilterAndClearPatterns;
using detector_internal::Intersection;
using detector_internal::JoinBrokenStrokes;

// The start pattern and the first bar of the codeword after it.
constexpr int kStart[9] = {8, 1, 1, 1, 1, 1, 1, 3, 1};
constexpr int kStop[9] = {7, 1, 1, 3, 1, 1, 1, 2, 1};

// Draws the runs (bar first) at x in rows [top, bottom) of `image`.
void DrawRuns(BwImage* image, int x, int top, int bottom, const int* runs,
              int count, int module) {
  for (int y = top; y < bottom; ++y) {
    int position = x;
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < runs[k] * module; ++i, ++position) {
        if (k % 2 == 0) image->Set(position, y);
      }
    }
  }
}

TEST(Pdf417DetectorTest, ChainsPatternHitsIntoStrokes) {
  std::vector<StartStopPattern> patterns;
  for (int row = 10; row < 50; row += 10) {
    AddPatternStroke(row, 20, 40, &patterns);
  }
  ASSERT_EQ(patterns.size(), 1u);
  EXPECT_EQ(patterns[0].count, 4);
  // Four rows are dropped by the filter, five kept.
  std::vector<StartStopPattern> copy = patterns;
  EXPECT_TRUE(FilterAndClearPatterns(&copy).empty());
  EXPECT_TRUE(copy.empty());
  AddPatternStroke(50, 21, 50, &patterns);  // 40 -> 50 continues
  ASSERT_EQ(patterns.size(), 1u);
  copy = patterns;
  const auto kept = FilterAndClearPatterns(&copy);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].first_row, 10);
  EXPECT_EQ(kept[0].last_row, 50);
  EXPECT_EQ(kept[0].last_x, 21);
  EXPECT_EQ(kept[0].last_length, 50);
  EXPECT_EQ(kept[0].count, 5);

  // A width change beyond a quarter, a gap of 26 rows, or a drift beyond
  // the gap plus 2 starts a new stroke; the same row never extends one.
  std::vector<StartStopPattern> other;
  AddPatternStroke(0, 0, 40, &other);
  AddPatternStroke(1, 0, 51, &other);
  AddPatternStroke(0, 100, 40, &other);
  AddPatternStroke(26, 100, 40, &other);
  AddPatternStroke(0, 200, 40, &other);
  AddPatternStroke(2, 205, 40, &other);
  AddPatternStroke(2, 204, 40, &other);
  EXPECT_EQ(other.size(), 6u);
  EXPECT_EQ(other[4].count, 2);  // 200 -> 204 over two rows
}

TEST(Pdf417DetectorTest, FilterDropsStrokesMuchWiderThanTall) {
  std::vector<StartStopPattern> patterns = {
      {0, 0, 40, 0, 10, 40, 6},    // 40 wide, 10 tall
      {0, 0, 40, 0, 13, 40, 6},    // 40 / 13 = 3
      {0, 0, 60, 20, 10, 60, 6},   // 80 / 10 = 8
  };
  const auto kept = FilterAndClearPatterns(&patterns);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].last_row, 13);
}

TEST(Pdf417DetectorTest, JoinsEachBrokenStrokeToItsNearestContinuation) {
  // One pattern's stroke broken into long pieces of 40 rows and short ones
  // of 6 between them, by gaps of 4 rows, drifting a pixel a row, and a
  // stroke beside it on another line. A long piece continues on the long
  // one after the next as well as on the short one between them.
  const int tops[] = {0, 44, 54, 98, 108};
  const int bottoms[] = {40, 50, 94, 104, 148};
  std::vector<StartStopPattern> strokes;
  for (int piece = 0; piece < 5; ++piece) {
    strokes.push_back(
        {100 + tops[piece], tops[piece], 40, 100 + bottoms[piece], bottoms[piece], 40, 5});
  }
  strokes.push_back({400, 30, 40, 400, 70, 40, 5});
  JoinBrokenStrokes(&strokes);
  // Each piece joined to the next one only: four strokes more, not the
  // six of every piece with each of its continuations.
  ASSERT_EQ(strokes.size(), 10u);
  for (int piece = 0; piece < 4; ++piece) {
    const StartStopPattern& joined = strokes[6 + piece];
    EXPECT_EQ(joined.first_row, tops[piece]);
    EXPECT_EQ(joined.last_row, bottoms[piece + 1]);
    EXPECT_EQ(joined.last_x, 100 + bottoms[piece + 1]);
    EXPECT_EQ(joined.count, 10);
  }
  // A gap longer than either part, another width or another line: no join.
  std::vector<StartStopPattern> apart = {{0, 0, 40, 0, 10, 40, 5},
                                         {0, 21, 40, 0, 40, 40, 5},
                                         {0, 12, 60, 0, 30, 60, 5},
                                         {30, 12, 40, 30, 30, 40, 5}};
  JoinBrokenStrokes(&apart);
  EXPECT_EQ(apart.size(), 4u);
}

TEST(Pdf417DetectorTest, IntersectionOfLines) {
  const Point p = Intersection(0, 0, 10, 10, 0, 10, 10, 0);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 5);
  const Point q = Intersection(0, 0, 3, 1, 1, 0, 1, 9);  // x = 1: y = 1/3
  EXPECT_EQ(q.x, 1);
  EXPECT_EQ(q.y, 0);
  const Point parallel = Intersection(0, 0, 1, 1, 0, 1, 1, 2);
  EXPECT_EQ(parallel.x, 0);
  EXPECT_EQ(parallel.y, 0);
}

// A start pattern at x = 20 and a stop pattern at x = 300, each on `rows`
// rows, the stop pattern `stop_drop` rows lower.
BwImage PatternPair(int rows, int module, int stop_drop = 0) {
  BwImage image(400, rows + stop_drop + 20);
  DrawRuns(&image, 20, 10, 10 + rows, kStart, 9, module);
  DrawRuns(&image, 300, 10 + stop_drop, 10 + stop_drop + rows, kStop, 9,
           module);
  image.BuildRleImage();
  return image;
}

TEST(Pdf417DetectorTest, FindsAreasOfPatternPairs) {
  for (bool refine : {false, true}) {
    const BwImage image = PatternPair(30, 3);
    DetectorResult result;
    EXPECT_TRUE(Detector::Detect(image, Luminance(), refine, &result));
    ASSERT_EQ(result.areas.size(), 1u) << refine;
    const auto& area = result.areas[0];
    ASSERT_EQ(area.size(), 8u);
    EXPECT_NEAR(area[0].x, 20, 1);
    EXPECT_NEAR(area[0].y, 10, 1);
    EXPECT_NEAR(area[1].y, 39, 1);
    EXPECT_NEAR(area[2].x, 300 + 18 * 3, 1);
    EXPECT_NEAR(area[4].x, 20 + 17 * 3, 1);
    EXPECT_NEAR(area[6].x, 300, 1);
  }
  // The top side meets the left one at about 84 degrees: an area; at about
  // 75 degrees (|cos| near 0.26): none.
  for (const auto& [drop, areas] : {std::pair{35, 1u}, std::pair{90, 0u}}) {
    const BwImage image = PatternPair(100, 3, drop);
    DetectorResult result;
    Detector::Detect(image, Luminance(), false, &result);
    EXPECT_EQ(result.areas.size(), areas) << drop;
  }
}

}  // namespace
}  // namespace pelindor::pdf417
