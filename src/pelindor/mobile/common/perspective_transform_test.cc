/*
 * Checks the projective transform on small cases whose results can be worked out by hand. Points
 * are flat lists of x, y pairs that TransformPoints rewrites in place, so a test that needs the
 * originals again copies them first. Results that pass through quadrilateral fitting or inversion
 * are compared within a tolerance, while those built from small whole numbers are compared
 * exactly. Refusals are covered too: a singular matrix, a degenerate quadrilateral, a pair without
 * an image and an odd list length.
 */
#include "pelindor/mobile/common/perspective_transform.h"

#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

TEST(PerspectiveTransformTest, DefaultIsAllZeros) {
  PerspectiveTransform transform;
  EXPECT_THAT(transform.m(), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0));
  PerspectiveTransform inverse;
  // The zero matrix has determinant 0, so no inverse exists.
  EXPECT_FALSE(transform.BuildInverse(&inverse));
}

TEST(PerspectiveTransformTest, UnitSquareOntoSquareIsAffine) {
  PerspectiveTransform transform;
  ASSERT_TRUE(PerspectiveTransform::QuadrilateralToQuadrilateral(
      0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 10, 0, 10, 10, 0, 10, &transform));
  // Scaling all nine coefficients leaves the mapping unchanged, so this comparison also pins the
  // scale: the last coefficient must be 1.
  EXPECT_THAT(transform.m(), Pointwise(FloatNear(1e-5), std::vector<float>{
                                                            10, 0, 0, 0, 10, 0, 0, 0, 1}));
}

TEST(PerspectiveTransformTest, MapsCornersOntoCorners) {
  const std::vector<float> from = {10, 12, 90, 5, 95, 80, 4, 70};
  const std::vector<float> to = {0, 0, 100, 0, 100, 50, 0, 50};
  PerspectiveTransform transform;
  ASSERT_TRUE(PerspectiveTransform::QuadrilateralToQuadrilateral(
      from[0], from[1], from[2], from[3], from[4], from[5], from[6], from[7],
      to[0], to[1], to[2], to[3], to[4], to[5], to[6], to[7], &transform));
  std::vector<float> points = from;
  ASSERT_TRUE(transform.TransformPoints(&points));
  EXPECT_THAT(points, Pointwise(FloatNear(1e-3), to));

  PerspectiveTransform inverse;
  ASSERT_TRUE(transform.BuildInverse(&inverse));
  // The input here is the computed image of the corners, not `to` itself, so rounding errors of
  // both transforms add up in this round trip.
  ASSERT_TRUE(inverse.TransformPoints(&points));
  EXPECT_THAT(points, Pointwise(FloatNear(1e-3), from));

  // Four corners with no three on a line determine a projective map, so this one is the identity
  // up to scale.
  PerspectiveTransform onto_itself;
  ASSERT_TRUE(PerspectiveTransform::QuadrilateralToQuadrilateral(
      from[0], from[1], from[2], from[3], from[4], from[5], from[6], from[7],
      from[0], from[1], from[2], from[3], from[4], from[5], from[6], from[7],
      &onto_itself));
  points = from;
  ASSERT_TRUE(onto_itself.TransformPoints(&points));
  EXPECT_THAT(points, Pointwise(FloatNear(1e-3), from));
}

TEST(PerspectiveTransformTest, DegenerateQuadrilateralLeavesResultUntouched) {
  PerspectiveTransform result;
  result.Initialize(1, 2, 3, 4, 5, 6, 7, 8, 9);
  // Three corners on one point: no square maps onto it.
  EXPECT_FALSE(PerspectiveTransform::QuadrilateralToQuadrilateral(
      0, 0, 5, 5, 5, 5, 5, 6, 0, 0, 1, 0, 1, 1, 0, 1, &result));
  EXPECT_THAT(result.m(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
}

TEST(PerspectiveTransformTest, MultiplyAppliesTheRightOperandFirst) {
  PerspectiveTransform shift;
  shift.Initialize(1, 0, 5, 0, 1, 0, 0, 0, 1);
  PerspectiveTransform scale;
  scale.Initialize(2, 0, 0, 0, 2, 0, 0, 0, 1);
  PerspectiveTransform product;
  // (1, 1) is shifted to (6, 1), then scaled to (12, 2); the opposite order would give (7, 2).
  scale.Multiply(shift, &product);
  std::vector<float> points = {1, 1};
  ASSERT_TRUE(product.TransformPoints(&points));
  EXPECT_THAT(points, ElementsAre(12, 2));
}

TEST(PerspectiveTransformTest, TransformPointsStopsAtPointWithoutImage) {
  PerspectiveTransform transform;
  // w = x - 2: the pair (2, 0) has no image.
  transform.Initialize(1, 0, 0, 0, 1, 0, 1, 0, -2);
  // (4, 4) has w = 2 and becomes (2, 2). The walk ends at the second pair, so (6, 8) stays as it
  // is although its own w is 4.
  std::vector<float> points = {4, 4, 2, 0, 6, 8};
  EXPECT_FALSE(transform.TransformPoints(&points));
  EXPECT_THAT(points, ElementsAre(2, 2, 2, 0, 6, 8));
  std::vector<float> empty;
  EXPECT_TRUE(transform.TransformPoints(&empty));
}

TEST(PerspectiveTransformDeathTest, OddPointListIsRefused) {
  PerspectiveTransform transform;
  std::vector<float> points = {1, 2, 3};
  // The pattern is a regular expression matched against the dying process's error output, hence
  // the escaped parentheses.
  EXPECT_DEATH(transform.TransformPoints(&points), "points->size\\(\\) % 2 == 0");
}

}  // namespace
}  // namespace pelindor
