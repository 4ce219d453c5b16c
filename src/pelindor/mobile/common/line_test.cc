/*
 * Checks line construction, crossings, offsets and evaluation on small integer cases that can be
 * worked out by hand, with sloped, horizontal and vertical lines to reach the separate branches. A
 * last test covers the point helpers.
 */
#include "pelindor/mobile/common/line.h"

#include <optional>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

TEST(LineTest, ThroughTwoPoints) {
  // Slope (1 - 5) / (0 - 2) = 2, and c = 1 - 0 * 2 = 1.
  const Line sloped(Point(0, 1), Point(2, 5));
  EXPECT_TRUE(sloped.valid);
  EXPECT_FLOAT_EQ(sloped.a, 2);
  EXPECT_FLOAT_EQ(sloped.b, -1);
  EXPECT_FLOAT_EQ(sloped.c, 1);

  const Line vertical(Point(3, 5), Point(3, 9));
  EXPECT_TRUE(vertical.valid);
  EXPECT_EQ(vertical.a, 1);
  EXPECT_EQ(vertical.b, 0);
  EXPECT_EQ(vertical.c, -3);
  // Exact equality holds because the angle is assigned from a constant, not computed.
  EXPECT_EQ(vertical.angle, 1.5707964f);

  const Line degenerate(Point(3, 5), Point(3, 5));
  EXPECT_FALSE(degenerate.valid);
  EXPECT_FALSE(Line::CreateLine(Point(3, 5), Point(3, 5)).has_value());
  EXPECT_TRUE(Line::CreateLine(Point(3, 5), Point(4, 5)).has_value());
}

TEST(LineTest, Intersect) {
  const Line rising(Point(0, 0), Point(1, 2));
  const Line falling(Point(0, 3), Point(1, 2));
  // 2x - y = 0 and -x - y + 3 = 0: the ratio is -0.5, so y = -3 / -1.5 = 2 and x = (2 - 3) / -1 =
  // 1.
  std::optional<Point> crossing = rising.Intersect(falling);
  ASSERT_TRUE(crossing.has_value());
  EXPECT_NEAR(crossing->x, 1, 1e-5);
  EXPECT_NEAR(crossing->y, 2, 1e-5);

  const Line parallel(Point(0, 5), Point(1, 7));
  EXPECT_FALSE(rising.Intersect(parallel).has_value());

  const Line horizontal(Point(0, 4), Point(10, 4));
  // Asked both ways round, since a horizontal line takes a different branch as the receiver than
  // as the argument.
  crossing = horizontal.Intersect(rising);
  ASSERT_TRUE(crossing.has_value());
  EXPECT_NEAR(crossing->x, 2, 1e-5);
  EXPECT_NEAR(crossing->y, 4, 1e-5);
  crossing = rising.Intersect(horizontal);
  ASSERT_TRUE(crossing.has_value());
  EXPECT_NEAR(crossing->x, 2, 1e-5);
  EXPECT_NEAR(crossing->y, 4, 1e-5);

  const Line vertical(Point(3, 0), Point(3, 1));
  crossing = vertical.Intersect(horizontal);
  ASSERT_TRUE(crossing.has_value());
  EXPECT_NEAR(crossing->x, 3, 1e-5);
  EXPECT_NEAR(crossing->y, 4, 1e-5);
}

TEST(LineTest, GetPointByDistance) {
  struct Case {
    Point p, q;
    float d;
    Point expected;
  };
  // The first two cases run the same segment in opposite directions. The last two are vertical and
  // share q but have p on either side: both give (2, 3), towards smaller y.
  const Case cases[] = {
      {{0, 0}, {3, 4}, 5, {6, 8}},
      {{3, 4}, {0, 0}, 5, {-3, -4}},
      {{2, 10}, {2, 4}, 1, {2, 3}},
      {{2, 0}, {2, 4}, 1, {2, 3}},
  };
  for (const Case& c : cases) {
    const Point result = Line::GetPointByDistance(c.p, c.q, c.d);
    // A tolerance is needed even for vertical lines, as the cosine of the float angle is not
    // exactly 0.
    EXPECT_NEAR(result.x, c.expected.x, 1e-5);
    EXPECT_NEAR(result.y, c.expected.y, 1e-5);
  }
}

TEST(LineTest, GetXAndGetY) {
  const Line line(Point(0, 1), Point(1, 3));  // y = 2x + 1
  float value;
  EXPECT_TRUE(line.GetY(2, &value));
  EXPECT_FLOAT_EQ(value, 5);
  EXPECT_TRUE(line.GetX(5, &value));
  EXPECT_FLOAT_EQ(value, 2);

  const Line vertical(Point(3, 0), Point(3, 1));
  EXPECT_TRUE(vertical.GetY(3, &value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(vertical.GetY(4, &value));

  const Line horizontal(Point(0, 4), Point(1, 4));
  // With b = -1 and c = 4, only y = 4 makes b * y + c zero.
  EXPECT_TRUE(horizontal.GetX(4, &value));
  EXPECT_FALSE(horizontal.GetX(5, &value));
}

TEST(LineTest, ParallelLineThroughPoint) {
  const Line line(Point(0, 0), Point(1, 2));
  const Line parallel = Line::CreateParallelLineWithPoint(line, Point(0, 3));
  EXPECT_TRUE(parallel.valid);
  EXPECT_EQ(parallel.angle, line.angle);
  float y;
  // c = -2 * 0 + 1 * 3 = 3, so y = 2 * 1 + 3 = 5.
  ASSERT_TRUE(parallel.GetY(1, &y));
  EXPECT_FLOAT_EQ(y, 5);

  const Line vertical(Point(3, 0), Point(3, 1));
  // Only the point's x matters for a vertical line.
  const Line shifted = Line::CreateParallelLineWithPoint(vertical, Point(7, 2));
  EXPECT_EQ(shifted.a, 1);
  EXPECT_EQ(shifted.b, 0);
  EXPECT_EQ(shifted.c, -7);
}

TEST(PointTest, Collinearity) {
  EXPECT_TRUE(Point::AreCollinear(Point(0, 0), Point(100, 0), Point(50, 0)));
  EXPECT_FALSE(Point::AreCollinear(Point(0, 0), Point(10, 0), Point(5, 2)));
  // Floats next to 1 lie about 1e-7 apart, so 1 + 1e-8f already rounds to 1 before the comparison.
  EXPECT_TRUE(Point(1, 1) == Point(1 + 1e-8f, 1));
  EXPECT_FALSE(Point(1, 1) == Point(1.001f, 1));
}

}  // namespace
}  // namespace pelindor
