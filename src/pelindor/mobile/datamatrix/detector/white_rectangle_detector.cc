/*
 * Finds the four extreme corners of a dark shape around the image centre. A window placed at the
 * centre is pushed outward, side by side, until a whole pass over its four edges meets no black,
 * which leaves the shape inside a white frame. Diagonal cuts then move inward from each corner of
 * that frame until one hits a black pixel, and the four hits, shifted by one pixel, are appended
 * to the caller's list. Every failure returns before that step, so the list then stays as it was.
 */
#include "pelindor/mobile/datamatrix/detector/white_rectangle_detector.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/logging.h"

namespace pelindor {
namespace datamatrix {
namespace {

// Both ends of the window are inclusive, so it spans 41 pixels and 41 x 41 is the smallest image
// accepted: a width of 41 gives left 0 and right 40, while a width of 40 also gives right 40, one
// past its last column.
constexpr int kInitialSize = 40;
constexpr int kCorrection = 1;

bool ColumnHasBlack(const BwImage& image, int x, int top, int bottom) {
  for (int y = top; y <= bottom; ++y) {
    if (image.Get(x, y)) return true;
  }
  return false;
}

bool RowHasBlack(const BwImage& image, int y, int left, int right) {
  for (int x = left; x <= right; ++x) {
    if (image.Get(x, y)) return true;
  }
  return false;
}

// The first black pixel met walking from a to b, within the inclusive
// bounds.
bool GetBlackPointOnSegment(const BwImage& image, float ax, float ay, float bx,
                            float by, int min_x, int max_x, int min_y,
                            int max_y, Point* out) {
  const int n = static_cast<int>(
      std::roundf(std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by))));
  if (n <= 0) return false;
  const float step_x = (bx - ax) / n;
  const float step_y = (by - ay) / n;
  for (int i = 0; i < n; ++i) {
    const int x = static_cast<int>(std::roundf(ax + i * step_x));
    const int y = static_cast<int>(std::roundf(ay + i * step_y));
    // A cut longer than the window's shorter side runs outside it, so the bounds must be tested
    // before the pixel is read.
    if (x >= min_x && x <= max_x && y >= min_y && y <= max_y &&
        image.Get(x, y)) {
      *out = Point(static_cast<float>(x), static_cast<float>(y));
      return true;
    }
  }
  return false;
}

}  // namespace

bool WhiteRectangleDetector::Detect(const BwImage& image,
                                    std::vector<Point>* corners) {
  CHECK(corners != nullptr);
  const int width = image.width();
  const int height = image.height();
  int left = (width - kInitialSize) >> 1;
  int right = (width + kInitialSize) >> 1;
  int up = (height - kInitialSize) >> 1;
  int down = (height + kInitialSize) >> 1;
  if (left < 0 || right >= width || up < 0 || down >= height) return false;

  bool first_pass = true;
  // Moving one side lengthens the edges next to it, which may then cross black they missed before,
  // so passes repeat until one moves nothing.
  while (true) {
    bool found_black = false;
    while (up <= down && ColumnHasBlack(image, right, up, down)) {
      found_black = true;
      if (++right >= width) return false;
    }
    while (left <= right && RowHasBlack(image, down, left, right)) {
      found_black = true;
      if (++down >= height) return false;
    }
    while (up <= down && ColumnHasBlack(image, left, up, down)) {
      found_black = true;
      if (left == 0) return false;
      --left;
    }
    while (left <= right && RowHasBlack(image, up, left, right)) {
      found_black = true;
      if (up == 0) return false;
      --up;
    }
    if (!found_black) {
      if (first_pass) return false;
      break;
    }
    first_pass = false;
  }

  const int max_size = std::max(right - left, down - up);
  auto search = [&](auto segment, Point* point) {
    for (int i = 1; i < max_size; ++i) {
      const auto [ax, ay, bx, by] = segment(static_cast<float>(i));
      if (GetBlackPointOnSegment(image, ax, ay, bx, by, left, right, up, down,
                                 point)) {
        return true;
      }
    }
    return false;
  };
  using Segment = std::array<float, 4>;
  const float l = static_cast<float>(left);
  const float r = static_cast<float>(right);
  const float u = static_cast<float>(up);
  const float d = static_cast<float>(down);
  Point z, t, x, y;
  if (!search([&](float i) { return Segment{l, d - i, l + i, d}; }, &z) ||
      !search([&](float i) { return Segment{l, u + i, l + i, u}; }, &t) ||
      !search([&](float i) { return Segment{r, u + i, r - i, u}; }, &x) ||
      !search([&](float i) { return Segment{r, d - i, r - i, d}; }, &y)) {
    return false;
  }

  // Pull each point one pixel toward the inside.
  const float c = kCorrection;
  // Both branches append in the same order and differ only in the direction of the shift. The
  // first serves a shape tilted so far that its bottom-right hit lies in the left half of the
  // image.
  if (y.x < static_cast<float>(width / 2)) {
    corners->push_back(t + Point(-c, c));
    corners->push_back(x + Point(-c, -c));
    corners->push_back(y + Point(c, -c));
    corners->push_back(z + Point(c, c));
  } else {
    corners->push_back(t + Point(c, c));
    corners->push_back(x + Point(-c, c));
    corners->push_back(y + Point(-c, -c));
    corners->push_back(z + Point(c, -c));
  }
  return true;
}

}  // namespace datamatrix
}  // namespace pelindor
