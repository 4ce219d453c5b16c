/*
 * Checks the tree against a plain scan of all points, and its node layout, search limits and fatal
 * errors on small hand-made sets. BuildTree gives every point its input index as value, so a
 * result leads back to the original point although building reorders the points.
 */
#include "pelindor/mobile/common/kdtree/kd_tree_int8.h"

#include <array>
#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

using Point8 = std::array<int8_t, KdTreeInt8::kNumDimensions>;

std::unique_ptr<KdTreeInt8> BuildTree(const std::vector<Point8>& points,
                                      int leaf_size) {
  KdTreeInt8Builder builder({leaf_size, static_cast<int>(points.size())});
  for (size_t i = 0; i < points.size(); ++i) {
    builder.Add(points[i].data(), static_cast<int>(i));
  }
  // Build hands over a raw owning pointer.
  return std::unique_ptr<KdTreeInt8>(builder.Build());
}

// A scalar reference, independent of the vector code under test.
int SquaredDistance(const Point8& a, const Point8& b) {
  int sum = 0;
  for (int d = 0; d < KdTreeInt8::kNumDimensions; ++d) {
    sum += (a[d] - b[d]) * (a[d] - b[d]);
  }
  return sum;
}

TEST(KdTreeInt8Test, FindsTheExactNearestNeighbourOfRandomPoints) {
  // The fixed seed repeats the same points and queries on each run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coordinate(-128, 127);
  std::vector<Point8> points(3000);
  for (Point8& p : points) {
    for (int8_t& v : p) v = static_cast<int8_t>(coordinate(rng));
  }
  // Leaf size 1 gives the deepest tree, 16 the longest leaf scans.
  for (int leaf_size : {1, 4, 16}) {
    auto tree = BuildTree(points, leaf_size);
    for (int q = 0; q < 200; ++q) {
      Point8 query;
      for (int8_t& v : query) v = static_cast<int8_t>(coordinate(rng));
      int best = INT_MAX;
      for (const Point8& p : points) best = std::min(best, SquaredDistance(p, query));
      // INT_MAX for both limits leaves the search unrestricted.
      const auto result = tree->Query(query.data(), INT_MAX, INT_MAX);
      ASSERT_NE(result.value, nullptr);
      EXPECT_EQ(result.distance, best);
      // Distances are compared, not indices, because equally near points may be found in either
      // order. The check on the coordinates below shows that point and value stayed paired while
      // building.
      EXPECT_EQ(SquaredDistance(points[*result.value], query), best);
      Point8 found;
      std::copy(result.point, result.point + 8, found.begin());
      EXPECT_EQ(found, points[*result.value]);
    }
  }
}

TEST(KdTreeInt8Test, SmallTreesAndUnsplittableRanges) {
  // Sixteen points with leaf size 16: one leaf.
  std::vector<Point8> sixteen(16);
  // Multiples of 3 spread over the dimensions make all sixteen points distinct.
  for (int i = 0; i < 16; ++i) sixteen[i][i % 8] = static_cast<int8_t>(i * 3);
  auto single = BuildTree(sixteen, 16);
  ASSERT_EQ(single->nodes().size(), 1u);
  EXPECT_TRUE(single->nodes()[0].is_leaf());
  EXPECT_EQ(single->nodes()[0].count(), 16);

  // {0,...} and {10,0,...} split at 10 put both on one side: a leaf of two.
  Point8 zero{};
  Point8 ten{};
  ten[0] = 10;
  auto both = BuildTree({zero, ten}, 1);
  ASSERT_EQ(both->nodes().size(), 1u);
  EXPECT_EQ(both->nodes()[0].count(), 2);

  // A constant dimension is never chosen: dimension 3 varies, 0 does not.
  std::vector<Point8> varying(4);
  for (int i = 0; i < 4; ++i) varying[i][3] = static_cast<int8_t>(i * 20 - 30);
  auto split = BuildTree(varying, 1);
  ASSERT_FALSE(split->nodes()[0].is_leaf());
  EXPECT_EQ(split->nodes()[0].dimension(), 3);
  EXPECT_EQ(split->nodes()[0].split_value(), 10);  // sorted {-30,-10,10,30}[2]
}

TEST(KdTreeInt8Test, DistanceBoundIsExclusiveAndVisitLimitStopsEarly) {
  Point8 point{};
  point[0] = 3;
  point[5] = -4;  // squared distance 25 from the origin
  auto tree = BuildTree({point}, 1);
  const Point8 origin{};
  // 25 < 25 fails, so the result keeps its defaults; 26 admits the point.
  const auto at_bound = tree->Query(origin.data(), 25, INT_MAX);
  EXPECT_EQ(at_bound.point, nullptr);
  EXPECT_EQ(at_bound.value, nullptr);
  EXPECT_EQ(at_bound.distance, 0);
  const auto above = tree->Query(origin.data(), 26, INT_MAX);
  ASSERT_NE(above.value, nullptr);
  EXPECT_EQ(above.distance, 25);

  // With no visits allowed the search ends after the first leaf it reaches,
  // which holds the query's own side of the split.
  std::vector<Point8> line(64);
  // Coordinates 0, 2, ..., 126: the query 41 lies between 40 and 42, at squared distance 1 from
  // both.
  for (int i = 0; i < 64; ++i) line[i][0] = static_cast<int8_t>(i * 2);
  auto deep = BuildTree(line, 1);
  Point8 query{};
  query[0] = 41;
  // The descent splits at 64, 32, 50, 42 and 38 and ends in the leaf {40, 42}, which cannot be
  // split further since its median is 42. Its two points exceed the limit of 0 and end the search.
  const auto first_leaf = deep->Query(query.data(), INT_MAX, 0);
  ASSERT_NE(first_leaf.value, nullptr);
  const auto full = deep->Query(query.data(), INT_MAX, INT_MAX);
  EXPECT_EQ(full.distance, 1);
  // Only an inequality is asked for, as a first leaf need not hold the nearest point.
  EXPECT_GE(first_leaf.distance, full.distance);
}

TEST(KdTreeInt8DeathTest, RefusesMisuse) {
  // The patterns are matched against the text of the failed CHECK, so rewording a condition in the
  // builder means changing them here.
  EXPECT_DEATH(KdTreeInt8Builder({0, 0}), "max_points_per_leaf_ > 0");
  EXPECT_DEATH(
      {
        KdTreeInt8Builder empty({4, 0});
        empty.Build();
      },
      "start < limit");
  // With leaf size 1 two equal points must be split, but every dimension has zero variance.
  EXPECT_DEATH(
      {
        KdTreeInt8Builder same({1, 0});
        const Point8 p{};
        same.Add(p.data(), 0);
        same.Add(p.data(), 1);
        same.Build();
      },
      "argmax != -1");
}

}  // namespace
}  // namespace pelindor
