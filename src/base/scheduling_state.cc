#include "base/scheduling_state.h"

#include <cerrno>
#include <cstdint>
#include <new>

#include "absl/base/internal/low_level_alloc.h"
#include "absl/base/internal/raw_logging.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define BASE_SCHEDULING_STATE_HAVE_TSAN 1
#endif
#endif

namespace base::scheduling {
namespace {

using absl::base_internal::ThreadIdentity;

// Identities are never freed, only recycled, so the records keyed by them are
// kept for the life of the process too and the table only ever grows.
constexpr int kBuckets = 1024;
std::atomic<ThreadSchedulingState*> buckets[kBuckets];

std::atomic<Downcalls*> installed_downcalls{nullptr};

std::atomic<ThreadSchedulingState*>& BucketOf(const ThreadIdentity* identity) {
  // Identities are aligned to 256 bytes; the low bits carry nothing.
  const auto bits = reinterpret_cast<uintptr_t>(identity) >> 8;
  return buckets[bits % kBuckets];
}

ThreadSchedulingState* Find(const ThreadIdentity* identity) {
  for (ThreadSchedulingState* state =
           BucketOf(identity).load(std::memory_order_acquire);
       state != nullptr; state = state->next_in_bucket) {
    if (state->identity == identity) return state;
  }
  return nullptr;
}

// Only the owner of an identity adds its record, so one identity never gets
// two; other identities may be added to the same bucket at the same time.
ThreadSchedulingState* FindOrAdd(ThreadIdentity* identity) {
  if (ThreadSchedulingState* state = Find(identity)) return state;
  void* memory = absl::base_internal::LowLevelAlloc::Alloc(sizeof(ThreadSchedulingState));
  auto* state = new (memory) ThreadSchedulingState;
  state->identity = identity;
  auto& bucket = BucketOf(identity);
  ThreadSchedulingState* head = bucket.load(std::memory_order_relaxed);
  do {
    state->next_in_bucket = head;
  } while (!bucket.compare_exchange_weak(head, state, std::memory_order_release,
                                         std::memory_order_relaxed));
  return state;
}

// An identity handed to a new thread starts with a clean record.
void Reset(ThreadSchedulingState* state) {
  state->schedulable_lock.Lock();
  state->schedulable.store(nullptr, std::memory_order_relaxed);
  state->schedulable_lock.Unlock();
  state->rescheduling_disabled_count = 0;
  state->blocking_region_depth = 0;
  state->scheduling_flags = 0;
  state->cxa_guard_depth = 0;
}

struct CurrentRecord {
  ThreadIdentity* identity;
  ThreadSchedulingState* state;
};
thread_local CurrentRecord current_record{nullptr, nullptr};

#ifdef BASE_SCHEDULING_STATE_HAVE_TSAN
// Abseil hands an exited thread's identity to a new thread through a free
// list inside its library, which the packaged Abseil builds without the
// thread sanitizer: the record keyed by the identity passes to its next owner
// unseen, and the reset would look like a race with the last owner's writes.
// The owner releases the record as it exits (thread-local destructors run
// before Abseil takes the identity back), and the next owner acquires it.
struct ReleaseRecordAtExit {
  ThreadSchedulingState* state = nullptr;
  ~ReleaseRecordAtExit() {
    if (state != nullptr) __tsan_release(state);
  }
};
thread_local ReleaseRecordAtExit release_record_at_exit;
#endif

// The calling thread's record when it runs under a domain, else null.
ThreadSchedulingState* StateInDomain() {
  ThreadSchedulingState* state = CurrentThreadState();
  if (state == nullptr ||
      state->schedulable.load(std::memory_order_relaxed) == nullptr) {
    return nullptr;
  }
  return state;
}

}  // namespace

void Downcalls::Install(Downcalls* downcalls) {
  installed_downcalls.store(downcalls, std::memory_order_release);
}

Downcalls* Downcalls::Get() {
  Downcalls* downcalls = installed_downcalls.load(std::memory_order_acquire);
  ABSL_RAW_CHECK(downcalls != nullptr, "a schedulable without a scheduler");
  return downcalls;
}

ThreadSchedulingState* CurrentThreadState() {
  ThreadIdentity* identity = absl::base_internal::CurrentThreadIdentityIfPresent();
  if (identity == nullptr) return nullptr;
  CurrentRecord& record = current_record;
  if (record.identity != identity) {
    record.state = FindOrAdd(identity);
    record.identity = identity;
#ifdef BASE_SCHEDULING_STATE_HAVE_TSAN
    __tsan_acquire(record.state);
    release_record_at_exit.state = record.state;
#endif
    Reset(record.state);
  }
  return record.state;
}

ThreadSchedulingState* StateOf(ThreadIdentity* identity) { return Find(identity); }

void SetCurrentSchedulable(Schedulable* schedulable) {
  ThreadSchedulingState* state = CurrentThreadState();
  ABSL_RAW_CHECK(state != nullptr, "a thread without an identity");
  state->schedulable_lock.Lock();
  state->schedulable.store(schedulable, std::memory_order_relaxed);
  state->schedulable_lock.Unlock();
}

void EnterPotentiallyBlockingRegion() {
  ThreadSchedulingState* state = StateInDomain();
  if (state == nullptr) return;
  if (state->blocking_region_depth++ > 0) return;
  if (state->rescheduling_disabled_count <= 0) {
    Schedulable* schedulable = state->schedulable.load(std::memory_order_relaxed);
    schedulable->domain()->DomainStartPotentiallyBlockingRegion(schedulable);
  } else {
    ++state->rescheduling_disabled_count;
  }
}

void LeavePotentiallyBlockingRegion() {
  ThreadSchedulingState* state = StateInDomain();
  if (state == nullptr) return;
  if (--state->blocking_region_depth > 0) return;
  if (state->rescheduling_disabled_count < 2) {
    // A sleep or a static-guard wait must not clobber its caller's errno.
    const int saved_errno = errno;
    Schedulable* schedulable = state->schedulable.load(std::memory_order_relaxed);
    schedulable->domain()->DomainFinishPotentiallyBlockingRegion(schedulable);
    errno = saved_errno;
  } else {
    --state->rescheduling_disabled_count;
  }
}

ConditionalPotentiallyBlockingRegion::~ConditionalPotentiallyBlockingRegion() {
  if (engaged_) {
    LeavePotentiallyBlockingRegion();
  } else if (disable_only_) {
    EnableRescheduling(true);
  }
}

bool DisableRescheduling() {
  ThreadSchedulingState* state = CurrentThreadState();
  if (state == nullptr) return false;
  ++state->rescheduling_disabled_count;
  return true;
}

void EnableRescheduling(bool disabled) {
  if (!disabled) return;
  ThreadSchedulingState* state = CurrentThreadState();
  ABSL_RAW_CHECK(state != nullptr, "rescheduling re-enabled without an identity");
  --state->rescheduling_disabled_count;
}

}  // namespace base::scheduling
