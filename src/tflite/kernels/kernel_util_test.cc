// A shape's element count: -1 for a negative extent anywhere, else 0 for a
// zero extent anywhere, else -1 past kMaxTensorElements, else the product.
// The counts must be those of the rule written with a division per extent,
// at the limit's edges and for random shapes.
#include "tflite/kernels/kernel_util.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tflite/c/common.h"

namespace tflite {
namespace {

int64_t CountByDivision(const std::vector<int>& shape) {
  for (int d : shape) {
    if (d < 0) return -1;
  }
  int64_t count = 1;
  bool too_large = false;
  for (int d : shape) {
    if (d == 0) return 0;
    if (count > kMaxTensorElements / d) too_large = true;
    if (!too_large) count *= d;
  }
  return too_large ? -1 : count;
}

int64_t Count(const std::vector<int>& shape) {
  TfLiteIntArray* dims = TfLiteIntArrayCreate(static_cast<int>(shape.size()));
  for (size_t i = 0; i < shape.size(); ++i) dims->data[i] = shape[i];
  const int64_t count = NumElements(dims);
  TfLiteIntArrayFree(dims);
  return count;
}

std::string Describe(const std::vector<int>& shape) {
  std::string text;
  for (int d : shape) text += std::to_string(d) + " ";
  return text;
}

TEST(KernelUtilTest, NumElementsFollowsTheLimitAndTheInvalidExtents) {
  constexpr int kMaxInt = std::numeric_limits<int>::max();
  const struct {
    std::vector<int> shape;
    int64_t count;
  } cases[] = {
      {{}, 1},                            // a scalar
      {{1, 224, 224, 3}, 150528},
      {{2, 1 << 30}, int64_t{1} << 31},   // exactly the limit
      {{1 << 30, 2, 1}, int64_t{1} << 31},
      {{3, 1 << 30}, -1},                 // past it by a multiple
      {{(1 << 30) + 1, 2}, -1},           // past it by two
      {{kMaxInt, kMaxInt, kMaxInt}, -1},  // products past int64_t too
      {{65536, 65536, 0}, 0},             // empty after a count too large
      {{0, -1}, -1},                      // invalid after an empty extent
      {{kMaxInt, -5}, -1},
      {{4, 0, 7}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.shape));
    EXPECT_EQ(Count(c.shape), c.count);
    EXPECT_EQ(Count(c.shape), CountByDivision(c.shape));
  }
  EXPECT_EQ(NumElements(static_cast<const TfLiteIntArray*>(nullptr)), 0);

  std::mt19937 random(11);
  const int extents[] = {0, 1, 2, 3, 7, 255, 4096, 65535, 65536, 1 << 20, 1 << 30, kMaxInt, -1};
  for (int n = 0; n < 20000; ++n) {
    std::vector<int> shape(random() % 6);
    for (int& d : shape) d = extents[random() % std::size(extents)];
    SCOPED_TRACE(Describe(shape));
    ASSERT_EQ(Count(shape), CountByDivision(shape));
  }
}

}  // namespace
}  // namespace tflite
