#include "pelindor/deep_learning/mobile/further_detection.h"

#include <optional>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pelindor::deep_learning {
namespace {

using ::testing::ElementsAre;
using ::testing::FieldsAre;
using ::testing::Optional;

Detection Box(float x0, float y0, float x1, float y1, float score) {
  Detection detection;
  detection.keypoints = {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}};
  detection.barcode_type = Detection::TWO_D;
  detection.score = score;
  detection.UpdateBoundingBox();
  return detection;
}

TEST(UnreadRegionTest, TheFinestPassesBestDetectionItAdmits) {
  const Detection strong = Box(1000, 500, 1080, 580, 0.9f);
  const Detection faint = Box(100, 100, 140, 120, 0.6f);
  const Detection fainter = Box(400, 100, 440, 120, 0.5f);
  // 1.5 times its 250 pixels is more than the detector's input.
  const Detection large = Box(100, 100, 350, 300, 0.95f);
  EXPECT_THAT(UnreadRegion({{&strong}, {}, {&fainter, &large, &faint}}, 1920, 1080),
              Optional(FieldsAre(80, 70, 80, 80)));
  EXPECT_THAT(UnreadRegion({{&strong}, {&large}}, 1920, 1080),
              Optional(FieldsAre(960, 460, 160, 160)));
  EXPECT_EQ(UnreadRegion({{&large}, {}}, 1920, 1080), std::nullopt);
}

TEST(UnreadRegionTest, AtMostTheDetectorsInputAndCutToTheImage) {
  // Twice its 200 pixels would be more than 320.
  const Detection wide = Box(500, 500, 700, 550, 0.9f);
  EXPECT_THAT(UnreadRegion({{&wide}}, 1920, 1080), Optional(FieldsAre(440, 365, 320, 320)));
  const Detection corner = Box(-20, 1040, 60, 1090, 0.9f);
  EXPECT_THAT(UnreadRegion({{&corner}}, 1920, 1080), Optional(FieldsAre(0, 985, 100, 95)));
}

TEST(UnreadRegionTest, NoneInAnImageTheBasePassSeesFinely) {
  // The base pass sees an image of 800 pixels at 0.4 of its size.
  const Detection small = Box(100, 100, 140, 120, 0.9f);
  EXPECT_EQ(UnreadRegion({{&small}}, 800, 600), std::nullopt);
  EXPECT_THAT(UnreadRegion({{&small}}, 960, 600), Optional(FieldsAre(80, 70, 80, 80)));
}

// The best few small ones: a sighting larger than the detector's input is
// texture, as the further pass reports a symbol that large outright.
TEST(FurtherFaintSpotsTest, TheBestFewSmallFaintSightingsOfTheFurtherPass) {
  DetectorResult further;
  further.detections = {Box(0, 0, 50, 50, 0.9f)};
  for (int i = 0; i < 5; ++i) {
    const auto x = static_cast<float>(100 * i);
    further.faint.push_back(Box(x, 0, x + 40, 40, 0.4f - 0.05f * static_cast<float>(i)));
  }
  further.faint[1] = Box(100, 0, 500, 300, 0.35f);
  EXPECT_THAT(FurtherFaintSpots(further), ElementsAre(&further.faint[0], &further.faint[2],
                                                      &further.faint[3]));
  EXPECT_THAT(FurtherFaintSpots(DetectorResult{}), ::testing::IsEmpty());
}

// A spot a first-round tile holds whole was seen at the tiles' scale
// already; one it holds in part, or not at all, gets a tile of its own.
TEST(FurtherFaintSpotsTest, CentresOfTheSpotsNoTileHoldsWhole) {
  const std::vector<BoundingBox> tiles = {{0, 0, 640, 640}, {1280, 440, 1920, 1080}};
  const Detection inside = Box(100, 100, 140, 130, 0.4f);
  const Detection across_edge = Box(620, 300, 660, 330, 0.4f);
  const Detection outside = Box(900, 700, 940, 740, 0.4f);
  const Detection in_second = Box(1500, 900, 1540, 930, 0.4f);
  EXPECT_THAT(CentresOffTiles({&inside, &across_edge, &outside, &in_second}, tiles),
              ElementsAre(FieldsAre(640, 315), FieldsAre(920, 720)));
  EXPECT_THAT(CentresOffTiles({&inside}, {}), ElementsAre(FieldsAre(120, 115)));
}

}  // namespace
}  // namespace pelindor::deep_learning
