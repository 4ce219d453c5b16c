#include "pelindor/mobile/common/perspective_warp.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

PerspectiveTransform Affine(float m0, float m1, float m2, float m3, float m4, float m5) {
  PerspectiveTransform transform;
  transform.Initialize(m0, m1, m2, m3, m4, m5, 0, 0, 1);
  return transform;
}

Matrix2<uint8_t> Gradient(int width, int height) {
  Matrix2<uint8_t> matrix(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) matrix(x, y) = static_cast<uint8_t>(7 * x + 13 * y);
  }
  return matrix;
}

TEST(PerspectiveWarpTest, IdentityInterpolatesNearCellZeroAndCopiesLastRowAndColumn) {
  const Matrix2<uint8_t> source = Gradient(6, 5);
  Matrix2<uint8_t> target(6, 5);
  WarpPerspective(source, Affine(1, 0, 0, 0, 1, 0), &target);
  const float w_near = (63.0f / 64) * (63.0f / 64);
  const float w_side = (63.0f / 64) * (1.0f / 64);
  const float w_far = (1.0f / 64) * (1.0f / 64);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      if (x == 5 || y == 4) {
        EXPECT_EQ(target(x, y), source(x, y)) << x << "," << y;
        continue;
      }
      const float expected = w_near * source(x, y) +
                             w_side * (source(x + 1, y) + source(x, y + 1)) +
                             w_far * source(x + 1, y + 1) + 0.5f;
      EXPECT_EQ(target(x, y), static_cast<int>(expected)) << x << "," << y;
    }
  }
}

TEST(PerspectiveWarpTest, UniformRegionKeepsItsValue) {
  Matrix2<uint8_t> source(10, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) source(x, y) = 200;
  }
  Matrix2<uint8_t> target(8, 8);
  WarpPerspective(source, Affine(0.9f, 0.1f, 0.3f, -0.1f, 0.9f, 1.2f), &target);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(target(x, y), 200);
  }
}

// Positions that are negative, NaN, infinite or far beyond the int range all
// fall outside the source and give 0.
TEST(PerspectiveWarpTest, UnmappablePositionsGiveZero) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const PerspectiveTransform transforms[] = {
      Affine(1, 0, -100, 0, 1, -100),
      Affine(kNaN, 0, 0, 0, 1, 0),
      Affine(kInf, 0, 0, 0, 1, 0),
      Affine(1e30f, 0, 1e30f, 0, 1e30f, 1e30f),
      Affine(-1e30f, 0, -1e30f, 0, 1, 0),
  };
  const Matrix2<uint8_t> source = Gradient(16, 16);
  for (const PerspectiveTransform& transform : transforms) {
    Matrix2<uint8_t> target(5, 5);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) target(x, y) = 99;
    }
    WarpPerspective(source, transform, &target);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(target(x, y), 0) << x << "," << y;
    }
  }
}

TEST(PerspectiveWarpTest, ZeroDenominatorSamplesTheOrigin) {
  const Matrix2<uint8_t> source = Gradient(4, 4);
  PerspectiveTransform transform;  // all zeros: w = 0 everywhere
  Matrix2<uint8_t> target(3, 2);
  WarpPerspective(source, transform, &target);
  const int expected = static_cast<int>(
      (63.0f / 64) * (63.0f / 64) * source(0, 0) +
      (63.0f / 64) * (1.0f / 64) * (source(1, 0) + source(0, 1)) +
      (1.0f / 64) * (1.0f / 64) * source(1, 1) + 0.5f);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(target(x, y), expected);
  }
}

TEST(PerspectiveWarpTest, ConcurrentFirstUsesAgree) {
  const Matrix2<uint8_t> source = Gradient(32, 32);
  std::vector<Matrix2<uint8_t>> targets;
  for (int i = 0; i < 4; ++i) targets.emplace_back(20, 20);
  std::vector<std::thread> threads;
  for (auto& target : targets) {
    threads.emplace_back([&source, &target] {
      WarpPerspective(source, Affine(1.3f, 0.2f, 0.5f, -0.2f, 1.3f, 4.5f), &target);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 1; i < 4; ++i) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) EXPECT_EQ(targets[i](x, y), targets[0](x, y));
    }
  }
}

TEST(Matrix2Test, ViewDoesNotOwnAndMoveTransfersOwnership) {
  uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  Matrix2<uint8_t> view(3, 2, pixels);
  EXPECT_FALSE(view.owns_data());
  EXPECT_EQ(view(2, 1), 6);
  Matrix2<uint8_t> owned(4, 4);
  EXPECT_TRUE(owned.owns_data());
  Matrix2<uint8_t> moved = std::move(owned);
  EXPECT_TRUE(moved.owns_data());
  EXPECT_EQ(owned.data(), nullptr);
  moved.Reset(2, 3);
  EXPECT_EQ(moved.width(), 2);
  EXPECT_EQ(moved.height(), 3);
  EXPECT_EQ(moved(1, 2), 0);
}

}  // namespace
}  // namespace pelindor
