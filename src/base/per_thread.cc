#include "base/per_thread.h"

#include <pthread.h>

#include <cstring>

#include "absl/base/const_init.h"
#include "absl/base/internal/low_level_alloc.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "absl/debugging/leak_check.h"
#include "base/init/load_order.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#include <sanitizer/lsan_interface.h>
#define BASE_PER_THREAD_HAVE_LSAN 1
#endif
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define BASE_PER_THREAD_HAVE_TSAN 1
#endif
#endif

namespace base {
namespace {

constexpr size_t kBlockBytes = PerThread::kPerThreadSlots * sizeof(void*);
static_assert(kBlockBytes == 4096);
constexpr uint64_t kFreeTag = 0;
constexpr uint64_t kFillingTag = 1;
constexpr int kDestructorPasses = 4;

// 0 is also a valid key value, which creation retries past, so 0 can mean
// "not created".
std::atomic<pthread_key_t> per_thread_key{0};

absl::base_internal::SpinLock mu(absl::kConstInit,
                                  absl::base_internal::SCHEDULE_KERNEL_ONLY);
void (*destructor[PerThread::kPerThreadSlots])(void*);
int next_free_key = 1;  // slot 0 is never handed out: offset 0 means "none"

bool SetSlowPathTLS(void** data) {
  return pthread_setspecific(per_thread_key.load(std::memory_order_acquire),
                             data) == 0;
}

void KeyDestTrampoline(void* block) { PerThread::KeyDest(static_cast<void**>(block)); }

// Blocks come from Abseil's low-level allocator, which the packaged Abseil
// builds without the thread sanitizer: the lock that orders a block's free
// before its reuse by another thread is invisible to it, so the dying
// thread's last writes and the new owner's clearing would look like a race.
// These two calls tell the sanitizer about that ordering.
void* NewBlock() {
  void* block = absl::base_internal::LowLevelAlloc::Alloc(kBlockBytes);
#ifdef BASE_PER_THREAD_HAVE_TSAN
  __tsan_acquire(block);
#endif
  return block;
}

void FreeBlock(void* block) {
#ifdef BASE_PER_THREAD_HAVE_TSAN
  __tsan_release(block);
#endif
  absl::base_internal::LowLevelAlloc::Free(block);
}

// Runs at load so that the key exists before any thread can exit with a block.
BASE_LOAD_PRIORITY(kPerThreadKey)
const LoadStep module_initialised(LoadStage::kPerThreadKey, &PerThread::ModuleInit::Init);

}  // namespace

PerThread::CacheEntry PerThread::per_thread_cache[kCacheBuckets * kEntriesPerBucket];

void PerThread::ModuleInit::Init() {
  if (per_thread_key.load(std::memory_order_acquire) != 0) return;
  absl::base_internal::SpinLockHolder lock(&mu);
  if (per_thread_key.load(std::memory_order_relaxed) != 0) return;
  pthread_key_t key = 0;
  do {
    ABSL_RAW_CHECK(pthread_key_create(&key, &KeyDestTrampoline) == 0, "");
  } while (key == 0);
  per_thread_key.store(key, std::memory_order_release);
}

void PerThread::AllocateInternal(std::atomic<int>* key, void (*dest)(void*)) {
  absl::base_internal::SpinLockHolder lock(&mu);
  if (key->load(std::memory_order_relaxed) != 0) return;
  ABSL_RAW_CHECK(next_free_key < kPerThreadSlots, "too many PerThread keys in use");
  destructor[next_free_key] = dest;
  key->store(next_free_key * static_cast<int>(sizeof(void*)), std::memory_order_release);
  ++next_free_key;
}

void** PerThread::DataSlowPathNonTLS(bool create, int start, long page,
                                     CacheEntry* bucket) {
  for (int i = start; i < kEntriesPerBucket; ++i) {
    if (bucket[i].tag.load(std::memory_order_acquire) == static_cast<uint64_t>(page)) {
      return bucket[i].block.load(std::memory_order_relaxed);
    }
  }
  ModuleInit::Init();
  CacheEntry* free_entry = nullptr;
  for (int i = 0; i < kEntriesPerBucket && free_entry == nullptr; ++i) {
    if (bucket[i].tag.load(std::memory_order_relaxed) == kFreeTag) free_entry = &bucket[i];
  }
  auto** data = static_cast<void**>(
      pthread_getspecific(per_thread_key.load(std::memory_order_acquire)));
  if (data == nullptr && create) {
    data = static_cast<void**>(NewBlock());
    std::memset(data, 0, kBlockBytes);
    ABSL_RAW_CHECK(SetSlowPathTLS(data), "");
  }
  // Tag 1 marks an entry being filled, so that page cannot be cached.
  ABSL_RAW_CHECK(page != 1, "PerThread can't tolerate using page frame 1 in a stack");
  if (free_entry != nullptr && data != nullptr) {
    uint64_t expected = kFreeTag;
    if (free_entry->tag.compare_exchange_strong(expected, kFillingTag,
                                                std::memory_order_acquire)) {
      free_entry->block.store(data, std::memory_order_relaxed);
      free_entry->tag.store(static_cast<uint64_t>(page), std::memory_order_release);
    }
  }
  return data;
}

void PerThread::IgnoreLeak(const void* value) {
  absl::DoIgnoreLeak(value);
#ifdef BASE_PER_THREAD_HAVE_LSAN
  // The packaged Abseil is built without the sanitizer, so its call above
  // does not reach this build's leak checker.
  __lsan_ignore_object(value);
#endif
}

void PerThread::KeyDest(void** block) {
  void (*destructors[kPerThreadSlots])(void*);
  {
    absl::base_internal::SpinLockHolder lock(&mu);
    std::memcpy(destructors, destructor, sizeof(destructors));
  }
  // The pthread library has cleared the key already; destructors may still
  // reach other variables of the dying thread.
  SetSlowPathTLS(block);
  for (int pass = 0; pass < kDestructorPasses; ++pass) {
    bool called = false;
    for (int i = 0; i < kPerThreadSlots; ++i) {
      void* value = block[i];
      if (destructors[i] == nullptr || value == nullptr) continue;
      block[i] = nullptr;
      destructors[i](value);
      called = true;
    }
    if (!called) break;
  }
  SetSlowPathTLS(nullptr);
  for (CacheEntry& entry : per_thread_cache) {
    if (entry.block.load(std::memory_order_relaxed) != block) continue;
    entry.tag.store(kFillingTag, std::memory_order_release);
    entry.block.store(nullptr, std::memory_order_relaxed);
    entry.tag.store(kFreeTag, std::memory_order_release);
  }
  FreeBlock(block);
}

}  // namespace base
