/*
 * Searches a window for an alignment pattern, row by row from the middle outwards. Each row is cut
 * into colour runs; three runs of fitting proportions are cross-checked down their centre column
 * and become a sighting. A second sighting that agrees with an earlier one ends the search,
 * otherwise the first one found is the answer. The list of sightings lives for one Detect call,
 * and FindAlignmentPattern turns a predicted centre into the window.
 */
#include "pelindor/mobile/qrcode/detector/alignment_pattern_detector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace pelindor {
namespace qrcode {

bool ValidatePattern(const int c[3], float module_size) {
  const float half = module_size / 2;
  bool each = true;
  for (int i = 0; i < 3; ++i) {
    // Written as a negated `<` so that a NaN module size fails. For size 4, runs of 3 to 5 pixels
    // pass.
    if (!(std::fabs(module_size - c[i]) < half)) each = false;
  }
  if (each) return true;
  // Lets blur shift the edges between the runs: for size 4, {3, 7, 2} fails the single-run test
  // but passes here with a sum of 12 and outer runs 1 apart.
  return std::fabs(3 * module_size - (c[0] + c[1] + c[2])) < half &&
         std::abs(c[0] - c[2]) < half;
}

bool HandleCandidate(const BwImage& image, const int c[3], int end, int row,
                     float module_size, bool dark,
                     std::vector<AlignmentPattern>* sightings,
                     AlignmentPattern* out) {
  if (row < 0) return false;
  const int total = c[0] + c[1] + c[2];
  // `end` is one past the last run. With `end` 20 and runs {3, 4, 3}, the centre run covers
  // columns 13 to 16 and its middle is 15.
  const float cx = static_cast<float>(end - c[2]) - c[1] / 2.0f;
  const int column = static_cast<int>(cx);
  if (column < 0 || column >= image.width()) return false;
  // Twice the mean run length; a longer vertical run ends the check early.
  const int max_count = 2 * total / 3;
  const int height = image.height();
  auto is_centre = [&](int y) { return image.Get(column, y) == dark; };

  int d[3] = {0, 0, 0};
  int y = row;
  while (y >= 0 && is_centre(y) && d[1] <= max_count) {
    ++d[1];
    --y;
  }
  // The centre run must end inside the image, while the ring run beyond it may be cut off by the
  // border.
  if (y < 0 || d[1] > max_count) return false;
  while (y >= 0 && !is_centre(y) && d[0] <= max_count) {
    ++d[0];
    --y;
  }
  if (d[0] > max_count) return false;

  // Row `row` was counted on the way up, so the downward walk starts one below it and adds to the
  // same d[1].
  y = row + 1;
  while (y < height && is_centre(y) && d[1] <= max_count) {
    ++d[1];
    ++y;
  }
  if (y >= height || d[1] > max_count) return false;
  while (y < height && !is_centre(y) && d[2] <= max_count) {
    ++d[2];
    ++y;
  }
  if (d[2] > max_count) return false;

  const int vertical_total = d[0] + d[1] + d[2];
  // The vertical extent must be within 40 percent of the horizontal one: for a total of 12, from 8
  // to 16.
  if (5 * std::abs(vertical_total - total) >= 2 * total ||
      !ValidatePattern(d, module_size)) {
    return false;
  }
  const float cy = static_cast<float>(y - d[2]) - d[1] / 2.0f;
  if (cy < 0) return false;
  const float estimated_size = total / 3.0f;
  for (const AlignmentPattern& q : *sightings) {
    if (q.AboutEqual(cx, cy, estimated_size)) {
      *out = {cx, cy, estimated_size};
      // The newer sighting is returned as measured, not averaged with the earlier one.
      return true;
    }
  }
  // False here means "not confirmed yet"; Detect can still fall back on the stored sighting.
  sightings->push_back({cx, cy, estimated_size});
  return false;
}

namespace {

// The first column from `from` on, below `end`, whose pixel in the packed
// row `bits` is not `colour` (true = black); `end` when there is none. Whole
// bytes of that colour are passed at once.
int RunEnd(const uint8_t* bits, int from, int end, bool colour) {
  int x = from;
  while (x < end) {
    const uint8_t byte = bits[x >> 3];
    // Set where a pixel differs from `colour`, from `x` on within the byte.
    const uint8_t differs =
        static_cast<uint8_t>((colour ? ~byte : byte) & (0xFF >> (x & 7)));
    // The leftmost pixel is the highest bit. From x = 10 in a black run with byte 11110111, the
    // masked difference is 00001000, so the run ends at 8 + 4 = 12. The minimum discards a change
    // found beyond `end` in the same byte.
    if (differs != 0) return std::min(end, (x & ~7) + std::countl_zero(differs));
    x = (x | 7) + 1;
  }
  return end;
}

}  // namespace

bool AlignmentPattern::AboutEqual(float x, float y, float size) const {
  if (!(module_size >= std::fabs(y - this->y) &&
        module_size >= std::fabs(x - this->x))) {
    return false;
  }
  const float difference = std::fabs(module_size - size);
  // The sizes may differ by one pixel or by the stored size itself, whichever is more.
  return difference <= 1.0f || difference / module_size <= 1.0f;
}

bool AlignmentPatternDetector::Detect(const BwImage& image, int x, int y,
                                      int width, int height,
                                      float module_size, bool dark,
                                      AlignmentPattern* out) {
  if (height <= 0 || width <= 0) return false;
  // Must come before x is clamped: a window at x = -5 of width 20 ends at 15, not 20.
  const int end_x = std::min(x + width, image.width());
  x = std::max(x, 0);
  const int middle = y + height / 2;
  std::vector<AlignmentPattern> sightings;
  for (int i = 0; i < height; ++i) {
    const int offset = (i + 1) / 2;
    // For height 5 the rows are y + 2, y + 1, y + 3, y, y + 4.
    const int row = i % 2 == 1 ? middle - offset : middle + offset;
    if (row < 0 || row >= image.height()) continue;
    const uint8_t* bits = image.data() + static_cast<size_t>(row) * image.stride();
    // Runs of the other colour, the centre colour, the other colour; each
    // time a centre run follows the last of them, the three are tested with
    // the centre run's first column as their end.
    int c[3] = {0, 0, 0};
    // The leading run's length is not stored, so c[0] is 0 when the row's first centre run is
    // tested.
    int column = RunEnd(bits, x, end_x, !dark);
    if (column < end_x) {
      int next = RunEnd(bits, column, end_x, dark);
      c[1] = next - column;
      column = next;
      while (column < end_x) {
        next = RunEnd(bits, column, end_x, !dark);
        c[2] = next - column;
        column = next;
        if (column >= end_x) break;
        if (ValidatePattern(c, module_size) &&
            HandleCandidate(image, c, column, row, module_size, dark,
                            &sightings, out)) {
          return true;
        }
        // The ring run that closes one candidate opens the next.
        c[0] = c[2];
        next = RunEnd(bits, column, end_x, dark);
        c[1] = next - column;
        c[2] = 0;
        column = next;
      }
    }
    // Tests the runs cut off by the window's right edge. A row without the centre colour leaves
    // three zeros, which ValidatePattern rejects.
    if (ValidatePattern(c, module_size) &&
        HandleCandidate(image, c, end_x, row, module_size, dark, &sightings,
                        out)) {
      return true;
    }
  }
  // The front entry comes from the earliest row searched, so the one nearest the middle.
  if (sightings.empty()) return false;
  *out = sightings.front();
  return true;
}

bool ToPixel(float value, int* pixel) {
  // Far beyond any image, yet safely inside int.
  constexpr float kLimit = 1 << 24;
  // Converting a float outside int's range is undefined behaviour, so the range is tested before
  // the cast, which then truncates towards zero.
  if (!std::isfinite(value) || value <= -kLimit || value >= kLimit) {
    return false;
  }
  *pixel = static_cast<int>(value);
  return true;
}

bool FindAlignmentPattern(const BwImage& image, int cx, int cy,
                          float module_size, float factor, bool dark,
                          AlignmentPattern* out) {
  if (factor < 2) return false;
  int radius;
  if (!ToPixel(factor * module_size, &radius)) return false;
  const int max_x = image.width() - 1;
  const int max_y = image.height() - 1;
  if (max_x < 0 || max_y < 0) return false;
  // A centre further outside the image than the radius clamps both edges to the same value, and
  // Detect refuses the empty window.
  const int x0 = std::clamp(cx - radius, 0, max_x);
  const int x1 = std::clamp(cx + radius, 0, max_x);
  const int y0 = std::clamp(cy - radius, 0, max_y);
  const int y1 = std::clamp(cy + radius, 0, max_y);
  return AlignmentPatternDetector::Detect(image, x0, y0, x1 - x0, y1 - y0,
                                          module_size, dark, out);
}

}  // namespace qrcode
}  // namespace pelindor
