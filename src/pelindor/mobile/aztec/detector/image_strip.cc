#include "pelindor/mobile/aztec/detector/image_strip.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pelindor/mobile/aztec/detector/bresenham_iterator.h"

namespace pelindor {
namespace aztec {
namespace {

// ScanHalf along a row or a column, where the walk is one pixel a step up
// to the image's edge: the bullseye search confirms every row hit with a
// vertical and a horizontal walk, most of them over images without a
// symbol, and a stepped line iterator costs several times the pixel test.
bool ScanAxisHalf(const BwImage& image, int x, int y, int dx, int dy, int first,
                  int step, int count, int max_steps,
                  std::vector<Point>* points) {
  const int sx = dx > 0 ? 1 : dx < 0 ? -1 : 0;
  const int sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
  const int end_x = sx > 0 ? image.width() - 1 : 0;
  const int end_y = sy > 0 ? image.height() - 1 : 0;
  bool reference = image.Get(x, y);
  int found = 0;
  // A column's pixels lie a row's stride apart under one bit mask.
  const uint8_t* column = image.data() + static_cast<ptrdiff_t>(y) * image.stride() + (x >> 3);
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  const ptrdiff_t row_step = static_cast<ptrdiff_t>(sy) * image.stride();
  for (int steps = 0; steps < max_steps && found < count &&
                      (sx == 0 || x != end_x) && (sy == 0 || y != end_y);
       ++steps) {
    x += sx;
    y += sy;
    bool dark;
    if (sx == 0) {
      column += row_step;
      dark = (*column & bit) != 0;
    } else {
      dark = image.Get(x, y);
    }
    if (dark != reference) {
      (*points)[first + step * found] = Point(static_cast<float>(x), static_cast<float>(y));
      ++found;
      reference = !reference;
    }
  }
  if (found == count - 1) {
    (*points)[first + step * found] = Point(static_cast<float>(x), static_cast<float>(y));
    ++found;
  }
  return found == count;
}

// Walks from (x, y) along (dx, dy) and writes the transitions into
// points[first], points[first + step], ... until `count` are found. A walk
// that leaves the image, or takes `max_steps` pixels, one point short takes
// its last pixel as that point.
bool ScanHalf(const BwImage& image, int x, int y, int dx, int dy, int first,
              int step, int count, int max_steps, std::vector<Point>* points) {
  const int width = image.width();
  const int height = image.height();
  if ((dx == 0) != (dy == 0)) {
    return ScanAxisHalf(image, x, y, dx, dy, first, step, count, max_steps,
                        points);
  }
  bool reference = image.Get(x, y);
  BresenhamIterator it = BresenhamIterator::NewLine(x, y, dx, dy, 0, 0,
                                                    width - 1, height - 1);
  int found = 0;
  Point last(static_cast<float>(x), static_cast<float>(y));
  for (int steps = 0; steps < max_steps && found < count && it.Next();
       ++steps) {
    if (it.x() < 0 || it.x() >= width || it.y() < 0 || it.y() >= height) {
      break;
    }
    last = Point(static_cast<float>(it.x()), static_cast<float>(it.y()));
    if (image.Get(it.x(), it.y()) != reference) {
      (*points)[first + step * found] = last;
      ++found;
      reference = !reference;
    }
  }
  if (found == count - 1) {
    (*points)[first + step * found] = last;
    ++found;
  }
  return found == count;
}

}  // namespace

bool ImageStrip::ScanLine(const BwImage& image, int x, int y, int dx, int dy,
                          ImageStrip* strip, int max_steps) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
    return false;
  }
  const int n = static_cast<int>(strip->runs.size());
  const int backward_first = (n - 1) / 2;
  const int forward_first = (n + 1) / 2;
  if (!ScanHalf(image, x, y, -dx, -dy, backward_first, -1, backward_first + 1,
                max_steps, &strip->points) ||
      !ScanHalf(image, x, y, dx, dy, forward_first, 1, n - forward_first + 1,
                max_steps, &strip->points)) {
    return false;
  }
  strip->length = 0;
  for (int k = 0; k < n; ++k) {
    const float distance =
        Point::Distance(strip->points[k], strip->points[k + 1]);
    strip->runs[k] = static_cast<int>(distance);
    strip->length += distance;
  }
  return true;
}

bool ImageStrip::IsBullseyePattern(const std::vector<int>& runs) {
  const int n = static_cast<int>(runs.size());
  if (n < 3) return false;
  const int inner = n - 2;
  int total = 0;
  for (int k = 1; k <= inner; ++k) total += runs[k];
  if (total < 2 * inner) return false;
  const int mean = total / inner;
  const int tolerance = total / (2 * inner) + 1;
  for (int k = 1; k <= inner; ++k) {
    if (std::abs(runs[k] - mean) > tolerance) return false;
  }
  return runs.front() >= mean - tolerance && runs.back() >= mean - tolerance;
}

bool ImageStrip::ScanPattern(const BwImage& image, int x, int y, int dx,
                             int dy, ImageStrip* strip, int max_steps) {
  return ScanLine(image, x, y, dx, dy, strip, max_steps) &&
         IsBullseyePattern(strip->runs);
}

}  // namespace aztec
}  // namespace pelindor
