#include "pelindor/deep_learning/mobile/detector/detection.h"

#include <array>
#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "pelindor/proto/pelindor.pb.h"

namespace pelindor::deep_learning {
namespace {

Detection WithKeypoints(std::array<Point, 4> keypoints) {
  Detection detection;
  detection.keypoints = keypoints;
  return detection;
}

void ExpectKeypoints(const Detection& detection, std::array<Point, 4> expected) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(detection.keypoints[i].x, expected[i].x) << i;
    EXPECT_EQ(detection.keypoints[i].y, expected[i].y) << i;
  }
}

TEST(DetectionTest, DefaultRecordIsAllZero) {
  const Detection detection{};
  EXPECT_EQ(detection.raw_score, 0);
  EXPECT_EQ(detection.score, 0);
  EXPECT_EQ(detection.barcode_type, Detection::TWO_D);
  EXPECT_EQ(detection.bounding_box.xmax, 0);
  EXPECT_EQ(detection.keypoints[3].y, 0);
}

TEST(DetectionTest, SortKeypoints) {
  struct Case {
    std::array<Point, 4> in;
    std::array<Point, 4> out;
  };
  const Case cases[] = {
      // Clockwise on the image already.
      {{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      // Counter-clockwise: reversed, then started at the leftmost point.
      {{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      // A bow tie is untangled first.
      {{{{0, 0}, {1, 1}, {1, 0}, {0, 1}}}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
      // A rectangle starting at its bottom-left corner.
      {{{{0, 10}, {0, 0}, {20, 0}, {20, 10}}}, {{{0, 0}, {20, 0}, {20, 10}, {0, 10}}}},
      // A code tilted clockwise starts at its leftmost, bottom-left corner.
      {{{{10, 0}, {110, 20}, {100, 70}, {0, 50}}}, {{{0, 50}, {10, 0}, {110, 20}, {100, 70}}}},
      // Nearly collinear: every turn is between -1 and 1, so not negative,
      // and the order is reversed.
      {{{{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}},
       {{{0, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}}}},
  };
  for (const Case& c : cases) {
    Detection detection = WithKeypoints(c.in);
    detection.SortKeypoints();
    ExpectKeypoints(detection, c.out);
  }
}

// Turns that overflow or are NaN count as not negative, and NaN never wins
// the leftmost-point comparison: the four points come back reordered, none
// lost or repeated.
TEST(DetectionTest, SortKeypointsOfNonFiniteAndHugeValues) {
  struct Case {
    const char* name;
    std::array<Point, 4> in;
    std::array<Point, 4> out;
  };
  const Case cases[] = {
      // Every turn is NaN: reversed, then started at the smallest finite x.
      {"nan and infinities",
       {{{NAN, 0}, {1e30f, 0}, {1, -1e30f}, {INFINITY, 1}}},
       {{{1, -1e30f}, {1e30f, 0}, {NAN, 0}, {INFINITY, 1}}}},
      // Turns overflow to minus infinity, which is negative: the clockwise
      // order stands.
      {"huge clockwise",
       {{{0, 0}, {3e38f, 0}, {3e38f, 3e38f}, {0, 3e38f}}},
       {{{0, 0}, {3e38f, 0}, {3e38f, 3e38f}, {0, 3e38f}}}},
      {"huge counter-clockwise",
       {{{0, 0}, {0, 3e38f}, {3e38f, 3e38f}, {3e38f, 0}}},
       {{{0, 0}, {3e38f, 0}, {3e38f, 3e38f}, {0, 3e38f}}}},
      // Untangled and reversed, a NaN point comes first; as no comparison
      // with it holds, it stays first.
      {"nan stays first",
       {{{0, 0}, {10, 0}, {10, 10}, {NAN, NAN}}},
       {{{NAN, NAN}, {10, 10}, {0, 0}, {10, 0}}}},
  };
  const auto same = [](float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Detection detection = WithKeypoints(c.in);
    detection.SortKeypoints();
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(same(detection.keypoints[i].x, c.out[i].x) &&
                  same(detection.keypoints[i].y, c.out[i].y))
          << i << ": (" << detection.keypoints[i].x << ", "
          << detection.keypoints[i].y << ")";
    }
  }
}

TEST(DetectionTest, Geometry) {
  Detection detection = WithKeypoints({{{0, 0}, {30, 0}, {30, 10}, {0, 10}}});
  EXPECT_FLOAT_EQ(detection.Width(), 30);
  EXPECT_FLOAT_EQ(detection.Height(), 10);
  EXPECT_FLOAT_EQ(detection.Area(), 300);
  detection.UpdateBoundingBox();
  EXPECT_EQ(detection.bounding_box.xmin, 0);
  EXPECT_EQ(detection.bounding_box.xmax, 30);
  EXPECT_EQ(detection.bounding_box.ymax, 10);

  const Detection point = WithKeypoints({{{5, 5}, {5, 5}, {5, 5}, {5, 5}}});
  EXPECT_EQ(point.Width(), 0);
  EXPECT_EQ(point.Height(), 0);
  EXPECT_EQ(point.Area(), 0);

  EXPECT_FLOAT_EQ(Angle({0, 0}, {1, 0}), 0);
  EXPECT_FLOAT_EQ(Angle({0, 0}, {0, -1}), M_PI / 2);
  EXPECT_FLOAT_EQ(Distance({0, 0}, {3, 4}), 5);
}

TEST(DetectionTest, FilterValidBarcodeFormats) {
  struct Case {
    int mask;
    Detection::BarcodeType type;
    int expected;
  };
  const Case cases[] = {
      {0, Detection::TWO_D, 0x1110},   {0, Detection::ONE_D, 0xEEF},
      {0, Detection::DOVRA, 0},        {0x8000, Detection::TWO_D, 0},
      {0x8000, Detection::ONE_D, 0},   {0x8000, Detection::DOVRA, 0x8000},
      {0x100, Detection::ONE_D, 0},    {0x100, Detection::TWO_D, 0x100},
      {0x820, Detection::ONE_D, 0x820}, {0x820, Detection::TWO_D, 0},
  };
  for (const Case& c : cases) {
    RecognitionOptions options;
    options.barcode_formats = c.mask;
    Detection detection;
    detection.barcode_type = c.type;
    EXPECT_EQ(detection.FilterValidBarcodeFormats(options), c.expected)
        << std::hex << c.mask << " " << c.type;
  }
  Detection unknown;
  unknown.barcode_type = static_cast<Detection::BarcodeType>(7);
  EXPECT_EQ(unknown.FilterValidBarcodeFormats(RecognitionOptions()), 0);
}

TEST(DetectionTest, SortBarcodePoints) {
  std::vector<lumora_vision_pelindor::Point> storage(4);
  const int xy[4][2] = {{0, 10}, {20, 10}, {20, 0}, {0, 0}};  // counter-clockwise
  std::vector<lumora_vision_pelindor::Point*> pointers;
  for (int i = 0; i < 4; ++i) {
    storage[i].set_x(xy[i][0]);
    storage[i].set_y(xy[i][1]);
    pointers.push_back(&storage[i]);
  }
  SortBarcodePoints(absl::MakeSpan(pointers));
  const int expected[4][2] = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pointers[i]->x(), expected[i][0]);
    EXPECT_EQ(pointers[i]->y(), expected[i][1]);
  }
  // Three points in an order that four would change are left as they are.
  std::vector<lumora_vision_pelindor::Point*> short_span = {&storage[2], &storage[1],
                                                            &storage[0]};
  const std::vector<lumora_vision_pelindor::Point*> before = short_span;
  SortBarcodePoints(absl::MakeSpan(short_span));
  EXPECT_EQ(short_span, before);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(storage[i].x(), xy[i][0]);
    EXPECT_EQ(storage[i].y(), xy[i][1]);
  }
}

}  // namespace
}  // namespace pelindor::deep_learning
