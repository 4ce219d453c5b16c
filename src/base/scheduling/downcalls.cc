/*
 * Moves schedulable units on and off slots, which are themselves units that a parent scheduler can
 * run. A post walks upwards, enqueuing each unit that turns runnable and then posting the slot its
 * scheduler returns, until it meets one already runnable or a root slot. Picking walks down
 * through slots to a thread unit, or back up when a slot finds nothing. These walks only return
 * the chosen unit, and their callers must dispatch it, switch to it or carry on as it. Per-thread
 * flags mark a downcall in progress, and FinishDowncall clears them, so every exit from the walks
 * has to pass through it.
 */
#include <cstdint>
#include <mutex>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/synchronization/internal/create_thread_identity.h"
#include "base/per_thread.h"
#include "base/scheduling/domain.h"
#include "base/scheduling/thread_state.h"

namespace base::scheduling {
namespace {

struct QueuedFunction {
  void (*function)(void*);
  void* arg;
};

// Work requested inside a downcall, run at the end of the outermost one.
PerThreadVariable<std::vector<QueuedFunction>> rwsa_list;
// 0: no donation region; 1: a region without candidate; else the candidate.
PerThreadVariable<uintptr_t> donation_candidate;
// Real candidates are stored as addresses in the same word. No unit can live at address 0 or 1, so
// a value above this constant is a pointer.
constexpr uintptr_t kRegionWithoutCandidate = 1;

// The synchronisation hooks reach the downcalls through this.
class HookDowncalls final : public Downcalls {
 public:
  bool UserSchedule(bool yield, KernelTimeout timeout) override {
    return DomainDowncalls::UserSchedule(yield, timeout);
  }
  // The cast is unchecked, so whatever the hooks pass here has to be a SchedulableUnit.
  void Post(Schedulable* schedulable) override {
    DomainDowncalls::Post(static_cast<SchedulableUnit*>(schedulable));
  }
};

// Rescheduling stays disabled for the scope's life.
class NoRescheduling {
 public:
  NoRescheduling() : disabled_(DisableRescheduling()) {}
  // A copy would call EnableRescheduling a second time for a single disable.
  NoRescheduling(const NoRescheduling&) = delete;
  NoRescheduling& operator=(const NoRescheduling&) = delete;
  ~NoRescheduling() { EnableRescheduling(disabled_); }

 private:
  bool disabled_;
};

uint32_t& Flags() { return internal::ThreadState()->scheduling_flags; }

// The epilogue shared by the downcalls that choose a unit: runs the work
// queued during the outermost downcall and settles what it chose.
SchedulableUnit* FinishDowncall(SchedulableUnit* result) {
  uint32_t& flags = Flags();
  if (flags == kInScheduler) {
    flags = 0;
    return result;
  }
  // The outer call is still in its drain loop, so the flags stay set for it to clear. If the
  // nested call chose the unit of this very thread, nobody can dispatch it from here. The flag
  // records the choice, and the outer call then dispatches its own result and returns the current
  // unit instead.
  if ((flags & kDrainingQueuedWork) != 0) {
    // A downcall made by queued work: the outer one decides about our unit.
    if (result == nullptr || result != internal::CurrentUnit()) return result;
    flags |= kOwnSchedulableChosenWhileDraining;
    return nullptr;
  }
  if ((flags & kWorkQueued) == 0) {
    flags &= ~(kInScheduler | kDrainingQueuedWork);
    return result;
  }
  flags |= kDrainingQueuedWork;
  std::vector<QueuedFunction>* queue = rwsa_list.Get();
  while (!queue->empty()) {
    // The entry is copied and popped before it runs, because the function may queue more work and
    // make the vector reallocate. Such additions are picked up by this same loop.
    const QueuedFunction queued = queue->back();
    queue->pop_back();
    queued.function(queued.arg);
  }
  uint32_t& after = Flags();
  if ((after & kOwnSchedulableChosenWhileDraining) != 0) {
    if (result != nullptr) result->cooperative_domain()->Dispatch(result);
    result = internal::CurrentUnit();
  }
  after &= ~(kInScheduler | kDrainingQueuedWork | kWorkQueued |
             kOwnSchedulableChosenWhileDraining);
  return result;
}

// Returns the count before the addition and stores the one after it in now, so a caller can see
// the step from negative to non-negative. The sum is taken unsigned because signed overflow would
// be undefined, while the atomic addition wraps.
int32_t AddRunnable(SchedulableUnit* unit, int32_t count, int32_t* now) {
  const int32_t old = unit->runnable_count.fetch_add(count, std::memory_order_acq_rel);
  *now = static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(count));
  return old;
}

// Returns the count before the subtraction, so a result above 0 means the unit is still runnable:
// 1 becomes 0 and stays runnable, 0 becomes -1 and stops.
int32_t SubtractOne(SchedulableUnit* unit) {
  return unit->runnable_count.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace

namespace internal {

// Creating the Abseil identity first lets callers use the state without a null check. CurrentUnit
// skips this step and reports no unit for a thread without state.
ThreadSchedulingState* ThreadState() {
  absl::synchronization_internal::GetOrCreateCurrentThreadIdentity();
  return CurrentThreadState();
}

SchedulableUnit* CurrentUnit() {
  ThreadSchedulingState* state = CurrentThreadState();
  if (state == nullptr) return nullptr;
  return static_cast<SchedulableUnit*>(state->schedulable.load(std::memory_order_relaxed));
}

void InstallDomainDowncalls() {
  static std::once_flag once;
  std::call_once(once, [] { Downcalls::Install(new HookDowncalls); });
}

}  // namespace internal

// Inside a downcall the function is deferred, so arg must stay valid until the outermost downcall
// ends. Elsewhere it runs before this returns, with rescheduling disabled.
void DomainDowncalls::RunWhenSchedulingAllowed(void (*fn)(void*), void* arg) {
  uint32_t& flags = Flags();
  if ((flags & kInScheduler) == 0) {
    NoRescheduling guard;
    fn(arg);
    return;
  }
  flags |= kWorkQueued;
  rwsa_list.Get()->push_back({fn, arg});
}

SchedulableUnit* DomainDowncalls::HierarchicalPostAndSchedule(SchedulableUnit* unit,
                                                              int32_t count) {
  Flags() |= kInScheduler;
  while (unit != nullptr) {
    int32_t now;
    const int32_t old = AddRunnable(unit, count, &now);
    // Only the step from negative to non-negative goes on. A unit at -2 reaches -1 and stays
    // stopped. A busy slot at 0 reaches 1, which makes ScheduleNext look at its queue once more
    // before going idle, so the new work is not missed.
    if (old >= 0 || now < 0) break;
    // The unit has just become runnable.
    if (unit->scheduler() == nullptr) return ScheduleNext(unit, false);
    // Enqueue names the slot that should look at the queue. That slot gets an ordinary post of 1,
    // whatever count the first unit was given.
    unit = unit->scheduler()->Enqueue(unit);
    count = 1;
  }
  return FinishDowncall(nullptr);
}

void DomainDowncalls::Post(SchedulableUnit* unit) {
  NoRescheduling guard;
  SchedulableUnit* next = HierarchicalPostAndSchedule(unit, 1);
  if (next != nullptr) unit->cooperative_domain()->Dispatch(next);
}

// Takes a running unit off its slot and climbs, telling each scheduler whether its child can still
// run. It returns the slot where picking should resume, or null if the topmost slot stopped too. A
// returned slot that is still attached to its parent lies in a scheduler no deeper than min_depth.
SchedulableUnit* DomainDowncalls::HierarchicalStopRunning(SchedulableUnit* unit,
                                                          bool still_runnable, int min_depth) {
  SchedulableUnit* slot = unit->managing_slot;
  unit->managing_slot = nullptr;
  if (!still_runnable) still_runnable = SubtractOne(unit) > 0;
  SchedulableUnit* child = unit;
  for (;;) {
    SchedulableUnit* parent_slot = slot->managing_slot;
    slot->managing_slot = nullptr;
    SubtractOne(slot);
    if (child->scheduler()->StopRunning(slot, child, still_runnable)) {
      // The scheduler has more work for this slot, so the count taken just above is given back.
      slot->runnable_count.fetch_add(1, std::memory_order_acq_rel);
      if (parent_slot == nullptr || slot->scheduler() == nullptr ||
          slot->scheduler()->depth() <= min_depth) {
        slot->managing_slot = parent_slot;
        return slot;
      }
      still_runnable = true;
    } else {
      if (parent_slot == nullptr) return nullptr;
      still_runnable = false;
    }
    child = slot;
    slot = parent_slot;
  }
}

// Finds the next thread unit for the slot that prev occupies, or for prev itself when it is a
// slot. Null means there is nothing to run. With prev_runnable false, prev loses one count, and it
// still competes if a post had already raised it above 0.
SchedulableUnit* DomainDowncalls::ScheduleNext(SchedulableUnit* prev, bool prev_runnable) {
  Flags() |= kInScheduler;
  SchedulableUnit* slot;
  SchedulableUnit* running;
  if (prev->type() == SchedulableUnit::kManagingSlot) {
    slot = prev;
    running = nullptr;
  } else {
    slot = prev->managing_slot;
    running = prev;
  }
  bool restart_from_root = false;
  // At depth 0 there is no level to climb, and the ordinary pick below already starts from the
  // root.
  if (slot->managed_scheduler->domain()->TakeScheduleFromRootRequest() &&
      slot->managed_scheduler->depth() != 0) {
    restart_from_root = true;
    SchedulableUnit* stopped =
        HierarchicalStopRunning(running != nullptr ? running : slot, prev_runnable, 0);
    if (stopped == nullptr) return FinishDowncall(nullptr);
    if (stopped->managing_slot != nullptr) {
      slot = stopped->managing_slot;
      running = stopped;
      // The stopped slot got its count back in HierarchicalStopRunning, so it must be offered as
      // runnable. Otherwise the loop would subtract from it a second time.
      prev_runnable = true;
    } else {
      slot = stopped;
      running = nullptr;
      prev_runnable = false;
    }
  }
  if (!restart_from_root && running != nullptr) running->managing_slot = nullptr;

  bool runnable = prev_runnable;
  for (;;) {
    if (!runnable && running != nullptr) runnable = SubtractOne(running) > 0;
    SchedulableUnit* next = slot->managed_scheduler->PickNext(slot, running, runnable);
    if (next != nullptr) {
      next->managing_slot = slot;
      if (next->type() == SchedulableUnit::kThreadUnit) return FinishDowncall(next);
      slot = next;
      running = nullptr;
      runnable = false;
      continue;
    }
    if (slot->scheduler() != nullptr) {
      // Nothing to run inside this slot: it stops in its parent's slot.
      if (slot->managing_slot == nullptr) return FinishDowncall(nullptr);
      running = slot;
      slot = slot->managing_slot;
      runnable = false;
      continue;
    }
    // A root slot with nothing to run goes idle unless it was posted again.
    if (SubtractOne(slot) > 0) {
      running = nullptr;
      runnable = false;
      continue;
    }
    return FinishDowncall(nullptr);
  }
}

bool DomainDowncalls::UserSchedule(bool yield, KernelTimeout timeout) {
  // This thread may be about to sleep, and a candidate still held would stay unposted meanwhile.
  // Posting it first also lets it compete for the slot.
  DomainThreadDonator::AbortPendingDonations();
  NoRescheduling guard;
  SchedulableUnit* prev = internal::CurrentUnit();
  if (prev == nullptr || prev->managing_slot == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "prev->managing_slot != Slot::NullSlot()",
                 "Attempt to reschedule without a slot (inside PBR?).");
  }
  CooperativeDomain* domain = prev->cooperative_domain();
  domain->EnteringScheduler(prev);
  SchedulableUnit* next = ScheduleNext(prev, yield);
  if (next == nullptr) return domain->WaitUntilScheduled(prev, timeout);
  if (next == prev) return true;
  return domain->SwitchTo(prev, next, timeout);
}

SchedulableUnit* DomainDowncalls::DomainObservedBlocking(SchedulableUnit* unit) {
  NoRescheduling guard;
  // ScheduleNext takes one more, so a unit at 0 ends at -(kBlockedInKernel + 1).
  // DomainObservedWakeup adds exactly that sum and brings it back to 0, while a plain post adds
  // only 1.
  unit->runnable_count.fetch_sub(kBlockedInKernel, std::memory_order_acq_rel);
  return ScheduleNext(unit, false);
}

SchedulableUnit* DomainDowncalls::DomainObservedWakeup(SchedulableUnit* unit) {
  NoRescheduling guard;
  if (unit->runnable_count.load(std::memory_order_relaxed) >= kSynchronizeBlockMinCount) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s",
                 "woken->runnable_count.load(std::memory_order_relaxed) < "
                 "kSynchronizeBlockMinCount",
                 "unmatched DomainObservedWakeup()");
  }
  return HierarchicalPostAndSchedule(unit, kBlockedInKernel + 1);
}

// Gives back the single count taken when the unit began to wait. If a real post arrives as well,
// the count reaches 1 and the next wait finds the unit still runnable.
SchedulableUnit* DomainDowncalls::DomainObservedTimeout(SchedulableUnit* unit) {
  NoRescheduling guard;
  return HierarchicalPostAndSchedule(unit, 1);
}

void DomainThreadDonator::StartRegion() {
  uintptr_t* candidate = donation_candidate.Get();
  if (*candidate != 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "donation_candidate.get() == nullptr",
                 "a donation region is already open");
  }
  *candidate = kRegionWithoutCandidate;
}

// True means the region now owes the target its post, through FinishRegion or an abort. On false,
// which includes a region that already has a candidate, the caller must post the target itself.
bool DomainThreadDonator::ConsiderDonatingTo(SchedulableUnit* target) {
  uintptr_t* candidate = donation_candidate.Get();
  SchedulableUnit* own = internal::CurrentUnit();
  if (*candidate != kRegionWithoutCandidate || own == nullptr ||
      own->cooperative_domain() != target->cooperative_domain()) {
    return false;
  }
  *candidate = reinterpret_cast<uintptr_t>(target);
  return true;
}

bool DomainThreadDonator::HaveCandidate() {
  return *donation_candidate.Get() > kRegionWithoutCandidate;
}

void DomainThreadDonator::FinishRegion() {
  uintptr_t* candidate = donation_candidate.Get();
  // The word is cleared before the donation starts, since donated work runs on this thread and may
  // open a region or reschedule, which would otherwise post the same target again.
  const uintptr_t held = *candidate;
  *candidate = 0;
  if (held > kRegionWithoutCandidate) AttemptDonation(reinterpret_cast<SchedulableUnit*>(held));
}

void DomainThreadDonator::AbortPendingDonations() {
  uintptr_t* candidate = donation_candidate.GetIfPresent();
  if (candidate == nullptr || *candidate <= kRegionWithoutCandidate) return;
  auto* target = reinterpret_cast<SchedulableUnit*>(*candidate);
  *candidate = kRegionWithoutCandidate;
  DomainDowncalls::Post(target);
}

// Posts target and gives up this thread's slot. If target is then chosen to run, its work may run
// right here under its identity. On true, target has been deleted and must not be touched again.
// On false, it still exists.
bool DomainThreadDonator::AttemptDonation(SchedulableUnit* target) {
  bool disabled = DisableRescheduling();
  SchedulableUnit* own = internal::CurrentUnit();
  CooperativeDomain* domain = own->cooperative_domain();
  SchedulableUnit* a = DomainDowncalls::HierarchicalPostAndSchedule(target, 1);
  SchedulableUnit* b = DomainDowncalls::DomainObservedBlocking(own);

  // Three entries suffice: a, b and the unit from the final wakeup. After a donation the list
  // restarts with c in place of a and b.
  SchedulableUnit* units[3];
  int count = 0;
  if (a != nullptr && b != nullptr && b == target) {
    units[count++] = target;
    units[count++] = a;
  } else {
    if (a != nullptr) units[count++] = a;
    if (b != nullptr) units[count++] = b;
  }

  bool donated = false;
  if ((count > 0 && units[0] == target) || (count > 1 && units[1] == target)) {
    SchedulableUnit* extra = nullptr;
    if (count == 2) extra = units[0] == target ? units[1] : units[0];
    DonationCallback callback;
    donated = domain->PrepareDonation(own, target, &callback);
    if (donated) {
      if (extra != nullptr) domain->Dispatch(extra);
      const absl::string_view fiber_name = thread::InternalGetCurrentFiberName();
      CooperativeDomain::SetCurrentThreadSchedulable(target);
      // The donated work runs with the caller's rescheduling state, so it can block and be
      // scheduled as target.
      EnableRescheduling(disabled);
      callback.function(callback.arg);
      disabled = DisableRescheduling();
      thread::InternalSetCurrentFiberName(fiber_name);
      CooperativeDomain::SetCurrentThreadSchedulable(own);
      SchedulableUnit* c = DomainDowncalls::DomainObservedBlocking(target);
      DeleteSchedulable(target);
      // The earlier entries are used up: target has run and extra was dispatched.
      count = 0;
      if (c != nullptr) units[count++] = c;
    }
  }

  // Own competes for a slot again. With one slot and an empty queue, the wakeup picks own itself,
  // it is the last entry, and the thread carries on without a switch. If nothing was picked, the
  // thread waits; otherwise it hands over to the last entry.
  SchedulableUnit* woken = DomainDowncalls::DomainObservedWakeup(own);
  if (woken != nullptr) units[count++] = woken;
  for (int i = 0; i + 1 < count; ++i) domain->Dispatch(units[i]);
  if (count == 0) {
    domain->WaitUntilScheduled(own, KernelTimeout::Never());
  } else if (units[count - 1] != own) {
    domain->SwitchTo(own, units[count - 1], KernelTimeout::Never());
  }
  EnableRescheduling(disabled);
  return donated;
}

}  // namespace base::scheduling
