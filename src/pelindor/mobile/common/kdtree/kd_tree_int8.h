// Nearest-neighbour search over a fixed set of points with eight signed
// 8-bit coordinates, each carrying an int value. A builder collects the
// points and builds the tree once; the tree is read-only afterwards and may
// be queried from several threads.
#ifndef PELINDOR_MOBILE_COMMON_KDTREE_KD_TREE_INT8_H_
#define PELINDOR_MOBILE_COMMON_KDTREE_KD_TREE_INT8_H_

#include <cstdint>
#include <vector>

namespace pelindor {

class KdTreeInt8 {
 public:
  static constexpr int kNumDimensions = 8;

  // Two words: a leaf has bit 0 of word 0 set, its point count in bits 1..31
  // and the index of its first point in word 1; an inner node has its split
  // dimension in bits 1..23, its split value (int8) in bits 24..31 and its
  // left child's index in word 1, the right child being the next node.
  // Points whose coordinate is at most the split value go left.
  struct Node {
    uint32_t word0 = 0;
    uint32_t word1 = 0;

    static Node Leaf(int count, int first_point);
    static Node Inner(int dimension, int8_t value, int left_child);
    bool is_leaf() const { return (word0 & 1u) != 0; }
    int count() const { return static_cast<int>(word0 >> 1); }
    int first_point() const { return static_cast<int>(word1); }
    int dimension() const { return static_cast<int>((word0 >> 1) & 0x7FFFFFu); }
    int8_t split_value() const { return static_cast<int8_t>(word0 >> 24); }
    int left_child() const { return static_cast<int>(word1); }
  };

  struct QueryResult {
    // Squared Euclidean distance to `point`; 0 when nothing was found.
    int distance = 0;
    // The found point's coordinates and value inside the tree, or null.
    const int8_t* point = nullptr;
    const int* value = nullptr;
  };

  KdTreeInt8(std::vector<Node>&& nodes, std::vector<int8_t>&& points,
             std::vector<int>&& values);

  // The nearest point whose squared distance is strictly below
  // `max_distance`, searched best first until more than
  // `max_visited_points` points were examined. Of equally near points the
  // first one examined wins.
  QueryResult Query(const int8_t* query, int max_distance,
                    int max_visited_points) const;

  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<int8_t>& points() const { return points_; }
  const std::vector<int>& values() const { return values_; }

 private:
  std::vector<Node> nodes_;
  std::vector<int8_t> points_;
  std::vector<int> values_;
};

class KdTreeInt8Builder {
 public:
  struct Options {
    // Must be positive.
    int max_points_per_leaf = 16;
    // When positive, room for this many points is reserved.
    int expected_points = 0;
  };

  explicit KdTreeInt8Builder(const Options& options);
  KdTreeInt8Builder(const KdTreeInt8Builder&) = default;

  // Appends the eight coordinates at `point` with `value`.
  void Add(const int8_t* point, int value);

  // Moves the points into a new tree owned by the caller and leaves the
  // builder empty. At least one point must have been added; a range of more
  // than max_points_per_leaf identical points cannot be split and is a
  // fatal error.
  KdTreeInt8* Build();

 private:
  void BuildSubtree(int node, int start, int limit);
  void FindSplitDimensionAndValue(int start, int limit, int* dimension,
                                  int8_t* value) const;
  int PartitionPoints(int start, int limit, int dimension, int8_t value);
  void SwapPoints(int i, int j);

  int max_points_per_leaf_;
  std::vector<int8_t> points_;
  std::vector<int> values_;
  std::vector<KdTreeInt8::Node> nodes_;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_KDTREE_KD_TREE_INT8_H_
