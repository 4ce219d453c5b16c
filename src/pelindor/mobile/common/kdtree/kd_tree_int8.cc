/*
 * Packs points with eight int8 coordinates into a binary tree held in flat arrays and searches it
 * for the nearest one. The builder gathers points and values in parallel arrays, then splits index
 * ranges recursively at a median of the widest-spread coordinate, reordering both arrays so that
 * each leaf is one contiguous run. Build moves the arrays into the tree, whose nodes refer to each
 * other by index with the root at 0. Query walks down to a leaf, queues the far sides it passed by
 * their bounds, and shrinks its search radius with every closer point.
 */
#include "pelindor/mobile/common/kdtree/kd_tree_int8.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <queue>
#include <utility>

#include "absl/container/inlined_vector.h"
#include "base/logging.h"

namespace pelindor {
namespace {

static_assert(KdTreeInt8::kNumDimensions == 8, "one 8-byte load per point");

// Eight int8 coordinates as eight int16 lanes.
inline __m128i Widen(const int8_t* coordinates) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coordinates));
  // Each 16-bit lane holds its byte twice, so the arithmetic shift leaves the byte sign-extended:
  // -3 is 0xFD, the lane 0xFDFD becomes 0xFFFD, again -3.
  return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
}

// Squared distance between a widened query and a point; exact in int32
// (at most 8 x 255^2).
inline int SquaredDistance(__m128i query, const int8_t* point) {
  const __m128i diff = _mm_sub_epi16(query, Widen(point));
  // Differences lie within ±255 and fit int16. The multiply-add leaves four int32 pair sums; the
  // two shuffles swap halves, then neighbours, to fold them into lane 0.
  __m128i sum = _mm_madd_epi16(diff, diff);
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

}  // namespace

KdTreeInt8::Node KdTreeInt8::Node::Leaf(int count, int first_point) {
  Node node;
  node.word0 = (static_cast<uint32_t>(count) << 1) | 1u;
  node.word1 = static_cast<uint32_t>(first_point);
  return node;
}

KdTreeInt8::Node KdTreeInt8::Node::Inner(int dimension, int8_t value,
                                         int left_child) {
  Node node;
  // The cast through uint8_t keeps a negative value from sign-extending over the lower bits.
  // Dimension 3 with value -1 gives 0xFF000006, whose clear bit 0 marks an inner node.
  node.word0 = (static_cast<uint32_t>(static_cast<uint8_t>(value)) << 24) |
               (static_cast<uint32_t>(dimension) << 1);
  node.word1 = static_cast<uint32_t>(left_child);
  return node;
}

// Nothing is checked here: Query expects the root at node 0, child and point indices within the
// arrays, and values[i] belonging to the eight coordinates from points[8 * i].
KdTreeInt8::KdTreeInt8(std::vector<Node>&& nodes, std::vector<int8_t>&& points,
                       std::vector<int>&& values)
    : nodes_(std::move(nodes)),
      points_(std::move(points)),
      values_(std::move(values)) {}

KdTreeInt8::QueryResult KdTreeInt8::Query(const int8_t* query,
                                          int max_distance,
                                          int max_visited_points) const {
  QueryResult result;
  if (nodes_.empty()) return result;
  // Starts as the caller's limit and then holds the best distance so far, so one strict comparison
  // serves both.
  int bound = max_distance;
  int visited = 0;
  using Entry = std::pair<int, int>;  // (lower bound, node index)
  // std::priority_queue puts its largest element on top; the reversed comparison brings up the
  // smallest bound.
  auto greater_bound = [](const Entry& a, const Entry& b) {
    return a.first > b.first;
  };
  // The subtrees left to visit, nearest bound first. A query of the codeword
  // table keeps a few at a time: held in place, the many queries of a scan
  // allocate nothing.
  std::priority_queue<Entry, absl::InlinedVector<Entry, 32>, decltype(greater_bound)> heap(
      greater_bound);
  heap.push({0, 0});
  const __m128i wide_query = Widen(query);
  while (!heap.empty()) {
    const auto [lower_bound, start_node] = heap.top();
    heap.pop();
    // Entries come out in ascending order, so once one exceeds the best distance, all those left
    // do too.
    if (lower_bound > bound) break;
    int index = start_node;
    while (!nodes_[index].is_leaf()) {
      const Node& node = nodes_[index];
      const int diff = query[node.dimension()] - node.split_value();
      const int left = node.left_child();
      // Must agree with PartitionPoints, which puts coordinates equal to the split value on the
      // left.
      const int near = diff <= 0 ? left : left + 1;
      const int far = diff <= 0 ? left + 1 : left;
      const int far_bound = lower_bound + diff * diff;
      if (far_bound <= bound) heap.push({far_bound, far});
      index = near;
    }
    const Node& leaf = nodes_[index];
    const int first = leaf.first_point();
    const int count = leaf.count();
    for (int p = first; p < first + count; ++p) {
      const int8_t* point = &points_[static_cast<size_t>(p) * kNumDimensions];
      const int distance = SquaredDistance(wide_query, point);
      if (distance < bound) {
        bound = distance;
        result.distance = distance;
        // Both pointers lead into the tree's own arrays, so the result must not outlive the tree.
        result.point = point;
        result.value = &values_[p];
      }
    }
    // Counted per whole leaf and tested afterwards: the first leaf is scanned in full even with a
    // limit of 0, and the limit can be overshot by part of a leaf.
    visited += count;
    if (visited > max_visited_points) break;
  }
  return result;
}

KdTreeInt8Builder::KdTreeInt8Builder(const Options& options)
    : max_points_per_leaf_(options.max_points_per_leaf) {
  CHECK(max_points_per_leaf_ > 0);
  if (options.expected_points > 0) {
    points_.reserve(static_cast<size_t>(options.expected_points) *
                    KdTreeInt8::kNumDimensions);
    values_.reserve(options.expected_points);
  }
}

void KdTreeInt8Builder::Add(const int8_t* point, int value) {
  // Nodes and loops address points by int, so the count may not exceed the int32 maximum.
  CHECK(points_.size() / KdTreeInt8::kNumDimensions <
        static_cast<unsigned long>(std::numeric_limits<int32_t>::max()));
  points_.insert(points_.end(), point, point + KdTreeInt8::kNumDimensions);
  values_.push_back(value);
}

KdTreeInt8* KdTreeInt8Builder::Build() {
  CHECK(points_.size() % KdTreeInt8::kNumDimensions == 0u);
  // The root's slot must exist before the recursion, which fills nodes by index.
  nodes_.assign(1, KdTreeInt8::Node());
  BuildSubtree(0, 0,
               static_cast<int>(points_.size() / KdTreeInt8::kNumDimensions));
  auto* tree = new KdTreeInt8(std::move(nodes_), std::move(points_),
                              std::move(values_));
  // A moved-from vector is valid but its content unspecified; clearing makes the builder reusable.
  nodes_.clear();
  points_.clear();
  values_.clear();
  return tree;
}

// Turns the points [start, limit) into the subtree at the existing slot `node`.
void KdTreeInt8Builder::BuildSubtree(int node, int start, int limit) {
  CHECK(start < limit);
  if (limit - start <= max_points_per_leaf_) {
    nodes_[node] = KdTreeInt8::Node::Leaf(limit - start, start);
    return;
  }
  int dimension = 0;
  int8_t value = 0;
  FindSplitDimensionAndValue(start, limit, &dimension, &value);
  const int mid = PartitionPoints(start, limit, dimension, value);
  // Happens when the median is also the maximum: {0, 10, 10} splits at 10 and all go left.
  // Recursing would repeat the same range forever, so it becomes a leaf, even above
  // max_points_per_leaf_.
  if (mid == start || mid == limit) {
    nodes_[node] = KdTreeInt8::Node::Leaf(limit - start, start);
    return;
  }
  const int left = static_cast<int>(nodes_.size());
  // Both children are allocated together because only the left index is stored. Growing may move
  // the array, hence nodes are passed as indices and not as references.
  nodes_.resize(nodes_.size() + 2);
  BuildSubtree(left, start, mid);
  BuildSubtree(left + 1, mid, limit);
  nodes_[node] = KdTreeInt8::Node::Inner(dimension, value, left);
}

void KdTreeInt8Builder::FindSplitDimensionAndValue(int start, int limit,
                                                   int* dimension,
                                                   int8_t* value) const {
  constexpr int kDims = KdTreeInt8::kNumDimensions;
  const int n = limit - start;
  int argmax = -1;
  double max_variance = 0;
  for (int d = 0; d < kDims; ++d) {
    int32_t sum = 0;
    int32_t sum_of_squares = 0;
    for (int p = start; p < limit; ++p) {
      const int v = points_[static_cast<size_t>(p) * kDims + d];
      sum += v;
      sum_of_squares += v * v;
    }
    const double mean = static_cast<double>(sum) / n;
    const double variance =
        static_cast<double>(sum_of_squares) / n - mean * mean;
    // Starting from 0 with a strict comparison, a constant dimension is never chosen, and ties go
    // to the lowest dimension.
    if (variance > max_variance) {
      max_variance = variance;
      argmax = d;
    }
  }
  CHECK(argmax != -1);
  std::vector<int8_t> coordinates(n);
  for (int p = start; p < limit; ++p) {
    coordinates[p - start] = points_[static_cast<size_t>(p) * kDims + argmax];
  }
  // Works on a copy, as the points must move as whole rows. {5, 1, 9, 3} yields element 2 of the
  // sorted order, 5.
  std::nth_element(coordinates.begin(), coordinates.begin() + n / 2,
                   coordinates.end());
  *dimension = argmax;
  *value = coordinates[n / 2];
}

// Points before i are at most `value`, those from `limit` on are greater. A point swapped in has
// not been examined, so i stays put. {5, 1, 9, 3} at 5 becomes {5, 1, 3, 9} and returns 3, the
// first index of the right side.
int KdTreeInt8Builder::PartitionPoints(int start, int limit, int dimension,
                                       int8_t value) {
  int i = start;
  while (i < limit) {
    if (points_[static_cast<size_t>(i) * KdTreeInt8::kNumDimensions +
                dimension] > value) {
      --limit;
      SwapPoints(i, limit);
    } else {
      ++i;
    }
  }
  return i;
}

void KdTreeInt8Builder::SwapPoints(int i, int j) {
  constexpr int kDims = KdTreeInt8::kNumDimensions;
  std::swap_ranges(points_.begin() + static_cast<ptrdiff_t>(i) * kDims,
                   points_.begin() + static_cast<ptrdiff_t>(i + 1) * kDims,
                   points_.begin() + static_cast<ptrdiff_t>(j) * kDims);
  // The value travels with its point, since the two are matched by index alone.
  std::swap(values_[i], values_[j]);
}

}  // namespace pelindor
