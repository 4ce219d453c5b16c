#include "pelindor/mobile/barcode_from_candidate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/common/encodings.h"
#include "pelindor/mobile/value_parsers/value_parser.h"

namespace pelindor {
namespace {

bool ComparePoints(const Point& lhs, const Point& rhs) { return lhs.x < rhs.x; }

// The scan segment p0-p1 widened by 3 pixels on each side.
std::array<Point, 4> WidenScanLine(const Point& p0, const Point& p1) {
  const Point along = p1 - p0;
  const float length = std::sqrt(along * along);
  // A zero-length (or non-finite) segment has no direction; widen it
  // vertically as if it were horizontal.
  Point u(3, 0);
  if (length > 0 && std::isfinite(length)) {
    u = Point(along.x / (length / 3), along.y / (length / 3));
  }
  return {Point(p0.x + u.y, p0.y - u.x), Point(p1.x + u.y, p1.y - u.x),
          Point(p0.x - u.y, p0.y + u.x), Point(p1.x - u.y, p1.y + u.x)};
}

std::array<Point, 4> FourPoints(const Candidate& candidate) {
  const std::vector<Point>& p = candidate.points;
  const size_t n = p.size();
  if (IsOnedFormat(candidate.format)) {
    if (n == 2) return WidenScanLine(p[0], p[1]);
    const size_t points_size = n;
    CHECK(points_size >= 4);
    return {p[0], p[1], p[n - 2], p[n - 1]};
  }
  const size_t points_size = n;
  CHECK(points_size >= 4);
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

Barcode BarcodeFromCandidate(const Candidate& candidate) {
  Barcode barcode;
  barcode.value_format = kTextValue;
  barcode.format = candidate.format;
  barcode.raw_bytes = candidate.raw_bytes;
  // The text is UTF-8 from here on. A reader that appends bytes unconverted
  // (PDF417's byte shift) could otherwise hand the value parsers and the
  // application a text that no text interface can read; the bytes stay in
  // raw_bytes either way.
  barcode.raw_value = Encodings::IsValidUtf8(candidate.text)
                          ? candidate.text
                          : Encodings::CoerceUtf8(candidate.text);
  barcode.decoded = true;
  barcode.score = 0.0;
  ValueParser::Parse(&barcode);

  std::array<Point, 4> q = FourPoints(candidate);
  std::sort(q.begin(), q.end(), ComparePoints);
  const bool left_swapped = q[1].y < q[0].y;
  const Point& upper_left = left_swapped ? q[1] : q[0];
  const Point& lower_left = left_swapped ? q[0] : q[1];
  const bool right_in_order = q[3].y >= q[2].y;
  const Point& upper_right = right_in_order ? q[2] : q[3];
  const Point& lower_right = right_in_order ? q[3] : q[2];
  barcode.corner_point = {upper_left, upper_right, lower_right, lower_left};
  return barcode;
}

}  // namespace pelindor
