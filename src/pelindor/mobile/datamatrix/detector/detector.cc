/*
 * Locates a symbol by counting colour changes along lines between corner estimates. Detect takes
 * four rough corners from WhiteRectangleDetector, uses the counts on the four sides to decide
 * which corner is bottom-left, and names the others from it. A first pair of counts along the top
 * and right sides gives provisional dimensions, which set how far the top-right corner is moved. A
 * second pair, taken through the moved corner, gives the final columns and rows, so the corner
 * must be settled before the last count. Nothing is kept between calls.
 */
#include "pelindor/mobile/datamatrix/detector/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/logging.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/datamatrix/detector/white_rectangle_detector.h"

namespace pelindor {
namespace datamatrix {
namespace {

// Colour changes along the digital line from `from` to `to` (the end pixel
// itself not read), or -1 when an end lies outside the image.
int GetTransitions(const BwImage& image, const Point& from, const Point& to) {
  const float coordinates[4] = {from.x + 0.5f, from.y + 0.5f, to.x + 0.5f,
                                to.y + 0.5f};
  // The negated test also rejects NaN, which compares false with everything and must not reach the
  // integer casts below.
  for (float v : coordinates) {
    // Anything beyond the int range is outside the image anyway.
    if (!(std::fabs(v) < 1e9f)) return -1;
  }
  // The cast cuts toward zero, so with the half added 2.6 becomes pixel 3 and -0.3 becomes pixel
  // 0.
  int from_x = static_cast<int>(coordinates[0]);
  int from_y = static_cast<int>(coordinates[1]);
  int to_x = static_cast<int>(coordinates[2]);
  int to_y = static_cast<int>(coordinates[3]);
  const int width = image.width();
  const int height = image.height();
  // The loop below has no bounds check of its own: it stays between the two ends on both axes, so
  // checking them here covers each pixel it reads.
  if (from_x < 0 || from_x >= width || to_x < 0 || to_x >= width ||
      from_y < 0 || from_y >= height || to_y < 0 || to_y >= height) {
    return -1;
  }
  // A steep line has its axes swapped so that the loop can advance one pixel at a time along the
  // longer one; the image.Get calls swap them back.
  const bool steep = std::abs(to_y - from_y) > std::abs(to_x - from_x);
  if (steep) {
    std::swap(from_x, from_y);
    std::swap(to_x, to_y);
  }
  // Now x is the major axis.
  if (from_x == to_x) return 0;
  const int major_span = std::abs(to_x - from_x);
  const int minor_span = std::abs(to_y - from_y);
  const int x_step = from_x < to_x ? 1 : -1;
  const int y_step = from_y < to_y ? 1 : -1;
  int error = -2 * major_span;
  int transitions = 0;
  bool color = steep ? image.Get(from_y, from_x) : image.Get(from_x, from_y);
  int y = from_y;
  for (int x = from_x; x != to_x; x += x_step) {
    const bool pixel = steep ? image.Get(y, x) : image.Get(x, y);
    if (pixel != color) {
      ++transitions;
      color = pixel;
    }
    error += 2 * minor_span;
    if (error > 0) {
      if (y == to_y) break;
      y += y_step;
      error -= 2 * major_span;
    }
  }
  return transitions;
}

int RoundToInt(float d) { return static_cast<int>(std::roundf(d)); }

Point Scaled(const Point& p, float factor) {
  return Point(p.x * factor, p.y * factor);
}

// Maps the four points just inside the corners of the square
// (0, 0) .. (width, height) through the transform onto those corners.
bool MapInnerCorners(float width, float height, float inset, const Point& tl,
                     const Point& tr, const Point& br, const Point& bl,
                     Point out[4]) {
  PerspectiveTransform transform;
  if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
          0, 0, width, 0, width, height, 0, height, tl.x, tl.y, tr.x, tr.y,
          br.x, br.y, bl.x, bl.y, &transform)) {
    return false;
  }
  // x, y pairs in the order top-left, top-right, bottom-right, bottom-left, which callers rely on
  // when they index `out`.
  std::vector<float> points = {inset,         inset,          width - inset,
                               inset,         width - inset,  height - inset,
                               inset,         height - inset};
  transform.TransformPoints(&points);
  for (int i = 0; i < 4; ++i) out[i] = Point(points[2 * i], points[2 * i + 1]);
  return true;
}

// 7 becomes 8 and 8 stays 8; -1, a failed count, becomes 0.
int RoundUpToEven(int v) { return v + (v & 1); }
int RoundDownToEven(int v) { return v & ~1; }

}  // namespace

// `result` is written only once every step has succeeded, so it is unchanged when this returns
// false.
bool Detector::Detect(const BwImage& image, DetectorResult* result) {
  CHECK(result != nullptr);
  std::vector<Point> rough;
  if (!WhiteRectangleDetector::Detect(image, &rough)) return false;

  int transitions[4];
  // Side i runs from corner i to corner i + 1, with side 3 closing the loop back to corner 0.
  for (int i = 0; i < 4; ++i) {
    transitions[i] = GetTransitions(image, rough[i], rough[(i + 1) % 4]);
    if (transitions[i] == -1) return false;
  }
  // The two sides with the fewest transitions are the solid finder edges.
  int a = 0;
  int b = 1;
  if (transitions[0] > transitions[1]) std::swap(a, b);
  for (int i = 2; i < 4; ++i) {
    if (transitions[i] < transitions[a]) {
      b = a;
      a = i;
    } else if (transitions[i] < transitions[b]) {
      b = i;
    }
  }
  // Neighbouring sides i and i + 1 share corner i + 1, the larger index: sides 1 and 2 meet at
  // corner 2. Sides 0 and 3 are the exception and meet at corner 0.
  const int k = (std::min(a, b) == 0 && std::max(a, b) == 3) ? 0
                                                             : std::max(a, b);
  const Point bottom_left = rough[k];
  const Point top_left = rough[(k + 1) % 4];
  Point top_right = rough[(k + 2) % 4];
  const Point bottom_right = rough[(k + 3) % 4];

  Point q[4];
  if (!MapInnerCorners(100, 100, 0.2f, top_left, top_right, bottom_right,
                       bottom_left, q)) {
    return false;
  }
  // Provisional count: 7 or 8 transitions both give 10. A failed count gives 2, so the divisions
  // by these dimensions below never divide by zero.
  const int dim_top = RoundUpToEven(GetTransitions(image, q[0], q[1])) + 2;
  const int dim_right = RoundUpToEven(GetTransitions(image, q[2], q[1])) + 2;
  // True from a ratio of 7 to 4 upward, in integers: 18 by 8 gives 72 >= 56, while 12 by 10 gives
  // 48 < 70.
  const bool rectangular =
      4 * dim_top >= 7 * dim_right || 4 * dim_right >= 7 * dim_top;

  // Move the fourth corner, which sits on the dotted edges, outward onto
  // the symbol's true corner.
  const int top_span = RoundToInt(Point::Distance(top_left, top_right));
  const int right_span = RoundToInt(Point::Distance(bottom_right, top_right));
  // Both spans are divisors below, and a side shorter than half a pixel rounds to 0; the rough
  // corner is then kept.
  if (top_span != 0 && right_span != 0) {
    float s1;
    float s2;
    if (rectangular) {
      // Estimated module length in pixels along the bottom side: 200 pixels over 10 modules gives
      // 20.
      s1 = static_cast<float>(
               RoundToInt(Point::Distance(bottom_left, bottom_right))) /
           dim_top;
      s2 = static_cast<float>(
               RoundToInt(Point::Distance(bottom_left, top_left))) /
           dim_right;
    } else {
      const int dim = std::max(dim_top, dim_right);
      s1 = s2 = static_cast<float>(
                    RoundToInt(Point::Distance(bottom_left, bottom_right))) /
                dim;
    }
    // Extends the top side by one module length: with s1 = 20 and a top side of 180 pixels, the
    // corner moves on by a ninth of that side. c2 does the same along the right side.
    const Point c1 =
        top_right + Scaled(top_right - top_left, s1 / top_span);
    const Point c2 =
        top_right + Scaled(top_right - bottom_right, s2 / right_span);
    const bool valid1 = c1.IsInRange(image.width(), image.height());
    const bool valid2 = c2.IsInRange(image.width(), image.height());
    if (valid1 && valid2) {
      int l1;
      int l2;
      if (rectangular) {
        // The score is how far the counts to the candidate stray from the provisional dimensions:
        // for 18 by 8, counts of 17 and 7 score 2, and the lower score wins.
        l1 = std::abs(dim_top - GetTransitions(image, top_left, c1)) +
             std::abs(dim_right - GetTransitions(image, bottom_right, c1));
        l2 = std::abs(dim_top - GetTransitions(image, top_left, c2)) +
             std::abs(dim_right - GetTransitions(image, bottom_right, c2));
      } else {
        // A square has as many modules on both sides, so the better candidate is the one whose two
        // counts differ least.
        l1 = std::abs(GetTransitions(image, top_left, c1) -
                      GetTransitions(image, bottom_right, c1));
        l2 = std::abs(GetTransitions(image, top_left, c2) -
                      GetTransitions(image, bottom_right, c2));
      }
      top_right = l1 <= l2 ? c1 : c2;
    } else if (valid1) {
      top_right = c1;
    } else if (valid2) {
      top_right = c2;
    }
  }

  // The source square is now measured in modules, so the inset of 0.2 is a fifth of a module, and
  // the lines run through the outermost modules.
  if (!MapInnerCorners(static_cast<float>(dim_top),
                       static_cast<float>(dim_right), 0.2f, top_left,
                       top_right, bottom_right, bottom_left, q)) {
    return false;
  }
  const int u = GetTransitions(image, q[0], q[1]);
  const int v = GetTransitions(image, q[2], q[1]);
  if (rectangular) {
    result->columns = RoundDownToEven(u) + 2;
    result->rows = RoundDownToEven(v) + 2;
  } else {
    // The larger count sets both dimensions, which keeps a square symbol square: 9 and 8
    // transitions give 10 by 10.
    result->columns = result->rows = RoundDownToEven(std::max(u, v)) + 2;
  }
  result->points = {bottom_right, bottom_left, top_left, top_right};
  return true;
}

}  // namespace datamatrix
}  // namespace pelindor
