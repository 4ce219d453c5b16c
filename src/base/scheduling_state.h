// Per-thread scheduling state shared by the synchronisation hooks and a
// cooperative-scheduling domain.
//
// Every thread that blocks in Abseil gets an Abseil thread identity; the record
// below lives beside it, is reset whenever the identity is handed to a new
// thread, and can be reached from other threads (a waker reads the target's
// `schedulable`). A thread outside any domain has a null `schedulable`, and the
// hooks then take the plain path: sched_yield, nanosleep and Abseil's waiter.
#ifndef BASE_SCHEDULING_STATE_H_
#define BASE_SCHEDULING_STATE_H_

#include <atomic>
#include <cstdint>

#include "absl/base/internal/spinlock.h"
#include "absl/base/internal/thread_identity.h"
#include "absl/synchronization/internal/kernel_timeout.h"

namespace base::scheduling {

class Schedulable;

// What a domain does when one of its threads enters or leaves a region in
// which it may block in the kernel. Start raises the thread's
// `rescheduling_disabled_count` by one, Finish lowers it again at its end.
class Domain {
 public:
  virtual ~Domain() = default;
  virtual void DomainStartPotentiallyBlockingRegion(Schedulable* schedulable) = 0;
  virtual void DomainFinishPotentiallyBlockingRegion(Schedulable* schedulable) = 0;
};

// The unit a thread runs as while it is under a domain.
class Schedulable {
 public:
  virtual ~Schedulable() = default;
  virtual Domain* domain() = 0;
};

// The domain's scheduler entry points the hooks call for a thread with a
// schedulable: a wait hands the thread over to the scheduler, a wake-up posts
// to the domain.
class Downcalls {
 public:
  virtual ~Downcalls() = default;
  // Returns true unless `timeout` expired.
  virtual bool UserSchedule(bool yield,
                            absl::synchronization_internal::KernelTimeout timeout) = 0;
  virtual void Post(Schedulable* schedulable) = 0;

  // The process's scheduler; must outlive every schedulable it serves.
  static void Install(Downcalls* downcalls);
  static Downcalls* Get();
};

// Bits of `scheduling_flags`, used by the domain's downcalls.
inline constexpr uint32_t kInScheduler = 1;
inline constexpr uint32_t kDrainingQueuedWork = 2;
inline constexpr uint32_t kWorkQueued = 4;
inline constexpr uint32_t kOwnSchedulableChosenWhileDraining = 8;

struct ThreadSchedulingState {
  // Written by the owner under `schedulable_lock`; read by wakers under it
  // (and once without it, as a hint).
  std::atomic<Schedulable*> schedulable{nullptr};
  absl::base_internal::SpinLock schedulable_lock{
      absl::kConstInit, absl::base_internal::SCHEDULE_KERNEL_ONLY};
  // The rest belongs to the owning thread alone.
  int32_t rescheduling_disabled_count = 0;
  int32_t blocking_region_depth = 0;
  uint32_t scheduling_flags = 0;
  int32_t cxa_guard_depth = 0;

  // Bookkeeping of the identity table.
  absl::base_internal::ThreadIdentity* identity = nullptr;
  ThreadSchedulingState* next_in_bucket = nullptr;
};

// The calling thread's record, or null when it has no Abseil identity yet.
ThreadSchedulingState* CurrentThreadState();
// The record of `identity`'s current owner, or null when that owner never
// reached the hooks (and so has no schedulable).
ThreadSchedulingState* StateOf(absl::base_internal::ThreadIdentity* identity);

// Makes the calling thread run as `schedulable` (null: leave the domain).
// The thread must have an identity.
void SetCurrentSchedulable(Schedulable* schedulable);

// Announces to the domain that the thread may block in the kernel; only the
// outermost of nested regions reaches the domain.
void EnterPotentiallyBlockingRegion();
void LeavePotentiallyBlockingRegion();

// A potentially blocking region for the lifetime of the scope. `engaged`
// enters the region; `disable_only` instead only lowers the thread's
// rescheduling-disabled count at the end (the caller raised it).
class ConditionalPotentiallyBlockingRegion {
 public:
  ConditionalPotentiallyBlockingRegion(bool engaged, bool disable_only)
      : engaged_(engaged), disable_only_(disable_only) {
    if (engaged_) EnterPotentiallyBlockingRegion();
  }
  ConditionalPotentiallyBlockingRegion(const ConditionalPotentiallyBlockingRegion&) =
      delete;
  ConditionalPotentiallyBlockingRegion& operator=(
      const ConditionalPotentiallyBlockingRegion&) = delete;
  ~ConditionalPotentiallyBlockingRegion();

 private:
  bool engaged_;
  bool disable_only_;
};

// Raises the calling thread's rescheduling-disabled count; returns whether it
// did (false for a thread without an identity). Pass the result to
// EnableRescheduling.
bool DisableRescheduling();
void EnableRescheduling(bool disabled);

}  // namespace base::scheduling

#endif  // BASE_SCHEDULING_STATE_H_
