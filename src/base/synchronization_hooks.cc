#include "base/synchronization_hooks.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <new>

#include "absl/base/internal/thread_identity.h"
#include "absl/synchronization/internal/create_thread_identity.h"
#include "absl/synchronization/internal/kernel_timeout.h"
#include "absl/synchronization/internal/per_thread_sem.h"
#include "absl/synchronization/internal/waiter.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/scheduling_state.h"

namespace {

using absl::base_internal::ThreadIdentity;
using absl::synchronization_internal::KernelTimeout;
using absl::synchronization_internal::Waiter;
using base::scheduling::ThreadSchedulingState;

// Sleeps shorter than this are not worth telling a domain about.
constexpr absl::Duration kShortestAnnouncedSleep = absl::Microseconds(5);

// Sleeps for `step`, resuming after signals so that none shortens it.
void SleepStep(absl::Duration step) {
  timespec remaining = absl::ToTimespec(step);
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" {

void ABSL_INTERNAL_C_SYMBOL(AbslInternalSleepFor)(absl::Duration duration) {
  // Asking for the counter gives the thread an identity, so a sleeping thread
  // can be seen by a domain like a waiting one.
  std::atomic<int>* blocked_counter =
      absl::synchronization_internal::PerThreadSem::GetThreadBlockedCounter();
  if (blocked_counter != nullptr) blocked_counter->fetch_add(1);
  {
    base::scheduling::ConditionalPotentiallyBlockingRegion region(
        duration >= kShortestAnnouncedSleep, /*disable_only=*/false);
    // timespec cannot hold more seconds than this; an infinite duration stays
    // infinite after each step and so sleeps forever.
    const absl::Duration longest_step =
        absl::Seconds(std::numeric_limits<int64_t>::max());
    absl::Duration remaining = duration;
    while (remaining > absl::ZeroDuration()) {
      const absl::Duration step = remaining < longest_step ? remaining : longest_step;
      SleepStep(step);
      remaining -= step;
    }
  }
  if (blocked_counter != nullptr) blocked_counter->fetch_sub(1);
}

void ABSL_INTERNAL_C_SYMBOL(AbslInternalMutexYield)() {
  ThreadSchedulingState* state = base::scheduling::CurrentThreadState();
  if (state != nullptr &&
      state->schedulable.load(std::memory_order_relaxed) != nullptr &&
      state->rescheduling_disabled_count == 0) {
    base::scheduling::Downcalls::Get()->UserSchedule(true, KernelTimeout::Never());
    return;
  }
  sched_yield();
}

void ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemInit)(ThreadIdentity* identity) {
  new (Waiter::GetWaiter(identity)) Waiter();
}

void ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemPoke)(ThreadIdentity* identity) {
  Waiter::GetWaiter(identity)->Poke();
}

void ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemPost)(ThreadIdentity* identity) {
  ThreadSchedulingState* target = base::scheduling::StateOf(identity);
  if (target == nullptr ||
      target->schedulable.load(std::memory_order_relaxed) == nullptr) {
    Waiter::GetWaiter(identity)->Post();
    return;
  }
  // The target may leave its domain between the test above and this one; the
  // lock keeps it from doing so while the post is under way.
  const bool disabled = base::scheduling::DisableRescheduling();
  target->schedulable_lock.Lock();
  base::scheduling::Schedulable* schedulable =
      target->schedulable.load(std::memory_order_relaxed);
  if (schedulable != nullptr) base::scheduling::Downcalls::Get()->Post(schedulable);
  target->schedulable_lock.Unlock();
  base::scheduling::EnableRescheduling(disabled);
  if (schedulable == nullptr) Waiter::GetWaiter(identity)->Post();
}

bool ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemWait)(KernelTimeout timeout) {
  ThreadIdentity* identity =
      absl::synchronization_internal::GetOrCreateCurrentThreadIdentity();
  // A wait-start of 0 means "not waiting".
  const int ticker = identity->ticker.load(std::memory_order_relaxed);
  identity->wait_start.store(ticker != 0 ? ticker : 1, std::memory_order_relaxed);
  identity->is_idle.store(false, std::memory_order_relaxed);
  std::atomic<int>* blocked_counter = identity->blocked_count_ptr;
  if (blocked_counter != nullptr) blocked_counter->fetch_add(1);

  ThreadSchedulingState* state = base::scheduling::CurrentThreadState();
  const bool posted =
      state->schedulable.load(std::memory_order_relaxed) != nullptr
          ? base::scheduling::Downcalls::Get()->UserSchedule(false, timeout)
          : Waiter::GetWaiter(identity)->Wait(timeout);

  if (blocked_counter != nullptr) blocked_counter->fetch_sub(1);
  // The allocator is told of idle threads only through MallocExtension, which
  // this build does not link; an idle mark just ends here.
  identity->is_idle.store(false, std::memory_order_relaxed);
  identity->wait_start.store(0, std::memory_order_relaxed);
  return posted;
}

bool __quenfor_disable_rescheduling() {
  return base::scheduling::DisableRescheduling();
}

void __quenfor_enable_rescheduling(bool disabled) {
  base::scheduling::EnableRescheduling(disabled);
}

void __quenfor_cxa_guard_acquire_begin() {
  if (ThreadSchedulingState* state = base::scheduling::CurrentThreadState()) {
    ++state->cxa_guard_depth;
  }
  base::scheduling::EnterPotentiallyBlockingRegion();
}

void __quenfor_cxa_guard_acquire_end() {
  base::scheduling::LeavePotentiallyBlockingRegion();
}

void __quenfor_cxa_guard_release_end() {
  if (ThreadSchedulingState* state = base::scheduling::CurrentThreadState()) {
    --state->cxa_guard_depth;
  }
}

}  // extern "C"
