#include "pelindor/mobile/qrcode/detector/alignment_pattern_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace pelindor::qrcode {
namespace {

// The window search written pixel by pixel, the plain form of the walk the
// detector makes run by run.
bool PlainDetect(const BwImage& image, int x, int y, int width, int height,
                 float module_size, bool dark, AlignmentPattern* out) {
  if (height <= 0 || width <= 0) return false;
  const int end_x = std::min(x + width, image.width());
  x = std::max(x, 0);
  const int middle = y + height / 2;
  std::vector<AlignmentPattern> sightings;
  for (int i = 0; i < height; ++i) {
    const int offset = (i + 1) / 2;
    const int row = i % 2 == 1 ? middle - offset : middle + offset;
    if (row < 0 || row >= image.height()) continue;
    int c[3] = {0, 0, 0};
    int column = x;
    while (column < end_x && image.Get(column, row) != dark) ++column;
    int state = 0;
    for (; column < end_x; ++column) {
      const bool centre = image.Get(column, row) == dark;
      if (state == 0) {
        if (centre) {
          ++c[1];
          state = 1;
        }
      } else if (state == 1) {
        if (centre) {
          ++c[1];
        } else {
          state = 2;
          ++c[2];
        }
      } else if (!centre) {
        ++c[2];
      } else {
        if (ValidatePattern(c, module_size) &&
            HandleCandidate(image, c, column, row, module_size, dark,
                            &sightings, out)) {
          return true;
        }
        c[0] = c[2];
        c[1] = 1;
        c[2] = 0;
        state = 1;
      }
    }
    if (ValidatePattern(c, module_size) &&
        HandleCandidate(image, c, end_x, row, module_size, dark, &sightings,
                        out)) {
      return true;
    }
  }
  if (sightings.empty()) return false;
  *out = sightings.front();
  return true;
}

// Textured ground of dark blocks up to 2 x `block` pixels wide, and a few
// alignment-like patterns of 1 to 4 pixels a module.
BwImage Texture(int width, int height, int block, int percent, uint32_t seed) {
  std::mt19937 random(seed);
  BwImage image(width, height);
  for (int by = 0; by < height; by += block) {
    for (int bx = 0; bx < width; bx += block) {
      if (static_cast<int>(random() % 100) >= percent) continue;
      const int w = 1 + static_cast<int>(random() % (2 * block));
      for (int y = by; y < std::min(height, by + block); ++y) {
        for (int x = bx; x < std::min(width, bx + w); ++x) image.Set(x, y);
      }
    }
  }
  for (int k = 0; k < 6; ++k) {
    const int m = 1 + static_cast<int>(random() % 4);
    const int cx = static_cast<int>(random() % width);
    const int cy = static_cast<int>(random() % height);
    for (int y = cy - 3 * m; y <= cy + 3 * m; ++y) {
      for (int x = cx - 3 * m; x <= cx + 3 * m; ++x) {
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const int ring = (std::max(std::abs(x - cx), std::abs(y - cy)) * 2 + m) / (2 * m);
        if (ring == 1 || ring == 3) continue;
        image.Set(x, y);
      }
    }
  }
  image.BuildRleImage();
  return image;
}

// The search walks each row run by run, passing whole bytes of one colour at
// once; it must find what the pixel walk finds in any window, partly outside
// the image or not, over widths that end inside a byte.
TEST(AlignmentPatternDetectorTest, RunWalkFindsWhatThePixelWalkFinds) {
  struct Case {
    int width, height, block, percent;
  };
  const Case cases[] = {{64, 40, 1, 50}, {97, 61, 2, 45}, {130, 70, 3, 40},
                        {203, 50, 5, 35}, {31, 9, 1, 90},  {70, 33, 4, 10}};
  uint32_t seed = 1;
  int found_count = 0;
  for (const Case& c : cases) {
    const BwImage image = Texture(c.width, c.height, c.block, c.percent, seed++);
    std::mt19937 random(seed);
    for (int trial = 0; trial < 300; ++trial) {
      const int x = static_cast<int>(random() % (c.width + 20)) - 10;
      const int y = static_cast<int>(random() % (c.height + 20)) - 10;
      const int w = static_cast<int>(random() % (c.width + 10)) - 2;
      const int h = static_cast<int>(random() % (c.height + 10)) - 2;
      const float module = 0.5f + static_cast<float>(random() % 60) / 10;
      const bool dark = random() % 2 == 0;
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                   " window " + std::to_string(x) + "," + std::to_string(y) + " " +
                   std::to_string(w) + "x" + std::to_string(h) + " module " +
                   std::to_string(module) + (dark ? " dark" : " light"));
      AlignmentPattern expected;
      AlignmentPattern found;
      const bool plain = PlainDetect(image, x, y, w, h, module, dark, &expected);
      ASSERT_EQ(AlignmentPatternDetector::Detect(image, x, y, w, h, module, dark, &found),
                plain);
      if (!plain) continue;
      ++found_count;
      EXPECT_EQ(found.x, expected.x);
      EXPECT_EQ(found.y, expected.y);
      EXPECT_EQ(found.module_size, expected.module_size);
    }
  }
  // The images hold enough candidates for the comparison to mean something.
  EXPECT_GT(found_count, 100);
}

}  // namespace
}  // namespace pelindor::qrcode
