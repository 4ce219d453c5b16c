/*
 * Checks two steps of detecting on parts of an image: placing tiles around given centres, and
 * moving detections by a tile's offset. The first test runs a table of image sizes, tile sides and
 * centres through TilesAround and compares whole result lists. The second shifts detections and
 * checks that corner points and bounding box move together.
 */
#include "pelindor/deep_learning/mobile/detector/detection_tiles.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor::deep_learning {
namespace {

// The cases fill these fields by position, so a change of their order must be carried into each
// brace list.
struct TilesCase {
  std::string name;
  int width;
  int height;
  int side;
  // Order counts: an earlier centre's tile can cover a later one. With a tile over x 640 to 1280,
  // a centre at x 1000 adds none, while one at 1200, 80 pixels from the inner border, adds its
  // own.
  std::vector<Point> centres;
  size_t max_tiles;
  // Left, top, width and height, in the order of the centres. Centre (960, 540) with side 640
  // starts at 960 - 320 = 640 and 540 - 320 = 220.
  std::vector<TileRect> expected;
};

TEST(DetectionTilesTest, TilesAroundCentresStayInsideTheImage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<TilesCase> cases = {
      {"centred in a frame", 1920, 1080, 640, {{960, 540}}, 3, {{640, 220, 640, 640}}},
      {"moved in from the top-left corner", 1920, 1080, 640, {{10, 5}}, 3, {{0, 0, 640, 640}}},
      {"moved in from the bottom-right corner", 1920, 1080, 640, {{1919, 1079}}, 3,
       {{1280, 440, 640, 640}}},
      {"a centre outside the image is moved in as well", 1920, 1080, 640, {{-500, 5000}}, 3,
       {{0, 440, 640, 640}}},
      {"odd sizes", 1001, 777, 333, {{500.5f, 388.5f}}, 3, {{334, 222, 333, 333}}},
      {"a frame smaller than a tile is one tile of the whole frame", 200, 150, 640,
       {{100, 75}, {10, 10}}, 3, {{0, 0, 200, 150}}},
      {"a very wide frame keeps its full height", 4000, 90, 640, {{3990, 45}, {100, 45}}, 3,
       {{3360, 0, 640, 90}, {0, 0, 640, 90}}},
      {"a tiny frame", 1, 1, 640, {{0, 0}}, 3, {{0, 0, 1, 1}}},
      {"a centre well inside an earlier tile gets none", 1920, 1080, 640,
       {{960, 540}, {1000, 600}}, 3, {{640, 220, 640, 640}}},
      {"a centre near an earlier tile's inner border gets its own", 1920, 1080, 640,
       {{960, 540}, {1200, 540}}, 3, {{640, 220, 640, 640}, {880, 220, 640, 640}}},
      {"near a border the image's border is no inner border", 1920, 1080, 640,
       {{10, 10}, {2, 400}}, 3, {{0, 0, 640, 640}}},
      {"at most max_tiles", 1920, 1080, 640, {{100, 100}, {1800, 100}, {960, 1000}}, 2,
       {{0, 0, 640, 640}, {1280, 0, 640, 640}}},
      {"centres that are not finite get none", 1920, 1080, 640,
       {{nan, 5}, {inf, 5}, {960, 540}}, 3, {{640, 220, 640, 640}}},
      {"no centre", 1920, 1080, 640, {}, 3, {}},
      {"no tile allowed", 1920, 1080, 640, {{960, 540}}, 0, {}},
      {"an empty image", 0, 1080, 640, {{0, 0}}, 3, {}},
      {"a side below one pixel", 1920, 1080, 0, {{960, 540}}, 3, {}},
  };
  for (const TilesCase& c : cases) {
    // A mismatch doesn't stop the loop, so the name tells which case failed.
    EXPECT_EQ(TilesAround(c.width, c.height, c.side, c.centres, c.max_tiles), c.expected)
        << c.name;
  }
}

TEST(DetectionTilesTest, ShiftDetectionsMovesBoxesAndKeypointsIntoTheImage) {
  Detection detection;
  detection.keypoints = {{{1, 2}, {11, 2}, {11, 7}, {1, 7}}};
  // The corners were set directly, so the box has to be derived from them before the shift.
  detection.UpdateBoundingBox();
  // Two copies show that the shift goes beyond the first element.
  std::vector<Detection> detections = {detection, detection};
  // Halves are exact in binary floating point, so the sums below can be compared for equality: 2 +
  // 220.5 is exactly 222.5.
  ShiftDetections(640, 220.5f, &detections);
  for (const Detection& moved : detections) {
    EXPECT_EQ(moved.keypoints[0].x, 641);
    EXPECT_EQ(moved.keypoints[0].y, 222.5f);
    EXPECT_EQ(moved.keypoints[2].x, 651);
    EXPECT_EQ(moved.keypoints[2].y, 227.5f);
    EXPECT_EQ(moved.bounding_box.xmin, 641);
    EXPECT_EQ(moved.bounding_box.ymin, 222.5f);
    EXPECT_EQ(moved.bounding_box.xmax, 651);
    EXPECT_EQ(moved.bounding_box.ymax, 227.5f);
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
