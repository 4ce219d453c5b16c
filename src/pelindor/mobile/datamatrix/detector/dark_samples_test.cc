#include "pelindor/mobile/datamatrix/detector/dark_samples.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor {
namespace datamatrix {
namespace {

// The count written plainly: every point on its own.
int ReferenceCount(const BwImage& image, const Point& a, const Point& b,
                   const std::vector<float>& spots) {
  int dark = 0;
  for (const float t : spots) {
    const float x = a.x + (b.x - a.x) * t;
    const float y = a.y + (b.y - a.y) * t;
    if (!(x >= 0 && y >= 0 && x < image.width() && y < image.height())) continue;
    const int xi = static_cast<int>(x);
    const int yi = static_cast<int>(y);
    if (image.Get(xi, yi)) ++dark;
  }
  return dark;
}

BwImage RandomImage(int width, int height, std::mt19937& random) {
  BwImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (random() % 2 == 0) image.Set(x, y);
    }
  }
  return image;
}

// Images from a few bytes (fewer than a gather reads) to many rows, with
// widths off whole bytes; segments inside, across the edges and outside;
// counts of points below, at and past a group of eight. The last rows'
// bytes are where a read past the image would show under the sanitizers.
TEST(CountDarkSamplesTest, MatchesThePointByPointCount) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {3, 1}, {9, 2}, {8, 4}, {13, 7}, {64, 3}, {77, 41}};
  std::mt19937 random(11);
  for (const Size& size : sizes) {
    BwImage image = RandomImage(size.width, size.height, random);
    const float w = static_cast<float>(size.width);
    const float h = static_cast<float>(size.height);
    std::uniform_real_distribution<float> across(-0.5f * w, 1.5f * w);
    std::uniform_real_distribution<float> down(-0.5f * h, 1.5f * h);
    std::uniform_real_distribution<float> share(0, 1);
    for (const int count : {1, 7, 8, 9, 16, 23, 64}) {
      for (int trial = 0; trial < 40; ++trial) {
        std::vector<float> spots(count);
        for (float& t : spots) t = share(random);
        Point a(across(random), down(random));
        Point b(across(random), down(random));
        if (trial == 0) {
          // Along the last row, to the last pixel.
          a = Point(0, h - 0.5f);
          b = Point(w - 0.01f, h - 0.5f);
        }
        EXPECT_EQ(CountDarkSamples(image, a, b, spots), ReferenceCount(image, a, b, spots))
            << size.width << "x" << size.height << " count " << count << " trial " << trial;
      }
    }
  }
}

// Points that are not numbers lie nowhere and count as light.
TEST(CountDarkSamplesTest, PointsThatAreNotNumbersAreLight) {
  BwImage image(40, 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 40; ++x) image.Set(x, y);
  }
  const std::vector<float> spots(16, 0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(CountDarkSamples(image, Point(nan, 3), Point(5, 3), spots), 0);
  EXPECT_EQ(CountDarkSamples(image, Point(2, 3), Point(6, nan), spots), 0);
  EXPECT_EQ(CountDarkSamples(image, Point(2, 3), Point(6, 5), spots), 16);
}

}  // namespace
}  // namespace datamatrix
}  // namespace pelindor
