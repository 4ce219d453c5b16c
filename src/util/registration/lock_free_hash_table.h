// A hash table from string keys to values whose readers take no lock.
//
// Readers (find, iteration) never block, allocate or count references, also
// while a writer inserts, erases or grows the table: nodes are fully built
// before a single release store links them, the bucket array is replaced
// (never changed in place) when the table grows, and no node or array is
// freed before the table itself is destroyed. Writers serialise on a mutex.
// Erasing while another thread grows the same table is not supported.
//
// A node already linked into an older array joins a newer array's chain
// either itself (when it can end that chain) or through a reference node,
// so its own next pointer never changes once it is shared.
#ifndef UTIL_REGISTRATION_LOCK_FREE_HASH_TABLE_H_
#define UTIL_REGISTRATION_LOCK_FREE_HASH_TABLE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "base/logging.h"
#include "util/bits/bits.h"

namespace util_registration {
namespace internal {

// Hash: a callable from absl::string_view to an unsigned integer.
template <typename Value, typename Hash>
class LockFreeHashTable {
 public:
  using value_type = std::pair<const std::string, Value>;

 private:
  struct ValueNode;
  struct Node {
    explicit Node(bool value) : is_value(value) {}
    virtual ~Node() = default;
    std::atomic<Node*> next{nullptr};
    const bool is_value;
    // Whether the node sits in some bucket chain (writers only).
    bool linked = false;
    ValueNode* GetValueNode();
  };
  struct ValueNode : Node {
    template <typename... Args>
    ValueNode(std::string key, Args&&... args)
        : Node(true), entry(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...)) {}
    value_type entry;
  };
  struct ReferenceNode : Node {
    explicit ReferenceNode(ValueNode* value) : Node(false), target(value) {}
    ValueNode* const target;
  };
  struct BucketArray {
    explicit BucketArray(uint64_t max_size) : count(max_size), mask(max_size - 1) {
      CHECK_GE(max_size, 1u);
      CHECK_EQ((max_size - 1) & max_size, 0u);
      buckets = std::make_unique<std::atomic<Node*>[]>(count);
      for (uint64_t i = 0; i < count; ++i) buckets[i].store(nullptr, std::memory_order_relaxed);
    }
    const uint64_t count;
    const uint64_t mask;
    std::unique_ptr<std::atomic<Node*>[]> buckets;
  };

 public:
  class iterator {
   public:
    iterator() = default;
    value_type& operator*() const { return node_->GetValueNode()->entry; }
    value_type* operator->() const { return &node_->GetValueNode()->entry; }
    iterator& operator++() {
      node_ = node_->next.load(std::memory_order_acquire);
      if (node_ == nullptr) SkipEmpty(bucket_ + 1);
      return *this;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.node_ == b.node_;
    }
    friend bool operator!=(const iterator& a, const iterator& b) { return !(a == b); }

   private:
    friend class LockFreeHashTable;
    iterator(BucketArray* array, uint64_t bucket, Node* node)
        : array_(array), bucket_(bucket), node_(node) {}
    void SkipEmpty(uint64_t bucket) {
      for (bucket_ = bucket; bucket_ < array_->count; ++bucket_) {
        node_ = array_->buckets[bucket_].load(std::memory_order_acquire);
        if (node_ != nullptr) return;
      }
      node_ = nullptr;
    }
    BucketArray* array_ = nullptr;
    uint64_t bucket_ = 0;
    Node* node_ = nullptr;
  };

  // Room for `capacity` keys: 2^ceil(log2(capacity)) buckets, 1 for 0.
  explicit LockFreeHashTable(uint64_t capacity = 0, Hash hash = Hash())
      : hash_(std::move(hash)) {
    CHECK_LE(capacity, uint64_t{1} << 62) << "capacity hint out of range";
    const uint64_t count =
        capacity == 0 ? 1 : uint64_t{1} << Bits::Log2Ceiling64(capacity);
    current_.store(new BucketArray(count), std::memory_order_release);
  }
  LockFreeHashTable(const LockFreeHashTable&) = delete;
  LockFreeHashTable& operator=(const LockFreeHashTable&) = delete;

  ~LockFreeHashTable() {
    delete current_.load(std::memory_order_relaxed);
    for (BucketArray* array : retired_arrays_) delete array;
    for (Node* node : nodes_) delete node;
  }

  iterator find(absl::string_view key) const {
    BucketArray* array = AcquireArray();
    const uint64_t bucket = hash_(key) & array->mask;
    for (Node* node = array->buckets[bucket].load(std::memory_order_acquire);
         node != nullptr; node = node->next.load(std::memory_order_acquire)) {
      if (node->GetValueNode()->entry.first == key) return iterator(array, bucket, node);
    }
    return end_of(array);
  }

  // Inserts (key, Value(args...)) unless the key is present; returns the
  // entry of the key and whether it was inserted.
  template <typename... Args>
  std::pair<iterator, bool> insert(absl::string_view key, Args&&... args) {
    if (iterator found = find(key); found != end()) return {found, false};
    absl::MutexLock lock(&mutex_);
    if (iterator found = find(key); found != end()) return {found, false};
    BucketArray* array = AcquireArray();
    if (static_cast<float>(size_.load(std::memory_order_relaxed)) >=
        0.7f * static_cast<float>(array->count)) {
      array = Grow(array);
    }
    auto* node = new ValueNode(std::string(key), std::forward<Args>(args)...);
    nodes_.push_back(node);
    const uint64_t bucket = hash_(key) & array->mask;
    Node* linked = Link(array, bucket, node);
    size_.fetch_add(1, std::memory_order_relaxed);
    return {iterator(array, bucket, linked), true};
  }

  // Unlinks the entry from the current array; its memory stays valid until
  // the table is destroyed. `*iter` becomes the end iterator.
  void erase(iterator* iter) {
    absl::MutexLock lock(&mutex_);
    CHECK(iter->array_ == AcquireArray()) << "Invalid iterator";
    BucketArray* array = iter->array_;
    std::atomic<Node*>* link = &array->buckets[iter->bucket_];
    for (Node* node = link->load(std::memory_order_relaxed); node != nullptr;
         node = link->load(std::memory_order_relaxed)) {
      if (node == iter->node_) {
        link->store(node->next.load(std::memory_order_relaxed),
                    std::memory_order_release);
        size_.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
      link = &node->next;
    }
    *iter = end_of(array);
  }

  iterator begin() const {
    iterator it(AcquireArray(), 0, nullptr);
    it.SkipEmpty(0);
    return it;
  }
  iterator end() const { return end_of(AcquireArray()); }

  uint64_t size() const { return size_.load(std::memory_order_relaxed); }
  uint64_t bucket_count() const { return AcquireArray()->count; }

 private:
  BucketArray* AcquireArray() const { return current_.load(std::memory_order_acquire); }
  static iterator end_of(BucketArray* array) {
    return iterator(array, array->count, nullptr);
  }

  // Links `node` at the head of `bucket`; returns the node now in the chain
  // (itself or a reference node to it).
  Node* Link(BucketArray* array, uint64_t bucket, ValueNode* node)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    std::atomic<Node*>& head = array->buckets[bucket];
    Node* first = head.load(std::memory_order_relaxed);
    Node* linked = node;
    if (!node->linked) {
      node->next.store(first, std::memory_order_relaxed);
      node->linked = true;
    } else if (first != nullptr || node->next.load(std::memory_order_relaxed) != nullptr) {
      // The node keeps its place in older chains; a new reference node
      // stands for it here.
      auto* reference = new ReferenceNode(node);
      nodes_.push_back(reference);
      reference->next.store(first, std::memory_order_relaxed);
      reference->linked = true;
      linked = reference;
    }
    head.store(linked, std::memory_order_release);
    return linked;
  }

  BucketArray* Grow(BucketArray* old) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    auto* grown = new BucketArray(old->count * 2);
    for (uint64_t bucket = 0; bucket < old->count; ++bucket) {
      for (Node* node = old->buckets[bucket].load(std::memory_order_relaxed);
           node != nullptr; node = node->next.load(std::memory_order_relaxed)) {
        ValueNode* value = node->GetValueNode();
        Link(grown, hash_(value->entry.first) & grown->mask, value);
      }
    }
    // Readers may still walk the old array; it lives until destruction.
    retired_arrays_.push_back(old);
    current_.store(grown, std::memory_order_release);
    return grown;
  }

  Hash hash_;
  absl::Mutex mutex_;
  std::vector<BucketArray*> retired_arrays_ ABSL_GUARDED_BY(mutex_);
  // Every node ever made, erased ones included; freed with the table.
  std::vector<Node*> nodes_ ABSL_GUARDED_BY(mutex_);
  std::atomic<uint64_t> size_{0};
  std::atomic<BucketArray*> current_{nullptr};
};

template <typename Value, typename Hash>
typename LockFreeHashTable<Value, Hash>::ValueNode*
LockFreeHashTable<Value, Hash>::Node::GetValueNode() {
  return is_value ? static_cast<ValueNode*>(this)
                  : static_cast<ReferenceNode*>(this)->target;
}

}  // namespace internal
}  // namespace util_registration

#endif  // UTIL_REGISTRATION_LOCK_FREE_HASH_TABLE_H_
