#include "pelindor/mobile/candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <string>

namespace pelindor {
namespace {

struct Rect {
  float min_x;
  float min_y;
  float max_x;
  float max_y;

  float Area() const { return (max_x - min_x) * (max_y - min_y); }
};

// The box of a candidate's points, at least one pixel wide and high.
Rect GetBoundingBox(const Candidate& candidate) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  Rect box{kLargest, kLargest, 0, 0};
  if (candidate.points.empty()) return box;
  for (const Point& point : candidate.points) {
    box.min_x = std::min(box.min_x, point.x);
    box.min_y = std::min(box.min_y, point.y);
    box.max_x = std::max(box.max_x, point.x);
    box.max_y = std::max(box.max_y, point.y);
  }
  if (box.min_x == box.max_x) box.max_x += 1;
  if (box.min_y == box.max_y) box.max_y += 1;
  return box;
}

// Touching edges overlap; NaN never does.
bool Overlap(const Rect& a, const Rect& b) {
  return a.max_x >= b.min_x && b.max_x >= a.min_x && a.max_y >= b.min_y &&
         b.max_y >= a.min_y;
}

bool OverlapsMostly(const Rect& a, const Rect& b) {
  if (!Overlap(a, b)) return false;
  const float intersection =
      (std::min(a.max_x, b.max_x) - std::max(a.min_x, b.min_x)) *
      (std::min(a.max_y, b.max_y) - std::max(a.min_y, b.min_y));
  return intersection / std::min(a.Area(), b.Area()) > 0.7f;
}

// Whether the segment between the first two points is more horizontal than
// vertical. A candidate without two points counts as vertical.
bool IsHorizontal(const Candidate& candidate) {
  if (candidate.points.size() < 2) return false;
  const Point& p0 = candidate.points[0];
  const Point& p1 = candidate.points[1];
  const float dx = std::fabs(p0.x - p1.x);
  const float dy = std::fabs(p0.y - p1.y);
  return dy < dx;
}

// The box of a one-dimensional candidate's scan-line ends, with `along` the
// extent in the scan-line direction and `across` the other one.
struct ScanSpan {
  float along_min, along_max, across_min, across_max;
};

ScanSpan SpanOf(const Candidate& candidate, bool horizontal) {
  const Rect box = GetBoundingBox(candidate);
  return horizontal ? ScanSpan{box.min_x, box.max_x, box.min_y, box.max_y}
                    : ScanSpan{box.min_y, box.max_y, box.min_x, box.max_x};
}

bool SameVoteFamily(BarcodeFormat a, BarcodeFormat b) {
  const int upc_ean_13 = EAN_13 | UPC_A;
  return a == b || ((a & upc_ean_13) != 0 && (b & upc_ean_13) != 0);
}

// The text as its EAN-13 number: a UPC-A number is an EAN-13 one with a
// leading zero.
std::string AsEan13(const Candidate& candidate) {
  return candidate.format == UPC_A ? "0" + candidate.text : candidate.text;
}

// Of two reads of one symbol, the one read on at least three times as many
// scan lines wins.
bool Outvotes(const Candidate& strong, const Candidate& weak) {
  constexpr int64_t kOutvoteFactor = 3;
  return static_cast<int64_t>(weak.votes) * kOutvoteFactor <= strong.votes;
}

// A read of one or two scan lines that another read contradicts without
// outvoting it: a single damaged row can pass an EAN-13 or UPC-A check digit,
// so either of the two may be the wrong one. Reads of more lines on both
// sides are two symbols.
bool UndecidedConflict(const Candidate& a, const Candidate& b) {
  constexpr int kFewLines = 2;
  return std::min(a.votes, b.votes) <= kFewLines;
}

// Truncation toward zero that saturates instead of overflowing.
int64_t SaturatingTruncate(float value) {
  if (std::isnan(value)) return 0;
  constexpr float kLimit = static_cast<float>(std::numeric_limits<int32_t>::max());
  return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

class SortCandidate {
 public:
  SortCandidate(int width, int height) : width_(width), height_(height) {}

  bool operator()(const Candidate& lhs, const Candidate& rhs) const {
    const bool lhs_qr = lhs.format == QR_CODE;
    const bool rhs_qr = rhs.format == QR_CODE;
    if (lhs_qr != rhs_qr) return lhs_qr;
    return GetDistance(lhs) < GetDistance(rhs);
  }

  // The squared distance between the box centre and the image centre, in
  // doubled coordinates.
  int64_t GetDistance(const Candidate& candidate) const {
    const Rect box = GetBoundingBox(candidate);
    const int64_t dx = SaturatingTruncate((static_cast<float>(width_) - box.max_x) - box.min_x);
    const int64_t dy = SaturatingTruncate((static_cast<float>(height_) - box.max_y) - box.min_y);
    return dx * dx + dy * dy;
  }

 private:
  int width_;
  int height_;
};

}  // namespace

bool ReadsAnotherTextAcross(const Candidate& other, const Candidate& read) {
  if (!IsOnedFormat(read.format) || read.points.size() < 2 || other.points.size() < 2 ||
      !SameVoteFamily(read.format, other.format) || AsEan13(read) == AsEan13(other)) {
    return false;
  }
  const bool horizontal = IsHorizontal(other);
  if (IsHorizontal(read) != horizontal) return false;
  const ScanSpan o = SpanOf(other, horizontal);
  const ScanSpan r = SpanOf(read, horizontal);
  const float overlap = std::min(o.along_max, r.along_max) - std::max(o.along_min, r.along_min);
  const float shorter = std::min(o.along_max - o.along_min, r.along_max - r.along_min);
  if (!(overlap > 0 && overlap >= 0.5f * shorter)) return false;
  const float gap = std::max(o.across_min - r.across_max, r.across_min - o.across_max);
  const float reach = std::max(r.across_max - r.across_min, 0.25f * (r.along_max - r.along_min));
  return gap <= reach;
}

void Candidates::Merge(const Candidate& candidate) {
  const bool oned = IsOnedFormat(candidate.format);
  if (oned) {
    const bool horizontal = IsHorizontal(candidate);
    for (Candidate& stored : candidates) {
      if (IsOnedFormat(stored.format) && stored.format == candidate.format &&
          IsHorizontal(stored) == horizontal && stored.text == candidate.text) {
        stored.votes += candidate.votes;
        stored.points.insert(stored.points.end(), candidate.points.begin(),
                             candidate.points.end());
        return;
      }
    }
  } else {
    const Rect box = GetBoundingBox(candidate);
    for (const Candidate& stored : candidates) {
      if (!IsOnedFormat(stored.format) && stored.format == candidate.format &&
          Overlap(GetBoundingBox(stored), box) && stored.text == candidate.text) {
        return;
      }
    }
  }
  candidates.push_back(candidate);
}

void Candidates::Merge(const Candidates& other) {
  if (&other == this) {
    const Candidates copy = other;
    Merge(copy);
    return;
  }
  for (const Candidate& candidate : other.candidates) Merge(candidate);
}

void Candidates::RemoveConflictingOnedReads() {
  const size_t n = candidates.size();
  auto conflict = [this](size_t i, size_t j) {
    return ReadsAnotherTextAcross(candidates[i], candidates[j]) ||
           ReadsAnotherTextAcross(candidates[j], candidates[i]);
  };
  // Misreads that a clear majority overrules go first, strongest reads first,
  // so that an overruled read cannot take a separate weaker one down with it.
  std::vector<size_t> by_votes(n);
  std::iota(by_votes.begin(), by_votes.end(), size_t{0});
  std::stable_sort(by_votes.begin(), by_votes.end(), [this](size_t a, size_t b) {
    return candidates[a].votes > candidates[b].votes;
  });
  std::vector<bool> removed(n, false);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = by_votes[k];
    for (size_t m = 0; m < k && !removed[i]; ++m) {
      const size_t j = by_votes[m];
      removed[i] = !removed[j] && conflict(i, j) && Outvotes(candidates[j], candidates[i]);
    }
  }
  std::vector<bool> undecided(n, false);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (!removed[i] && !removed[j] && conflict(i, j) &&
          UndecidedConflict(candidates[i], candidates[j])) {
        undecided[i] = undecided[j] = true;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) removed[i] = removed[i] || undecided[i];
  std::vector<Candidate> kept;
  kept.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!removed[i]) kept.push_back(std::move(candidates[i]));
  }
  candidates = std::move(kept);
}

void Candidates::Dedup() {
  for (size_t i = 0; i < candidates.size(); ++i) {
    Rect a = GetBoundingBox(candidates[i]);
    size_t j = i + 1;
    while (j < candidates.size()) {
      const Rect b = GetBoundingBox(candidates[j]);
      if (!OverlapsMostly(a, b)) {
        ++j;
        continue;
      }
      Candidate& first = candidates[i];
      Candidate& second = candidates[j];
      if (IsOnedFormat(first.format)) {
        if (!IsOnedFormat(second.format)) {
          ++j;
          continue;
        }
        if (first.votes > second.votes) {
          candidates.erase(candidates.begin() + j);
          continue;
        }
        first = std::move(second);
        candidates.erase(candidates.begin() + j);
        a = GetBoundingBox(candidates[i]);
        j = i + 1;
        continue;
      }
      if (second.format == first.format && !IsOnedFormat(second.format) &&
          second.text == first.text) {
        candidates.erase(candidates.begin() + j);
        continue;
      }
      ++j;
    }
  }
}

void Candidates::Sort(int width, int height) {
  std::sort(candidates.begin(), candidates.end(), SortCandidate(width, height));
}

void Candidates::RemoveDuplicateInvalidCodes() {
  std::map<BarcodeFormat, size_t> first_of_format;
  size_t i = 0;
  while (i < candidates.size()) {
    const BarcodeFormat format = candidates[i].format;
    auto [slot, inserted] = first_of_format.emplace(format, i);
    if (inserted) {
      ++i;
      continue;
    }
    const int later = candidates[i].dedup_counter;
    const int kept = candidates[slot->second].dedup_counter;
    if (later == 0 && kept == 0) {
      ++i;
      continue;
    }
    if (kept != 0 && (later == 0 || later > kept)) {
      candidates[slot->second] = std::move(candidates[i]);
    }
    candidates.erase(candidates.begin() + i);
  }
}

}  // namespace pelindor
