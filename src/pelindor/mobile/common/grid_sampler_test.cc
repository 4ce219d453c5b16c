#include "pelindor/mobile/common/grid_sampler.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace pelindor {
namespace {

using ::testing::ElementsAre;

PerspectiveTransform Scale(float factor, float offset = 0) {
  PerspectiveTransform transform;
  transform.Initialize(factor, 0, offset, 0, factor, offset, 0, 0, 1);
  return transform;
}

// A 3 x 3 module checkerboard, 4 pixels per module.
BwImage Checkerboard() {
  BwImage image(12, 12);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      if ((x / 4 + y / 4) % 2 == 0) image.Set(x, y);
    }
  }
  return image;
}

TEST(GridSamplerTest, SamplesModuleCentres) {
  const BwImage image = Checkerboard();
  std::vector<uint8_t> sampling;
  ASSERT_TRUE(GridSampler::SampleGrid(image, 3, 3, Scale(4), &sampling));
  EXPECT_THAT(sampling, ElementsAre(1, 0, 1, 0, 1, 0, 1, 0, 1));
}

TEST(GridSamplerTest, EmptyGridIsRefused) {
  const BwImage image = Checkerboard();
  std::vector<uint8_t> sampling = {7};
  EXPECT_FALSE(GridSampler::SampleGrid(image, 0, 3, Scale(4), &sampling));
  EXPECT_FALSE(GridSampler::SampleGrid(image, 3, 0, Scale(4), &sampling));
  EXPECT_THAT(sampling, ElementsAre(7));
}

TEST(GridSamplerTest, CentresOutsideTheImageAreWhite) {
  BwImage image(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) image.Set(x, y);
  }
  std::vector<uint8_t> sampling;
  // Module (j, 0) maps to x = 8j + 4 - 4 = 8j: module 1 lands on x = 8,
  // exactly the width, which is outside.
  ASSERT_TRUE(GridSampler::SampleGrid(image, 2, 1, Scale(8, -4), &sampling));
  EXPECT_THAT(sampling, ElementsAre(1, 0));
}

TEST(GridSamplerTest, ZeroDenominatorFails) {
  const BwImage image = Checkerboard();
  PerspectiveTransform transform;  // w = 0 everywhere
  std::vector<uint8_t> sampling;
  EXPECT_FALSE(GridSampler::SampleGrid(image, 2, 2, transform, &sampling));
}

TEST(GridSamplerTest, SmallestContainingRectangleWinsAfterSort) {
  BwImage image(40, 40);
  image.Set(1, 1);  // only the small transform's target is black
  const PerspectiveTransform default_transform = Scale(1, 30);
  TransformGrid grid(&default_transform);
  grid.AddTransform(0, 0, 4, 4, Scale(1, 20));      // area 16
  grid.AddTransform(0, 0, 2, 2, Scale(0, 1.5f));    // area 4: maps to (1.5, 1.5)
  grid.SortTransforms();
  EXPECT_EQ(grid.transforms()[0].x_max, 2);
  std::vector<uint8_t> sampling;
  ASSERT_TRUE(GridSampler::SampleGrid(image, 5, 1, grid, &sampling));
  // Modules 0, 1: area-4 transform (black); 2, 3: area-16 transform (white);
  // 4: default transform.
  EXPECT_THAT(sampling, ElementsAre(1, 1, 0, 0, 0));
  EXPECT_EQ(&grid.TransformAt(4.5f, 0.5f), &default_transform);
}

}  // namespace
}  // namespace pelindor
