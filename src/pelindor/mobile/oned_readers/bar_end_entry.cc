#include "pelindor/mobile/oned_readers/bar_end_entry.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "pelindor/mobile/oned_readers/oned_helper.h"

namespace pelindor {
namespace {

// The widest quiet zone looked at beside a read line's end bar, in the
// line's average runs: about ten modules, a few elements of any symbol.
constexpr int kQuietWindowRuns = 6;
// Of how many bars from a read line's end the widest is followed along its
// length: a narrow bar's ends blur into its surroundings first.
constexpr int kFollowedBars = 5;
// How many rows in a row a followed bar may be lost (noise, a pixel of
// slant) before it counts as ended.
constexpr int kMaxLostRows = 2;
// The band of rows through the middle of the followed bar, in shares of
// its length, where the quiet zone is looked at.
constexpr float kBandFrom = 0.4f;
constexpr float kBandTo = 0.6f;
// How many bars a row of the band must show in the quiet zone, at least
// half an average run wide each (noise leaves specks).
constexpr int kBarsInQuietZone = 2;
// The widest space, in average runs of the read line, between the end bar
// and the nearest of those bars: about four modules, the widest space
// inside a symbol. A symbol beside the read one (an add-on after an
// EAN-13) stands farther off.
constexpr float kNearestGapRuns = 2.5f;

// The run of `row` that holds pixel x, or -1.
int RunAt(const ImageRow& row, int x) {
  if (x < 0 || x >= row.Length()) return -1;
  return static_cast<int>(std::upper_bound(row.rle_position.begin(), row.rle_position.end(), x) -
                          row.rle_position.begin()) -
         1;
}

// The bar at one end of a read line: the dark run holding pixel `x`, or
// else `other` (a read of a mirrored row ends a pixel off); -1 if neither.
int BarAt(const ImageRow& row, int x, int other) {
  for (const int at : {x, other}) {
    const int j = RunAt(row, at);
    if (j >= 0 && j % 2 == 1) return j;
  }
  return -1;
}

struct BarOnRow {
  int row;
  int begin;
  int end;
};

// The bar at run j of row `index` on every built row along its length, up
// to `max_rows` away on either side, row `index` first.
std::vector<BarOnRow> FollowBar(const BwImage& image, int index, int j, int max_rows) {
  const ImageRow& row = image.GetRleRow(index);
  const int width = row.rle[j];
  std::vector<BarOnRow> bar = {{index, row.rle_position[j], row.rle_position[j] + width}};
  for (const int step : {-1, 1}) {
    int begin = bar.front().begin;
    int end = bar.front().end;
    int lost = 0;
    for (int k = index + step, rows = 1; k >= 0 && k < image.height() && rows <= max_rows;
         k += step, ++rows) {
      const ImageRow& other = image.GetRleRow(k);
      if (other.index < 0) continue;
      const int m = RunAt(other, (begin + end) / 2);
      if (m < 0 || m % 2 == 0 || 2 * other.rle[m] + 1 < width || other.rle[m] > 2 * width + 1) {
        if (++lost > kMaxLostRows) break;
        continue;
      }
      lost = 0;
      begin = other.rle_position[m];
      end = begin + other.rle[m];
      bar.push_back({k, begin, end});
    }
  }
  return bar;
}

// Whether `row` shows bars beside `edge` (before it when `before`, else
// after it) within `window` pixels, the nearest as close as a space inside
// a symbol.
bool BarsBeside(const ImageRow& row, int edge, bool before, int window, float average_run) {
  const int min_width = std::max(1, static_cast<int>(average_run / 2));
  int bars = 0;
  int nearest = window;
  for (int q = 1; OnedHelper::HasRun(row, q); q += 2) {
    if (row.rle[q] < min_width) continue;
    const int gap =
        before ? edge - (row.rle_position[q] + row.rle[q]) : row.rle_position[q] - edge;
    if (gap > 0 && gap < window) {
      ++bars;
      nearest = std::min(nearest, gap);
    }
  }
  return bars >= kBarsInQuietZone && static_cast<float>(nearest) <= kNearestGapRuns * average_run;
}

// Whether the quiet zone beside the end bar at run j of row `index` (before
// it when `before`, else after it), empty on that row, holds bars on most
// rows through the middle of the symbol's bars.
bool QuietZoneHoldsBarsMidway(const BwImage& image, int index, int j, bool before,
                              float average_run, int max_rows) {
  const ImageRow& row = image.GetRleRow(index);
  const int space = before ? j - 1 : j + 1;
  const int inward = before ? 2 : -2;
  if (!OnedHelper::HasRun(row, space) || !OnedHelper::HasRun(row, j + kFollowedBars * inward)) {
    return false;
  }
  const int window = static_cast<int>(kQuietWindowRuns * average_run);
  int followed = j;
  for (int n = 1; n < kFollowedBars; ++n) {
    if (row.rle[j + n * inward] > row.rle[followed]) followed = j + n * inward;
  }
  // How far the end bar's outer edge lies from the followed bar's.
  const int offset = before ? row.rle_position[followed] - row.rle_position[j]
                            : (row.rle_position[j] + row.rle[j]) -
                                  (row.rle_position[followed] + row.rle[followed]);
  // Bars where the read line saw its quiet zone (a label's edge, a dark
  // ground beside a narrow one) lie alike along the symbol.
  const int own_edge = before ? row.rle_position[j] : row.rle_position[j] + row.rle[j];
  if (BarsBeside(row, own_edge, before, window, average_run)) return false;
  const std::vector<BarOnRow> bar = FollowBar(image, index, followed, max_rows);
  const auto [low, high] = std::minmax_element(
      bar.begin(), bar.end(), [](const BarOnRow& a, const BarOnRow& b) { return a.row < b.row; });
  const float length = static_cast<float>(high->row - low->row);
  const float from = static_cast<float>(low->row) + kBandFrom * length;
  const float to = static_cast<float>(low->row) + kBandTo * length;
  int rows = 0;
  int showing = 0;
  for (const BarOnRow& on : bar) {
    if (static_cast<float>(on.row) < from || static_cast<float>(on.row) > to) continue;
    ++rows;
    const int edge = before ? on.begin - offset : on.end + offset;
    if (BarsBeside(image.GetRleRow(on.row), edge, before, window, average_run)) ++showing;
  }
  // A few rows of a band may show bars by chance (text printed beside a
  // symbol, a speck); two thirds of three or more do not.
  return rows >= 3 && 3 * showing >= 2 * rows;
}

bool LineEntersThroughBarEnds(const BwImage& image, const Point& a, const Point& b) {
  const int index = static_cast<int>(a.y);
  if (index < 0 || index >= image.height()) return false;
  const ImageRow& row = image.GetRleRow(index);
  if (row.index < 0) return false;
  const int left = static_cast<int>(std::min(a.x, b.x));
  const int right = static_cast<int>(std::max(a.x, b.x));
  const int first = BarAt(row, left, left + 1);
  const int last = BarAt(row, right - 1, right);
  if (first < 0 || last <= first) return false;
  const float average_run =
      static_cast<float>(right - left) / static_cast<float>(last - first + 1);
  // No symbol's bars run longer than many times its length.
  const int max_rows = right - left;
  return QuietZoneHoldsBarsMidway(image, index, first, /*before=*/true, average_run, max_rows) ||
         QuietZoneHoldsBarsMidway(image, index, last, /*before=*/false, average_run, max_rows);
}

}  // namespace

bool EntersThroughBarEnds(const BwImage& image, const Candidate& candidate) {
  const size_t lines = candidate.points.size() / 2;
  if (lines == 0) return false;
  for (const size_t line : {size_t{0}, lines / 2, lines - 1}) {
    if (LineEntersThroughBarEnds(image, candidate.points[2 * line],
                                 candidate.points[2 * line + 1])) {
      return true;
    }
  }
  return false;
}

}  // namespace pelindor
