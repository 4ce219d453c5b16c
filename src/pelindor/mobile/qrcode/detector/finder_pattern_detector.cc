/*
 * Scans run-length rows for the 1:1:3:1:1 rhythm of a finder pattern, then confirms a hit by
 * walking the column through its centre and rereading the row that walk points to. Confirmed hits
 * on neighbouring rows merge in AddCandidate, and the counts gathered there rank the patterns when
 * a list grows long. A second scan looks for rings without an inner square, merges its sightings
 * in a list of its own and passes on the best one. The corner functions take an ordered triple:
 * one adds vectors, the other follows ring edges in the pixels. Nothing is kept between calls;
 * results live in the callers' lists and triples.
 */
#include "pelindor/mobile/qrcode/detector/finder_pattern_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/logging.h"
#include "pelindor/mobile/common/line.h"
#include "pelindor/mobile/common/point.h"

namespace pelindor {
namespace qrcode {
namespace {

// Five consecutive runs in the proportion 1:1:3:1:1 (centre and symmetry
// only).
bool CheckPattern(const int c[5]) {
  // Just the centre's share and the left-right balance count, so {6, 2, 12, 2, 6} passes as {4, 4,
  // 12, 4, 4} does: both total 28, want a centre of 12 and allow 2 pixels either way.
  const int total = c[0] + c[1] + c[2] + c[3] + c[4];
  if (total < 7) return false;
  const int expected_centre =
      static_cast<int>(static_cast<float>(total) / 7 * 3 + 0.5f);
  // Integer division gives 0 for totals under 10, so the smallest patterns must match exactly: a
  // total of 7 needs a centre of 3 and equal pairs.
  const int tolerance = total / 10;
  return std::abs(expected_centre - c[2]) <= tolerance &&
         std::abs(c[0] - c[4]) <= tolerance &&
         std::abs(c[1] - c[3]) <= tolerance;
}

// The last run of `row` that starts at or before x (the first run when all
// start after it).
int RunContaining(const ImageRow& row, int x) {
  // With starts {0, 20, 24, 28}, x = 24 gives run 2 and x = 23 gives run 1. The starts must
  // ascend. An empty row yields 0 as well, so callers check the run count first.
  const auto it =
      std::upper_bound(row.rle_position.begin(), row.rle_position.end(), x);
  return std::max(0, static_cast<int>(it - row.rle_position.begin()) - 1);
}

// Counts the 1:1:3:1:1 runs through column x around row y. The outer runs
// may reach the image edge; the inner ones may not.
bool CrossCheckVertical(const BwImage& image, int x, int y, int max_count,
                        bool centre_black, int horizontal_total,
                        float* centre_y, int* vertical_total) {
  const int height = image.height();
  // Comparing with the wanted centre colour lets one walk serve both polarities.
  auto is_centre = [&](int row) { return image.Get(x, row) == centre_black; };
  int c[5] = {0, 0, 0, 0, 0};
  // A centre run this long makes the vertical total fail the comparison
  // with the horizontal one below; stopping there keeps the walk short on
  // upright stripes, where the column never changes colour.
  const int max_centre = horizontal_total + (2 * horizontal_total + 4) / 5;

  // The upward walk counts row y itself; the downward one starts at y + 1, so no pixel is counted
  // twice.
  int row = y;
  while (row >= 0 && is_centre(row) && c[2] < max_centre) {
    ++c[2];
    --row;
  }
  // Leaving the image inside the centre or the gap means the ring beyond was never seen.
  if (row < 0 || c[2] >= max_centre) return false;
  while (row >= 0 && !is_centre(row) && c[1] <= max_count) {
    ++c[1];
    --row;
  }
  if (row < 0 || c[1] > max_count) return false;
  while (row >= 0 && is_centre(row) && c[0] <= max_count) {
    ++c[0];
    --row;
  }
  // There is no test for row < 0 here: a ring that ends at the image border still counts.
  if (c[0] > max_count) return false;

  row = y + 1;
  while (row < height && is_centre(row) && c[2] < max_centre) {
    ++c[2];
    ++row;
  }
  if (row >= height || c[2] >= max_centre) return false;
  while (row < height && !is_centre(row) && c[3] < max_count) {
    ++c[3];
    ++row;
  }
  if (row >= height || c[3] >= max_count) return false;
  while (row < height && is_centre(row) && c[4] < max_count) {
    ++c[4];
    ++row;
  }
  if (c[4] >= max_count) return false;

  const int total = c[0] + c[1] + c[2] + c[3] + c[4];
  // A tolerance of 40 percent in integers: against a horizontal total of 28, vertical totals from
  // 17 to 39 pass (5 * 11 = 55 < 56).
  if (5 * std::abs(total - horizontal_total) >= 2 * horizontal_total) {
    return false;
  }
  // `row` now stands just below the lower ring run, so taking off ring, gap and half the centre
  // gives the middle. With 4-pixel modules from row 20 on, that is 48 - 4 - 4 - 6 = 34. The
  // outputs are written on success alone.
  if (!CheckPattern(c)) return false;
  *centre_y = static_cast<float>(row - c[4] - c[3]) - c[2] / 2.0f;
  *vertical_total = total;
  return true;
}

// Repeats the row test at the height the vertical walk found. The centre run is looked up by
// column x, not by run index, because this may be another row with other runs. Sets centre_x on
// success alone.
bool CheckPatternHorizontal(const BwImage& image, int row_index, int x,
                            int horizontal_total, bool normal,
                            float* centre_x) {
  if (row_index < 0 || row_index >= image.height()) return false;
  const ImageRow& row = image.GetRleRow(row_index);
  const int runs = static_cast<int>(row.rle.size());
  // The count is tested first, since back() on an empty vector is undefined.
  if (runs < 7 || row.rle_position.back() < x) return false;
  const int k = RunContaining(row, x);
  if (k < 2 || k + 2 >= runs) return false;
  // Odd runs are black, so a parity that differs from the first hit's means x fell on the other
  // colour in this row.
  if ((k % 2 == 1) != normal) return false;
  const int c[5] = {row.rle[k - 2], row.rle[k - 1], row.rle[k], row.rle[k + 1],
                    row.rle[k + 2]};
  const int total = c[0] + c[1] + c[2] + c[3] + c[4];
  // Half the vertical tolerance, as both totals are measured along rows: against 28, totals from
  // 23 to 33 pass.
  if (5 * std::abs(total - horizontal_total) >= horizontal_total) return false;
  if (!CheckPattern(c)) return false;
  *centre_x = row.rle_position[k] + 0.5f * row.rle[k];
  return true;
}

// Keeps the likeliest nine of a long list: drops module-size outliers, then
// prefers patterns seen often and of typical size.
void SelectBestCandidates(std::vector<FinderPattern>* list) {
  const size_t n = list->size();
  if (n < 4) return;
  float weighted_sum = 0;
  float weight = 0;
  // Squaring the count lets patterns confirmed on many rows set the mean. Nine patterns of size 3
  // seen 9 times and one of size 6 seen 18 times give 4131 / 1053, about 3.92.
  for (const FinderPattern& p : *list) {
    weighted_sum += p.module_size * p.count * p.count;
    weight += p.count * p.count;
  }
  const float mean = weighted_sum / weight;
  float variance = 0;
  for (const FinderPattern& p : *list) {
    variance += (p.module_size - mean) * (p.module_size - mean);
  }
  const float sigma = std::sqrt(variance / n);

  // The worst outliers come first, so they are the ones to go before the loop below stops dropping
  // at three remaining.
  std::sort(list->begin(), list->end(),
            [mean](const FinderPattern& a, const FinderPattern& b) {
              return std::fabs(a.module_size - mean) >
                     std::fabs(b.module_size - mean);
            });
  // The 20 percent floor keeps a tight group whole when sigma is near zero. In the example above
  // sigma is about 1.1: size 6 lies 2.08 away and goes, size 3 lies 0.92 away and stays.
  const float limit = std::max(sigma, 0.2f * mean);
  std::vector<FinderPattern> kept;
  size_t remaining = n;
  for (const FinderPattern& p : *list) {
    if (remaining > 3 && std::fabs(p.module_size - mean) > limit) {
      --remaining;
      continue;
    }
    kept.push_back(p);
  }
  if (kept.size() >= 4) {
    float sum = 0;
    for (const FinderPattern& p : kept) sum += p.module_size;
    const float average = sum / kept.size();
    // The count decides and closeness to the survivors' average breaks ties, so the cut after nine
    // loses the least-seen patterns.
    std::sort(kept.begin(), kept.end(),
              [average](const FinderPattern& a, const FinderPattern& b) {
                if (a.count != b.count) return a.count > b.count;
                return std::fabs(a.module_size - average) <
                       std::fabs(b.module_size - average);
              });
    if (kept.size() > 9) kept.resize(9);
  }
  *list = std::move(kept);
}

bool IsInside(const BwImage& image, const Point& p) {
  return p.IsInRange(image.width(), image.height());
}

// Truncates to the pixel that holds p. There is no range check here, so callers test IsInside
// first.
bool PixelAt(const BwImage& image, const Point& p) {
  return image.Get(static_cast<int>(p.x), static_cast<int>(p.y));
}

// Walks from `to` away from `from` and returns the last point before the
// second colour change: on a finder pattern's centre, the inner edge of its
// outer ring.
std::optional<Point> FindEdgeCenter(const BwImage& image, const Point& from,
                                    const Point& to, int max_distance,
                                    int step) {
  if (max_distance <= 0 || !IsInside(image, to)) return std::nullopt;
  const bool reference = PixelAt(image, to);
  int transitions = 0;
  for (int d = 1; d <= max_distance; d += step) {
    const Point p = Line::GetPointByDistance(from, to, static_cast<float>(d));
    if (!IsInside(image, p)) return std::nullopt;
    const bool pixel = PixelAt(image, p);
    // With an even count the walk is in the starting colour and waits for the other; with an odd
    // count it waits for the starting colour to return.
    if ((transitions % 2 == 0) == (pixel != reference)) ++transitions;
    if (transitions == 2) {
      // A step of several pixels may have jumped past the edge, so the skipped points are tried
      // from the far end. With the centre at x = 34, 4-pixel modules and a step of 2, the walk
      // sees light at 43 and dark at 45; 44 is dark too, so 43 is returned.
      for (int back = d - 1; back > d - step; --back) {
        const Point q =
            Line::GetPointByDistance(from, to, static_cast<float>(back));
        if (IsInside(image, q) && PixelAt(image, q) != reference) return q;
      }
      return Line::GetPointByDistance(from, to, static_cast<float>(d - step));
    }
  }
  return std::nullopt;
}

// The neighbours of p that continue the colour boundary through p.
std::vector<Point> FindNext(const BwImage& image, const Point& p) {
  // The eight neighbours in circular order, with the last repeated in front and the first repeated
  // at the end, so that i - 1 and i + 1 are valid for i from 1 to 8.
  static constexpr int kDelta[10][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                        {1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                        {-1, 0}, {-1, -1}};
  std::vector<Point> next;
  if (!IsInside(image, p)) return next;
  const bool colour = PixelAt(image, p);
  auto neighbour = [&](int i) {
    return Point(p.x + kDelta[i][0], p.y + kDelta[i][1]);
  };
  for (int i = 1; i <= 8; ++i) {
    const Point n = neighbour(i);
    const Point before = neighbour(i - 1);
    const Point after = neighbour(i + 1);
    if (!IsInside(image, n) || PixelAt(image, n) != colour) continue;
    if (!IsInside(image, before) || !IsInside(image, after)) continue;
    // A neighbour of p's colour lies on the boundary when the colour changes beside it on the
    // circle. For a light pixel left of a straight dark edge, these are the pixels above and
    // below, hence the two results FindLine asks for.
    if (PixelAt(image, before) != colour || PixelAt(image, after) != colour) {
      next.push_back(n);
    }
  }
  return next;
}

// Traces the colour boundary through `start` both ways for up to `steps`
// pixels and returns the line through its ends.
std::optional<Line> FindLine(const BwImage& image, const Point& start,
                             int steps) {
  std::vector<Point> ends = FindNext(image, start);
  if (ends.size() != 2) return std::nullopt;
  Point previous[2] = {start, start};
  for (int r = 0; r < steps; ++r) {
    const std::vector<Point> next0 = FindNext(image, ends[0]);
    const std::vector<Point> next1 = FindNext(image, ends[1]);
    if (next0.size() != 2 || next1.size() != 2) break;
    // One of an end's two continuations may be where it came from; taking the other keeps the walk
    // from turning back.
    const Point new0 = next0[0] == previous[0] ? next0[1] : next0[0];
    const Point new1 = next1[0] == previous[1] ? next1[1] : next1[0];
    // Pixel stairs make a short slanted edge look bent, so straightness is tested from the seventh
    // step on. When the test fails, the ends of the step before are kept.
    if (r >= 6 && !Point::AreCollinear(new0, new1, start)) break;
    previous[0] = ends[0];
    previous[1] = ends[1];
    ends[0] = new0;
    ends[1] = new1;
  }
  return Line::CreateLine(ends[0], ends[1]);
}

Point Center(const FinderPattern& p) { return Point(p.x, p.y); }

}  // namespace

// The first match in list order takes the sighting: its centre moves to the mean of its sightings,
// while its module size stays that of the first. So (10, 10) seen once and (11, 12) become (10.5,
// 11) with count 2. A merge adds one whatever pattern.count is; both detectors pass 1.
void FinderPatternDetector::AddCandidate(const FinderPattern& pattern,
                                         std::vector<FinderPattern>* list) {
  for (FinderPattern& q : *list) {
    const float size_difference = std::fabs(q.module_size - pattern.module_size);
    if (std::fabs(q.x - pattern.x) <= q.module_size &&
        std::fabs(q.y - pattern.y) <= pattern.module_size &&
        (size_difference <= q.module_size || size_difference <= 1.0f)) {
      q.x = (q.x * q.count + pattern.x) / (q.count + 1);
      q.y = (q.y * q.count + pattern.y) / (q.count + 1);
      q.count += 1;
      return;
    }
  }
  list->push_back(pattern);
}

// Slides a window of five runs over the rows, one run at a time. What the lists hold on entry
// stays and is merged and pruned along with the new finds.
void FinderPatternDetector::Detect(const BwImage& image,
                                   std::vector<FinderPattern>* results,
                                   std::vector<FinderPattern>* inverted_results) {
  CHECK(results != nullptr);
  CHECK(inverted_results != nullptr);
  const int height = image.height();
  for (int y = 0; y < height; ++y) {
    const ImageRow& row = image.GetRleRow(y);
    const int runs = static_cast<int>(row.rle.size());
    if (runs < 5) continue;
    int i = 0;
    while (i + 4 < runs) {
      const int c[5] = {row.rle[i], row.rle[i + 1], row.rle[i + 2],
                        row.rle[i + 3], row.rle[i + 4]};
      if (!CheckPattern(c) || y == 0 || y >= height - 1) {
        ++i;
        continue;
      }
      // Runs with odd index are black: such a window is a dark pattern.
      const bool normal = i % 2 == 1;
      // The middle column of the centre run, where the vertical walk goes: start 28 and length 12
      // give 34.
      const int x = row.rle_position[i + 2] + row.rle[i + 2] / 2;
      const int horizontal_total = c[0] + c[1] + c[2] + c[3] + c[4];
      float centre_y;
      int vertical_total;
      float centre_x;
      // The order matters: the vertical walk writes the centre_y that the row checks read.
      // Truncation may pick a row just off the centre, so the rows above and below get a try too.
      const bool found =
          CrossCheckVertical(image, x, y, row.rle[i + 2], normal,
                             horizontal_total, &centre_y, &vertical_total) &&
          (CheckPatternHorizontal(image, static_cast<int>(centre_y), x,
                                  horizontal_total, normal, &centre_x) ||
           CheckPatternHorizontal(image, static_cast<int>(centre_y - 1), x,
                                  horizontal_total, normal, &centre_x) ||
           CheckPatternHorizontal(image, static_cast<int>(centre_y + 1), x,
                                  horizontal_total, normal, &centre_x));
      if (!found) {
        ++i;
        continue;
      }
      FinderPattern pattern;
      pattern.x = centre_x;
      pattern.y = centre_y;
      // Each total spans seven modules, so dividing the sum by 14 averages both directions: (28 +
      // 28) / 14 = 4.
      pattern.module_size = (vertical_total + horizontal_total) / 14.0f;
      pattern.count = 1;
      AddCandidate(pattern, normal ? results : inverted_results);
      // The last two runs of the window stay in play, since its closing ring run may open another
      // match.
      i += 3;
    }
  }
  // Pruning waits for the last row because the counts it ranks by are complete only then.
  if (results->size() >= 10) SelectBestCandidates(results);
  if (inverted_results->size() >= 10) SelectBestCandidates(inverted_results);
}

// Looks for dark-light-dark runs and confirms them by walking columns of the light part. Sightings
// merge in a list of their own, so their counts compete only with each other; `results` is read
// just for its module sizes.
void FinderPattern151Detector::Detect(const BwImage& image, int x_min,
                                      int x_max, int y_min, int y_max,
                                      std::vector<FinderPattern>* results) {
  CHECK(results != nullptr);
  const int height = image.height();
  std::vector<FinderPattern> local;
  for (int y = std::max(y_min, 0); y < std::min(y_max, height); ++y) {
    if (y <= 0 || y >= height - 1) continue;
    const ImageRow& row = image.GetRleRow(y);
    const int runs = static_cast<int>(row.rle.size());
    if (runs == 0) continue;
    // Setting the low bit moves from a light run to the dark one after it, so j - 2 and j are the
    // dark sides of light run j - 1.
    const int k0 = RunContaining(row, x_min) | 1;
    for (int j = k0 + 2; j < runs && row.rle_position[j - 2] <= x_max; j += 2) {
      const int a = row.rle[j - 2];
      const int m = row.rle[j - 1];
      const int b = row.rle[j];
      const int total = a + m + b;
      // The light part should fill five sevenths: 4 + 20 + 4 wants 20, give or take 2.
      if (total < 7 ||
          std::abs(static_cast<int>(static_cast<float>(total) / 7 * 5) - m) >
              total / 10 ||
          std::abs(a - b) > total / 10) {
        continue;
      }
      // Columns are tried from the left until one reads 1:5:1 vertically too, so a stray mark in
      // one column does not lose the pattern. The break at the end limits this to one sighting per
      // run triple.
      for (int k = row.rle_position[j - 1]; k <= row.rle_position[j]; ++k) {
        int yy = y;
        int light_up = 0;
        while (yy >= 0 && !image.Get(k, yy)) {
          ++light_up;
          --yy;
        }
        if (yy < 0) continue;
        int dark_up = 0;
        while (yy >= 0 && image.Get(k, yy) && dark_up <= m) {
          ++dark_up;
          --yy;
        }
        // Unlike in CrossCheckVertical, the outer dark run must end inside the image.
        if (yy < 0 || dark_up > m) continue;
        yy = y + 1;
        int light_down = 0;
        while (yy < height && !image.Get(k, yy)) {
          ++light_down;
          ++yy;
        }
        if (yy >= height) continue;
        int dark_down = 0;
        while (yy < height && image.Get(k, yy) && dark_down <= m) {
          ++dark_down;
          ++yy;
        }
        if (yy >= height || dark_down >= m) continue;
        const int vertical = light_up + dark_up + light_down + dark_down;
        if (vertical < 7 || 5 * std::abs(vertical - total) >= 2 * total) {
          continue;
        }
        if (std::abs(static_cast<int>(static_cast<float>(vertical) / 7 * 5) -
                     (light_up + light_down)) > vertical / 10 ||
            std::abs(dark_up - dark_down) > vertical / 10) {
          continue;
        }
        FinderPattern pattern;
        // Run j starts where the light part ends, so half of m back is its middle: 54 - 20 / 2 =
        // 44. The row is found alike from the first dark row below: 44 - 20 / 2 = 34.
        pattern.x = row.rle_position[j] - m / 2.0f;
        pattern.y = static_cast<float>(y + 1 + light_down) -
                    (light_up + light_down) / 2.0f;
        pattern.module_size = (vertical + total) / 14.0f;
        pattern.count = 1;
        pattern.from_151_detector = true;
        FinderPatternDetector::AddCandidate(pattern, &local);
        break;
      }
    }
  }
  if (local.empty()) return;
  // A lone pattern is taken whatever sizes `results` holds.
  if (local.size() == 1) {
    results->push_back(local[0]);
    return;
  }
  float mean = 0;
  // The mean stays 0 when `results` is empty, which turns off the size filter below.
  for (const FinderPattern& p : *results) mean += p.module_size;
  if (!results->empty()) mean /= results->size();
  const FinderPattern* chosen = nullptr;
  for (const FinderPattern& p : local) {
    // A mean of 4 admits sizes between 3.2 and 4.8; among those the highest count wins.
    if (mean != 0 && !(std::fabs(p.module_size - mean) < 0.2f * mean)) continue;
    if (chosen == nullptr || p.count > chosen->count ||
        (p.count == chosen->count &&
         std::fabs(p.module_size - mean) >
             std::fabs(chosen->module_size - mean))) {
      chosen = &p;
    }
  }
  if (chosen != nullptr) results->push_back(*chosen);
}

// Moves bottom-left by the vector from top-left to top-right: (10, 110) + (100, 0) = (110, 110).
// It reads no pixels and cannot fail, but is exact only for a symbol seen without perspective.
void ReplaceFourthCornerParallelogramApproximation(FinderPatterns& patterns) {
  patterns.fourth_corner = FinderPattern();
  patterns.fourth_corner.x =
      patterns.top_right.x - patterns.top_left.x + patterns.bottom_left.x;
  patterns.fourth_corner.y =
      patterns.top_right.y - patterns.top_left.y + patterns.bottom_left.y;
}

bool ReplaceFourthCornerFinderPatternExtrapolation(const BwImage& image,
                                                   FinderPatterns& patterns) {
  auto step_of = [](const FinderPattern& p) {
    // Half a module per step cannot leap over a gap one module wide; below 4 pixels a module the
    // walk goes pixel by pixel.
    const int step = static_cast<int>(p.module_size / 2);
    return step < 2 ? 1 : step;
  };
  // Five modules of reach is twice the 2.5 from a pattern's centre to its ring.
  const std::optional<Point> edge1 = FindEdgeCenter(
      image, Center(patterns.top_left), Center(patterns.top_right),
      static_cast<int>(5 * patterns.top_right.module_size),
      step_of(patterns.top_right));
  const std::optional<Point> edge2 = FindEdgeCenter(
      image, Center(patterns.top_left), Center(patterns.bottom_left),
      static_cast<int>(5 * patterns.bottom_left.module_size),
      step_of(patterns.bottom_left));
  if (!edge1 || !edge2) return false;
  // The ring's inner edge is five modules long, so two modules each way from its middle stay clear
  // of the corners.
  const std::optional<Line> line1 = FindLine(
      image, *edge1, static_cast<int>(2 * patterns.top_right.module_size));
  const std::optional<Line> line2 = FindLine(
      image, *edge2, static_cast<int>(2 * patterns.bottom_left.module_size));
  if (!line1 || !line2) return false;
  const Line through_top_right =
      Line::CreateParallelLineWithPoint(*line1, Center(patterns.top_right));
  const Line through_bottom_left =
      Line::CreateParallelLineWithPoint(*line2, Center(patterns.bottom_left));
  const std::optional<Point> corner =
      through_top_right.Intersect(through_bottom_left);
  if (!corner || !corner->IsInRange(image.width(), image.height())) {
    return false;
  }
  patterns.fourth_corner = FinderPattern();
  patterns.fourth_corner.x = corner->x;
  patterns.fourth_corner.y = corner->y;
  return true;
}

}  // namespace qrcode
}  // namespace pelindor
