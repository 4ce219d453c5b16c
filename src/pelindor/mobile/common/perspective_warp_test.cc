/*
 * Checks the perspective warp against expected bytes computed independently of its weight table
 * and vector code. The first tests use small sources and simple transforms, where the blend can be
 * followed by hand. The widest test runs a pseudo-random source through many transforms and
 * compares each target pixel with ExpectedPixel, a scalar model that must keep the warp's
 * single-precision operations and their order, because the comparison is exact. A final test
 * covers ownership in the matrix type that carries the pixels.
 */
#include "pelindor/mobile/common/perspective_warp.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace {

// The bottom row 0, 0, 1 makes w = 1 for every pixel, so the other six coefficients give source
// positions directly.
PerspectiveTransform Affine(float m0, float m1, float m2, float m3, float m4, float m5) {
  PerspectiveTransform transform;
  transform.Initialize(m0, m1, m2, m3, m4, m5, 0, 0, 1);
  return transform;
}

// A step right adds 7 and a step down adds 13, so swapped neighbours change a blend. The cast
// wraps modulo 256: in a 16 x 16 matrix the last element is 300 - 256 = 44.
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
  // A whole-pixel position falls in sub-pixel cell 0, whose weights are taken at its centre, 1/64
  // pixel right and down. Even the identity therefore blends: the neighbours add 7/64 + 13/64 =
  // 0.3125 to the pixel, which rounding then removes.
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
  // Source columns run from 0.3 to 7.3 and rows from 0.5 to 7.5, so each target pixel has four
  // neighbours inside the source. The weights of a cell sum to 1, which leaves 200.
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
  // With w = 1, a factor of 1e30 puts positions far above 2^31 even before the scaling by 32. The
  // infinite factor gives NaN in column 0, as infinity times 0, and infinity in the others.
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
      // A non-zero fill shows that the warp writes the zeros itself.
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
  // A zero w makes the scale 0, so both fixed-point positions are 0.5 truncated to 0: cell 0 of
  // pixel (0, 0), whatever the target pixel.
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
  // All targets exist before the first thread starts, because growing the vector later would
  // invalidate the references the threads hold.
  for (int i = 0; i < 4; ++i) targets.emplace_back(20, 20);
  std::vector<std::thread> threads;
  for (auto& target : targets) {
    threads.emplace_back([&source, &target] {
      WarpPerspective(source, Affine(1.3f, 0.2f, 0.5f, -0.2f, 1.3f, 4.5f), &target);
    });
  }
  // Joining orders the threads' writes before the reads below.
  for (auto& thread : threads) thread.join();
  for (int i = 1; i < 4; ++i) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) EXPECT_EQ(targets[i](x, y), targets[0](x, y));
    }
  }
}

// The documented per-pixel arithmetic, one pixel at a time: positions in
// 1/32 pixel rounded from single precision, cell-centre bilinear weights,
// the last row and column copied, everything else outside 0.
uint8_t ExpectedPixel(const Matrix2<uint8_t>& source, const PerspectiveTransform& transform,
                      int j, int i) {
  const auto& m = transform.m();
  const float w = m[6] * j + m[7] * i + m[8];
  const float scale = w == 0 ? 0.0f : 32 / w;
  const float rx = scale * (m[0] * j + m[1] * i + m[2]) + 0.5f;
  const float ry = scale * (m[3] * j + m[4] * i + m[5]) + 0.5f;
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused too;
  // casting such values to int would be undefined.
  if (!(rx > -2147483648.0f && rx < 2147483648.0f && ry > -2147483648.0f &&
        ry < 2147483648.0f)) {
    return 0;
  }
  // The cast truncates toward zero, so a position slightly left of the source still counts as
  // column 0: -0.04 pixel gives -1.28 + 0.5 = -0.78, which becomes 0.
  const int fixed_x = static_cast<int>(rx);
  const int fixed_y = static_cast<int>(ry);
  // The shift rounds down, keeping negative positions outside: -1 gives -1, where a division by 32
  // would give 0. For 70 it gives pixel 2, and the mask below leaves cell 6, so u = 6.5 / 32.
  const int x = fixed_x >> 5;
  const int y = fixed_y >> 5;
  if (x >= 0 && x < source.width() - 1 && y >= 0 && y < source.height() - 1) {
    const float u = ((fixed_x & 31) + 0.5f) / 32;
    const float v = ((fixed_y & 31) + 0.5f) / 32;
    const float e = u * v;
    // Float addition is not associative, so regrouping these terms could change the truncated
    // byte.
    const float sum = ((source(x, y) * (1 - u - v + e) + source(x + 1, y) * (u - e)) +
                       source(x, y + 1) * (v - e)) +
                      source(x + 1, y + 1) * e + 0.5f;
    return sum >= 255.0f ? 255 : static_cast<uint8_t>(sum);
  }
  if (x >= 0 && x < source.width() && y >= 0 && y < source.height()) return source(x, y);
  return 0;
}

// Wide targets run eight pixels at a time where the processor allows; every
// byte must still be the one-pixel formula's, at the borders, across a
// vanishing denominator and for positions beyond int.
TEST(PerspectiveWarpTest, WideTargetsMatchThePixelFormula) {
  Matrix2<uint8_t> source(97, 61);
  uint32_t state = 12345;
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      // Unsigned arithmetic wraps modulo 2^32 and the seed is fixed, so each run sees the same
      // pixels. The top byte is used because the low bits of such a generator repeat quickly.
      state = state * 1664525u + 1013904223u;
      source(x, y) = static_cast<uint8_t>(state >> 24);
    }
  }
  struct Case {
    const char* name;
    float m[9];
  };
  // In the zero-crossing case w = 1 - 0.02 j + 0.005 i changes sign near column 50 of row 0, which
  // only the widest target reaches. In the case beyond int, 3e8 * 32 already exceeds 2^31 at
  // column or row 1.
  const Case cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"rotation and shift", {0.83f, -0.41f, 17.3f, 0.41f, 0.83f, -6.1f, 0, 0, 1}},
      {"reduction past the borders", {0.61f, 0.02f, -9.5f, -0.03f, 0.57f, -3.25f, 0, 0, 1}},
      // Positions step by 33/32 pixel: every sub-pixel cell in a row and a column.
      {"every sub-pixel cell", {1.03125f, 0, 0, 0, 1.03125f, 0, 0, 0, 1}},
      {"perspective", {0.9f, 0.12f, 3.5f, -0.07f, 1.1f, 2.25f, 0.0013f, -0.0021f, 1}},
      // Sixteen points of a row within two source rows, looked up in place.
      {"near upright", {0.998f, -0.05f, 5.3f, 0.05f, 0.998f, 2.6f, 0, 0, 1}},
      {"near upright in perspective",
       {1.02f, 0.03f, -1.4f, -0.04f, 0.97f, 7.75f, 0.0002f, 0.0004f, 1}},
      {"denominator crossing zero", {1, 0, 0, 0, 1, 0, -0.02f, 0.005f, 1}},
      {"beyond int", {3e8f, 0, 0, 0, 3e8f, 0, 0, 0, 1}},
      {"not a number", {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    PerspectiveTransform transform;
    transform.Initialize(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5], c.m[6], c.m[7],
                         c.m[8]);
    // Batches of eight leave 0, 1, 5 and 3 pixels for the scalar tail; batches of sixteen leave 8,
    // 1, 5 and 11, the first width having no batch at all.
    for (const int width : {8, 17, 37, 203}) {
      Matrix2<uint8_t> target(width, 45);
      WarpPerspective(source, transform, &target);
      int mismatches = 0;
      for (int i = 0; i < target.height(); ++i) {
        for (int j = 0; j < target.width(); ++j) {
          // The counter advances only on a mismatch and caps the messages at three per target, as
          // ADD_FAILURE does not stop the test.
          if (target(j, i) != ExpectedPixel(source, transform, j, i) && ++mismatches <= 3) {
            ADD_FAILURE() << c.name << ", width " << width << ": pixel (" << j << ", " << i
                          << ") is " << int{target(j, i)} << ", expected "
                          << int{ExpectedPixel(source, transform, j, i)};
          }
        }
      }
    }
  }
}

TEST(Matrix2Test, ViewDoesNotOwnAndMoveTransfersOwnership) {
  uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  Matrix2<uint8_t> view(3, 2, pixels);
  EXPECT_FALSE(view.owns_data());
  // Arguments are column, then row: (2, 1) in rows of three is element 1 * 3 + 2 = 5 of the
  // buffer.
  EXPECT_EQ(view(2, 1), 6);
  Matrix2<uint8_t> owned(4, 4);
  EXPECT_TRUE(owned.owns_data());
  Matrix2<uint8_t> moved = std::move(owned);
  EXPECT_TRUE(moved.owns_data());
  // Reading the moved-from matrix is deliberate: its null pointer shows that the buffer now has a
  // single owner.
  EXPECT_EQ(owned.data(), nullptr);
  moved.Reset(2, 3);
  EXPECT_EQ(moved.width(), 2);
  EXPECT_EQ(moved.height(), 3);
  EXPECT_EQ(moved(1, 2), 0);
}

}  // namespace
}  // namespace pelindor
