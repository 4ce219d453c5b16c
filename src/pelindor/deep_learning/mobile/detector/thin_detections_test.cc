#include "pelindor/deep_learning/mobile/detector/thin_detections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor::deep_learning {
namespace {

// An upright rectangle detection from (x, y), `width` x `height` pixels.
Detection Box(Detection::BarcodeType type, float x, float y, float width, float height,
              float logit = 1) {
  Detection detection;
  detection.barcode_type = type;
  detection.raw_score = logit;
  detection.keypoints = {Point{x, y}, Point{x + width, y}, Point{x + width, y + height},
                         Point{x, y + height}};
  detection.UpdateBoundingBox();
  return detection;
}

struct LookCase {
  std::string name;
  Detection detection;
  int width;
  int height;
  float base_scale;
  // Nothing expected where `look` is empty.
  std::optional<CloserLook> look;
};

// The scale of a look at `gain` times `base_scale` over a crop of `area`
// image pixels, held to the budget of half a 320 x 320 pass.
float LookScale(float gain, float base_scale, float area) {
  return std::min(gain * base_scale, std::sqrt(51200 / area));
}

TEST(ThinDetectionsTest, OnlyThinOneDimensionalDetectionsGetACloserLook) {
  const std::vector<LookCase> cases = {
      // 12 input pixels across: brought to 64 would be 5.3 times, held at
      // 4, and to the budget; the crop reaches 12 pixels (its thickness)
      // beyond each side.
      {"a thin strip in a bare image", Box(Detection::ONE_D, 100, 50, 200, 12), 400, 120, 1,
       CloserLook{{88, 38, 224, 36}, LookScale(4, 1, 224 * 36)}},
      {"upright", Box(Detection::ONE_D, 50, 100, 12, 200), 120, 400, 1,
       CloserLook{{38, 88, 36, 224}, LookScale(4, 1, 224 * 36)}},
      {"a short one is looked at four times as finely", Box(Detection::ONE_D, 20, 20, 60, 12),
       100, 52, 1, CloserLook{{8, 8, 84, 36}, 4}},
      // 24 input pixels across: 64 / 24 of the base scale.
      {"in a frame", Box(Detection::ONE_D, 800, 500, 400, 96), 1920, 1080, 0.25f,
       CloserLook{{704, 404, 592, 288}, LookScale(64.0f / 24, 0.25f, 592 * 288)}},
      {"the crop is cut to the image", Box(Detection::ONE_D, 0, 2, 200, 12), 210, 20, 1,
       CloserLook{{0, 0, 210, 20}, LookScale(4, 1, 210 * 20)}},
      {"too large for even the least gain", Box(Detection::ONE_D, 20, 20, 1000, 20), 1100, 60, 1,
       std::nullopt},
      {"two-dimensional", Box(Detection::TWO_D, 100, 50, 200, 12), 400, 120, 1, std::nullopt},
      {"thick at the input", Box(Detection::ONE_D, 100, 50, 200, 40), 400, 140, 1, std::nullopt},
      {"thin only at a coarser scale", Box(Detection::ONE_D, 100, 50, 200, 40), 400, 140, 0.5f,
       CloserLook{{60, 10, 280, 120}, LookScale(64.0f / 20, 0.5f, 280 * 120)}},
      {"not elongated", Box(Detection::ONE_D, 100, 50, 17, 12), 400, 120, 1, std::nullopt},
      // Twice as long as wide: a Data Matrix rectangle of twelve to
      // twenty-six rows in a frame.
      {"a short rectangle in a frame", Box(Detection::ONE_D, 800, 500, 180, 90), 1920, 1080, 1.0f / 6,
       CloserLook{{710, 410, 360, 270}, LookScale(4, 1.0f / 6, 360 * 270)}},
      // 16 image pixels across, 51 at the input the base pass enlarges the
      // image to: thin at the image's own scale, and looked at four times
      // that (a little finer than the base pass) on the whole image.
      {"thin in a small image the base pass enlarges", Box(Detection::ONE_D, 5, 4, 90, 16), 100,
       24, 3.2f, CloserLook{{0, 0, 100, 24}, 4}},
      // 24 image pixels across at 2.4 times: 64 / 24 of the image's scale is
      // under the base scale, on a crop of the symbol with its margin.
      {"the look of a small image may run under the base scale",
       Box(Detection::ONE_D, 40, 40, 120, 24), 200, 132, 1.6f,
       CloserLook{{16, 16, 168, 72}, LookScale(64.0f / 24, 1, 168 * 72)}},
      {"thick in a small image", Box(Detection::ONE_D, 5, 4, 120, 40), 130, 48, 2.46f,
       std::nullopt},
      {"no area", Box(Detection::ONE_D, 100, 50, 200, 0), 400, 120, 1, std::nullopt},
  };
  for (const LookCase& c : cases) {
    const std::optional<CloserLook> look =
        CloserLookAt(c.detection, c.width, c.height, c.base_scale);
    ASSERT_EQ(look.has_value(), c.look.has_value()) << c.name;
    if (!look.has_value()) continue;
    EXPECT_EQ(look->region, c.look->region) << c.name;
    EXPECT_FLOAT_EQ(look->scale, c.look->scale) << c.name;
    EXPECT_GE(look->scale, 1.5f * std::min(c.base_scale, 1.0f)) << c.name;
    EXPECT_FALSE(look->upright_to_image.has_value()) << c.name;
  }
}

// `Box` turned by `degrees` about its centre (counter-clockwise as seen on
// the image).
Detection Turned(const Detection& box, float degrees) {
  const float angle = degrees * 3.14159265f / 180;
  const float cx = (box.bounding_box.xmin + box.bounding_box.xmax) / 2;
  const float cy = (box.bounding_box.ymin + box.bounding_box.ymax) / 2;
  Detection turned = box;
  for (Point& p : turned.keypoints) {
    const float dx = p.x - cx;
    const float dy = p.y - cy;
    p = Point{cx + dx * std::cos(angle) + dy * std::sin(angle),
              cy - dx * std::sin(angle) + dy * std::cos(angle)};
  }
  turned.SortKeypoints();
  turned.UpdateBoundingBox();
  return turned;
}

struct TurnedCase {
  std::string name;
  // Lying along the image before its turn.
  Detection lying;
  float degrees;
  int width;
  int height;
  float base_scale;
  // The upright crop's size and the look's scale where the crop follows the
  // detection's axes, none where it is the upright box.
  std::optional<TileRect> upright;
  float scale = 0;
};

TEST(ThinDetectionsTest, AMuchTurnedDetectionIsLookedAtAlongItsOwnAxes) {
  // 400 x 20 pixels in a 1000 x 1000 image at the base scale 0.32: 6.4
  // input pixels across, looked at four times the base scale. The crop
  // along its axes reaches its thickness beyond every side.
  const Detection lying = Box(Detection::ONE_D, 300, 490, 400, 20);
  const TileRect along{0, 0, 440, 60};
  // 300 x 14 pixels across a 320 x 320 image: turned 8 degrees, its upright
  // box (with the margin, 320 x 84) holds under 2.5 times the pixels of the
  // crop along its axes (328 x 42), but too many for a look at 1.5 times
  // the image's scale within the budget.
  const Detection long_strip = Box(Detection::ONE_D, 10, 153, 300, 14);
  const std::vector<TurnedCase> cases = {
      {"turned 20 degrees", lying, 20, 1000, 1000, 0.32f, along, 4 * 0.32f},
      {"turned -20 degrees", lying, -20, 1000, 1000, 0.32f, along, 4 * 0.32f},
      {"turned 160 degrees", lying, 160, 1000, 1000, 0.32f, along, 4 * 0.32f},
      {"standing turned 20 degrees", lying, 110, 1000, 1000, 0.32f, along, 4 * 0.32f},
      {"turned 45 degrees", lying, 45, 1000, 1000, 0.32f, along, 4 * 0.32f},
      {"tilted 3 degrees", lying, 3, 1000, 1000, 0.32f, std::nullopt},
      {"upright", lying, 0, 1000, 1000, 0.32f, std::nullopt},
      {"turned 8 degrees, its box over the budget", long_strip, 8, 320, 320, 1,
       TileRect{0, 0, 328, 42}, std::sqrt(51200.0f / (328 * 42))},
      {"tilted 3 degrees, its box within the budget", long_strip, 3, 320, 320, 1, std::nullopt},
  };
  for (const TurnedCase& c : cases) {
    const Detection detection = Turned(c.lying, c.degrees);
    const std::optional<CloserLook> look =
        CloserLookAt(detection, c.width, c.height, c.base_scale);
    ASSERT_TRUE(look.has_value()) << c.name;
    ASSERT_EQ(look->upright_to_image.has_value(), c.upright.has_value()) << c.name;
    if (!c.upright.has_value()) continue;
    // Within a pixel of rounding.
    EXPECT_NEAR(look->region.width, c.upright->width, 1) << c.name;
    EXPECT_NEAR(look->region.height, c.upright->height, 1) << c.name;
    EXPECT_EQ(look->region.x, 0) << c.name;
    EXPECT_EQ(look->region.y, 0) << c.name;
    EXPECT_NEAR(look->scale, c.scale, 0.01f) << c.name;
    // The detection seen upright on the crop, inside its margin, is the
    // turned detection on the image.
    const float across = c.lying.bounding_box.ymax - c.lying.bounding_box.ymin;
    const Detection seen = Box(Detection::TWO_D, across, across,
                               c.lying.bounding_box.xmax - c.lying.bounding_box.xmin, across);
    const Detection on_image = OnImage(seen, *look->upright_to_image);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(on_image.keypoints[i].x, detection.keypoints[i].x, 1.5f) << c.name << " " << i;
      EXPECT_NEAR(on_image.keypoints[i].y, detection.keypoints[i].y, 1.5f) << c.name << " " << i;
    }
    EXPECT_NEAR(on_image.bounding_box.xmin, detection.bounding_box.xmin, 1.5f) << c.name;
    EXPECT_NEAR(on_image.bounding_box.ymax, detection.bounding_box.ymax, 1.5f) << c.name;
  }
}

struct ReadingCase {
  std::string name;
  std::vector<Detection> look;
  // The index into `look` of the detection that stands for the thin one,
  // or -1 for none.
  int expected;
};

TEST(ThinDetectionsTest, TheLookReplacesTheDetectionOnlyWithAClearWholeTwoDimensionalOne) {
  // A thin detection 200 x 12 pixels, and what a closer look may see there.
  const Detection thin = Box(Detection::ONE_D, 100, 50, 200, 12, 2);
  const Detection whole = Box(Detection::TWO_D, 98, 49, 204, 14, 1.5f);
  const std::vector<ReadingCase> cases = {
      {"the symbol whole", {whole}, 0},
      {"the symbol whole with its quiet zone", {Box(Detection::TWO_D, 95, 44, 210, 24, 1.5f)}, 0},
      {"the best of several", {Box(Detection::TWO_D, 102, 50, 190, 12, 0.5f), whole}, 1},
      {"above a one-dimensional sighting", {Box(Detection::ONE_D, 100, 50, 200, 12, 1), whole},
       1},
      {"below a one-dimensional sighting",
       {Box(Detection::ONE_D, 100, 50, 200, 12, 1.6f), whole}, -1},
      {"a one-dimensional sighting elsewhere does not count",
       {Box(Detection::ONE_D, 400, 50, 200, 12, 5), whole}, 1},
      {"below the clear logit", {Box(Detection::TWO_D, 98, 49, 204, 14, 0.9f)}, -1},
      {"one end of the symbol", {Box(Detection::TWO_D, 100, 50, 60, 12, 4)}, -1},
      {"a symbol beside it", {Box(Detection::TWO_D, 100, 70, 200, 12, 4)}, -1},
      {"a larger symbol around it", {Box(Detection::TWO_D, 80, 0, 240, 120, 4)}, -1},
      {"nothing", {}, -1},
  };
  for (const ReadingCase& c : cases) {
    const std::optional<Detection> reading = TwoDimensionalReading(thin, c.look, 1);
    ASSERT_EQ(reading.has_value(), c.expected >= 0) << c.name;
    if (!reading.has_value()) continue;
    const Detection& expected = c.look[static_cast<size_t>(c.expected)];
    EXPECT_EQ(reading->barcode_type, Detection::TWO_D) << c.name;
    EXPECT_EQ(reading->raw_score, expected.raw_score) << c.name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(reading->keypoints[i].x, expected.keypoints[i].x) << c.name;
      EXPECT_EQ(reading->keypoints[i].y, expected.keypoints[i].y) << c.name;
    }
  }
}

struct PartsCase {
  std::string name;
  Detection thin;
  std::vector<Detection> look;
  // The corners expected of the one detection over the parts (clockwise
  // from the leftmost), or none.
  std::optional<std::array<Point, 4>> corners;
  float logit = 0;
};

TEST(ThinDetectionsTest, PartsInARowStandForTheWholeThinDetection) {
  // A thin detection 240 x 16 pixels from (100, 50) and one standing on end.
  const Detection lying = Box(Detection::ONE_D, 100, 50, 240, 16, 2);
  const Detection standing = Box(Detection::ONE_D, 50, 100, 16, 240, 2);
  const Detection left_half = Box(Detection::TWO_D, 101, 49, 110, 18, 2);
  const Detection right_end = Box(Detection::TWO_D, 250, 50, 100, 16, 3);
  const std::vector<PartsCase> cases = {
      {"two parts from end to end, one past the thin end",
       lying,
       {left_half, right_end},
       std::array<Point, 4>{Point{100, 49}, Point{350, 49}, Point{350, 67}, Point{100, 67}},
       3},
      {"three parts with gaps between them",
       lying,
       {Box(Detection::TWO_D, 100, 50, 60, 16, 1.5f), Box(Detection::TWO_D, 190, 50, 60, 16, 2),
        Box(Detection::TWO_D, 280, 50, 60, 16, 1.5f)},
       std::array<Point, 4>{Point{100, 50}, Point{340, 50}, Point{340, 66}, Point{100, 66}},
       2},
      {"standing on end",
       standing,
       {Box(Detection::TWO_D, 50, 100, 16, 120, 2), Box(Detection::TWO_D, 50, 210, 16, 130, 2.5f)},
       std::array<Point, 4>{Point{50, 100}, Point{66, 100}, Point{66, 340}, Point{50, 340}},
       2.5f},
      {"a single part", lying, {left_half}, std::nullopt},
      {"two parts over half the length",
       lying,
       {Box(Detection::TWO_D, 100, 50, 60, 16, 2), Box(Detection::TWO_D, 170, 50, 60, 16, 2)},
       std::nullopt},
      {"a part below the clear logit",
       lying,
       {left_half, Box(Detection::TWO_D, 250, 50, 100, 16, 0.5f)},
       std::nullopt},
      {"a one-dimensional sighting above the parts",
       lying,
       {left_half, right_end, Box(Detection::ONE_D, 100, 50, 240, 16, 3.5f)},
       std::nullopt},
      {"parts beside the thin detection",
       lying,
       {Box(Detection::TWO_D, 100, 80, 120, 16, 2), Box(Detection::TWO_D, 220, 80, 120, 16, 2)},
       std::nullopt},
  };
  for (const PartsCase& c : cases) {
    const std::optional<Detection> reading = TwoDimensionalReading(c.thin, c.look, 1);
    ASSERT_EQ(reading.has_value(), c.corners.has_value()) << c.name;
    if (!reading.has_value()) continue;
    EXPECT_EQ(reading->barcode_type, Detection::TWO_D) << c.name;
    EXPECT_EQ(reading->raw_score, c.logit) << c.name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(reading->keypoints[i].x, (*c.corners)[i].x, 1e-3) << c.name << " corner " << i;
      EXPECT_NEAR(reading->keypoints[i].y, (*c.corners)[i].y, 1e-3) << c.name << " corner " << i;
    }
    EXPECT_NEAR(reading->bounding_box.xmin, (*c.corners)[0].x, 1e-3) << c.name;
    EXPECT_NEAR(reading->bounding_box.ymax, (*c.corners)[2].y, 1e-3) << c.name;
  }
}

struct UnseenCase {
  std::string name;
  Detection thin;
  std::vector<Detection> look;
  // The corners expected of the stretch left unseen (clockwise from the
  // leftmost), or none.
  std::optional<std::array<Point, 4>> corners;
};

TEST(ThinDetectionsTest, TheStretchBeyondTheTwoDimensionalPartsIsLookedAtAgain) {
  // A thin detection 240 x 16 pixels from (100, 50) and one standing on end.
  const Detection lying = Box(Detection::ONE_D, 100, 50, 240, 16, 2);
  const Detection standing = Box(Detection::ONE_D, 50, 100, 16, 240, 2);
  const Detection right_end = Box(Detection::TWO_D, 250, 49, 100, 18, 3);
  const std::vector<UnseenCase> cases = {
      {"the right end seen",
       lying,
       {right_end},
       std::array<Point, 4>{Point{100, 50}, Point{250, 50}, Point{250, 66}, Point{100, 66}}},
      {"the left end seen, bars on the rest",
       lying,
       {Box(Detection::TWO_D, 95, 50, 120, 16, 1.5f), Box(Detection::ONE_D, 200, 50, 140, 16, 3)},
       std::array<Point, 4>{Point{215, 50}, Point{340, 50}, Point{340, 66}, Point{215, 66}}},
      {"the top end of one standing on end",
       standing,
       {Box(Detection::TWO_D, 50, 100, 16, 110, 2)},
       std::array<Point, 4>{Point{50, 210}, Point{66, 210}, Point{66, 340}, Point{50, 340}}},
      {"a part that leaves little unseen", lying, {Box(Detection::TWO_D, 120, 50, 220, 16, 2)},
       std::nullopt},
      {"two parts from end to end", lying, {right_end, Box(Detection::TWO_D, 100, 50, 60, 16, 2)},
       std::nullopt},
      {"two parts leaving the left end",
       lying,
       {right_end, Box(Detection::TWO_D, 190, 50, 80, 16, 2)},
       std::array<Point, 4>{Point{100, 50}, Point{190, 50}, Point{190, 66}, Point{100, 66}}},
      {"a part below the clear logit", lying, {Box(Detection::TWO_D, 250, 49, 100, 18, 0.5f)},
       std::nullopt},
      {"a part beside it", lying, {Box(Detection::TWO_D, 250, 90, 100, 16, 3)}, std::nullopt},
      {"bars only", lying, {Box(Detection::ONE_D, 100, 50, 240, 16, 3)}, std::nullopt},
      {"nothing", lying, {}, std::nullopt},
  };
  for (const UnseenCase& c : cases) {
    const std::optional<Detection> unseen = UnseenStretch(c.thin, c.look, 1);
    ASSERT_EQ(unseen.has_value(), c.corners.has_value()) << c.name;
    if (!unseen.has_value()) continue;
    EXPECT_EQ(unseen->barcode_type, Detection::ONE_D) << c.name;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(unseen->keypoints[i].x, (*c.corners)[i].x, 1e-3) << c.name << " corner " << i;
      EXPECT_NEAR(unseen->keypoints[i].y, (*c.corners)[i].y, 1e-3) << c.name << " corner " << i;
    }
    // Thin and long enough for a look of its own.
    EXPECT_TRUE(CloserLookAt(*unseen, 400, 400, 1).has_value()) << c.name;
  }
}

struct RestCase {
  std::string name;
  std::vector<Detection> rest;
  bool two_dimensional;
};

TEST(ThinDetectionsTest, ALookAtTheRestStandsWithTheFirstLooksPart) {
  // The first look saw the right end of a thin detection 240 x 16 pixels
  // two-dimensional and the rest as bars.
  const Detection thin = Box(Detection::ONE_D, 100, 50, 240, 16, 2);
  const std::vector<Detection> look = {Box(Detection::TWO_D, 250, 49, 100, 18, 3),
                                       Box(Detection::ONE_D, 100, 50, 150, 16, 3.5f)};
  const std::vector<RestCase> cases = {
      {"the rest two-dimensional", {Box(Detection::TWO_D, 95, 50, 160, 16, 1.5f)}, true},
      {"the rest two-dimensional above a weaker sighting of bars",
       {Box(Detection::TWO_D, 95, 50, 160, 16, 2), Box(Detection::ONE_D, 100, 50, 150, 16, 1)},
       true},
      {"bars above it", {Box(Detection::TWO_D, 95, 50, 160, 16, 1.5f),
                         Box(Detection::ONE_D, 100, 50, 150, 16, 3.5f)}, false},
      {"a short part of the rest", {Box(Detection::TWO_D, 180, 50, 60, 16, 2)}, false},
      {"below the clear logit", {Box(Detection::TWO_D, 95, 50, 160, 16, 0.5f)}, false},
      {"bars only", {Box(Detection::ONE_D, 100, 50, 150, 16, 1)}, false},
      {"nothing", {}, false},
  };
  for (const RestCase& c : cases) {
    const std::optional<Detection> reading = ReadingWithTheRest(thin, look, c.rest, 1);
    ASSERT_EQ(reading.has_value(), c.two_dimensional) << c.name;
    if (!reading.has_value()) continue;
    EXPECT_EQ(reading->barcode_type, Detection::TWO_D) << c.name;
    EXPECT_NEAR(reading->bounding_box.xmin, 95, 1e-3) << c.name;
    EXPECT_NEAR(reading->bounding_box.xmax, 350, 1e-3) << c.name;
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
