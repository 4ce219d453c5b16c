// Cheap thread-local variables without compiler thread-local storage.
//
// One process-wide pthread key holds, per thread, a zeroed block of
// kPerThreadSlots pointer-sized slots. Each variable owns one slot index,
// shared by all threads, and a destructor run at thread exit. Lookups skip
// pthread_getspecific in the common case through a cache indexed by the page
// of the current stack pointer: a thread only ever finds its own block there,
// because a cache entry is tagged with a page of its own stack.
#ifndef BASE_PER_THREAD_H_
#define BASE_PER_THREAD_H_

#include <atomic>
#include <cstdint>

#include "absl/base/attributes.h"
#include "absl/base/optimization.h"

namespace base {

class PerThread {
 public:
  static constexpr int kPerThreadSlots = 512;
  static constexpr int kCacheBuckets = 1024;
  static constexpr int kEntriesPerBucket = 4;

  // tag 0: free; 1: being filled; else the stack page number it maps.
  struct CacheEntry {
    std::atomic<uint64_t> tag;
    std::atomic<void**> block;
  };
  static_assert(sizeof(CacheEntry) == 16);

  struct ModuleInit {
    // Creates the process-wide key; idempotent.
    static void Init();
  };

  // Gives the variable behind `key` a slot unless it has one; `*key` then
  // holds the slot's byte offset in the block (never 0).
  static void AllocateInternal(std::atomic<int>* key, void (*destructor)(void*));

  // The calling thread's block, created when `create` is set and the thread
  // has none yet (else null). Checks entries `start`.. of `bucket` first.
  static void** DataSlowPathNonTLS(bool create, int start, long page,
                                   CacheEntry* bucket);

  // The calling thread's block, looked up through the stack-page cache.
  ABSL_ATTRIBUTE_ALWAYS_INLINE static void** ThreadBlock(bool create) {
    const intptr_t sp = reinterpret_cast<intptr_t>(__builtin_frame_address(0));
    const long page = static_cast<long>(sp >> 12);
    const uint32_t offset = static_cast<uint32_t>((sp >> 17) + page) & 0xFFC0u;
    CacheEntry* bucket = per_thread_cache + offset / sizeof(CacheEntry);
    for (int i = 0; i < 2; ++i) {
      if (bucket[i].tag.load(std::memory_order_acquire) == static_cast<uint64_t>(page)) {
        return bucket[i].block.load(std::memory_order_relaxed);
      }
    }
    return DataSlowPathNonTLS(create, 2, page, bucket);
  }

  // Thread-exit destructor of the key: runs the slots' destructors in up to
  // four passes, forgets the block's cache entries and frees it.
  static void KeyDest(void** block);

  // Exempts a value that may outlive every reader from leak reports.
  static void IgnoreLeak(const void* value);

  static CacheEntry per_thread_cache[kCacheBuckets * kEntriesPerBucket];
};

// A thread-local `T`, value-initialised on a thread's first Get() and deleted
// when that thread ends. Values are exempt from leak reports: a destructor
// slot may outlive what a leak checker sees.
template <typename T>
class PerThreadVariable {
 public:
  constexpr PerThreadVariable() = default;
  PerThreadVariable(const PerThreadVariable&) = delete;
  PerThreadVariable& operator=(const PerThreadVariable&) = delete;

  T* Get() {
    int offset = key_.load(std::memory_order_acquire);
    if (ABSL_PREDICT_FALSE(offset == 0)) {
      PerThread::AllocateInternal(&key_, &Destroy);
      offset = key_.load(std::memory_order_acquire);
    }
    void** slot = Slot(PerThread::ThreadBlock(true), offset);
    if (*slot == nullptr) {
      *slot = new T();
      PerThread::IgnoreLeak(*slot);
    }
    return static_cast<T*>(*slot);
  }

  // The value if the calling thread has made it, else null; never allocates.
  T* GetIfPresent() {
    const int offset = key_.load(std::memory_order_acquire);
    if (offset == 0) return nullptr;
    void** block = PerThread::ThreadBlock(false);
    if (block == nullptr) return nullptr;
    return static_cast<T*>(*Slot(block, offset));
  }

  // The slot's byte offset in a thread's block (0 until first use).
  int key() const { return key_.load(std::memory_order_acquire); }

 private:
  static void** Slot(void** block, int offset) {
    return reinterpret_cast<void**>(reinterpret_cast<char*>(block) + offset);
  }
  static void Destroy(void* value) { delete static_cast<T*>(value); }

  std::atomic<int> key_{0};
};

}  // namespace base

#endif  // BASE_PER_THREAD_H_
