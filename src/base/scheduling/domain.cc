/*
 * Implements the bookkeeping of the scheduler tree: reference counts, managing slots, the list of
 * domains and the blocking regions of a thread. Units and child schedulers hold references on
 * their scheduler, and the last release queues its deletion through DomainDowncalls, as posting an
 * additional slot is queued too. Domains are listed under one mutex, separately from their
 * construction. A blocking region gives the thread's slot away at its start and waits for a slot
 * at its end, so the two calls must come in pairs on the same thread.
 */
#include "base/scheduling/domain.h"

#include <algorithm>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/synchronization/mutex.h"
#include "base/init/load_order.h"
#include "base/logging.h"
#include "base/scheduling/thread_state.h"

namespace thread {

void InternalSetCurrentFiberName(absl::string_view) {}

absl::string_view InternalGetCurrentFiberName() { return absl::string_view(); }

}  // namespace thread

namespace base::scheduling {
namespace {

BASE_LOAD_TIME_LOCK(domains_mutex, kSchedulingDomainsLock);

// Allocated once and not destroyed at exit, so a domain with static lifetime can still remove
// itself.
std::vector<CooperativeDomain*>& Domains() ABSL_EXCLUSIVE_LOCKS_REQUIRED(domains_mutex) {
  static auto* domains = new std::vector<CooperativeDomain*>;
  return *domains;
}

// Adapter to the fn(void*) form that RunWhenSchedulingAllowed takes. The pointer must have been
// passed as a Scheduler*, and the virtual destructor then destroys the derived object.
void DeleteScheduler(void* scheduler) { delete static_cast<Scheduler*>(scheduler); }

void PostSlot(void* slot) { DomainDowncalls::Post(static_cast<SchedulableUnit*>(slot)); }

}  // namespace

Domain* SchedulableUnit::domain() { return cooperative_domain(); }

// A root slot has no managing scheduler, so its managed_scheduler must be set before this is
// called; NewManagingSlot does that right after construction.
CooperativeDomain* SchedulableUnit::cooperative_domain() const {
  return scheduler_ != nullptr ? scheduler_->domain() : managed_scheduler->domain();
}

Scheduler::Scheduler(CooperativeDomain* domain)
    : domain_(domain), parent_(nullptr), depth_(0), num_slots_(domain->size()) {
  domain->set_root_scheduler(this);
}

// The reference on the parent, given back in the destructor, keeps the parent alive as long as the
// child.
Scheduler::Scheduler(Scheduler* parent, int num_slots)
    : domain_(parent->domain()), parent_(parent), depth_(parent->depth() + 1),
      num_slots_(num_slots) {
  CHECK_GE(parent->num_slots(), num_slots_);
  parent->Ref();
}

Scheduler::~Scheduler() {
  if (parent_ != nullptr) parent_->Unref();
}

SchedulableUnit* Scheduler::NewManagedSchedulable(SchedulableUnit::Type type) {
  Ref();
  return new SchedulableUnit(type, this);
}

// Unref comes last because it may delete this scheduler.
void Scheduler::DeleteManagedSchedulable(SchedulableUnit* unit) {
  delete unit;
  Unref();
}

void DeleteSchedulable(SchedulableUnit* unit) {
  if (unit->scheduler() != nullptr) {
    unit->scheduler()->DeleteManagedSchedulable(unit);
  } else {
    delete unit;
  }
}

void Scheduler::Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

// The count starts at 1 for the creator, and Orphan drops that one. With two managed units it is
// 3; Orphan leaves 2, and deleting both units brings it to 0 and starts the deletion.
void Scheduler::Unref() {
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteLater();
}

// Never inside a downcall: the tree may be in the middle of a change.
void Scheduler::DeleteLater() { DomainDowncalls::RunWhenSchedulingAllowed(&DeleteScheduler, this); }

// The flag is set first so that a NotifyOrphaned override sees orphaned() as true, and Unref is
// last because the scheduler may be gone after it.
void Scheduler::Orphan() {
  orphaned_ = true;
  NotifyOrphaned();
  Unref();
}

// Does not look at the reference count, so the caller must know that no unit or child still uses
// the scheduler.
void Scheduler::Release() { DeleteLater(); }

// The slot is managed by the parent and holds a reference there, not on this scheduler. A root
// scheduler has no parent, so its slot is a plain unit that DeleteSchedulable frees directly.
Slot Scheduler::NewManagingSlot() {
  SchedulableUnit* slot = parent_ != nullptr
                              ? parent_->NewManagedSchedulable(SchedulableUnit::kManagingSlot)
                              : new SchedulableUnit(SchedulableUnit::kManagingSlot, nullptr);
  slot->managed_scheduler = this;
  return Slot(slot);
}

void Scheduler::DeleteManagingSlot(Slot slot) { DeleteSchedulable(slot.get()); }

// A null slot must not be passed, as the check already reads through it.
void Scheduler::ScheduleAdditionalSlot(Slot slot) {
  if (slot.managed_scheduler() != this) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "slot.managed_scheduler() == this",
                 "slot does not manage *this");
  }
  DomainDowncalls::RunWhenSchedulingAllowed(&PostSlot, slot.get());
}

CooperativeDomain::CooperativeDomain(absl::string_view name, int size)
    : name_(name), size_(size) {
  internal::InstallDomainDowncalls();
}

CooperativeDomain::~CooperativeDomain() {
  absl::MutexLock lock(&domains_mutex);
  std::vector<CooperativeDomain*>& domains = Domains();
  domains.erase(std::remove(domains.begin(), domains.end(), this), domains.end());
}

// Kept out of the constructor because Iterate could otherwise hand out a domain whose derived
// part, with the virtual functions, is not built yet.
void CooperativeDomain::MarkFullyConstructed() {
  absl::MutexLock lock(&domains_mutex);
  Domains().push_back(this);
}

// Holds the mutex during the visits, so visit must not list, destroy or iterate domains: the mutex
// is not reentrant.
void CooperativeDomain::Iterate(const std::function<void(const CooperativeDomain*)>& visit) {
  absl::MutexLock lock(&domains_mutex);
  for (const CooperativeDomain* domain : Domains()) visit(domain);
}

void CooperativeDomain::set_root_scheduler(Scheduler* scheduler) {
  if (root_scheduler_ != nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "!root_scheduler_",
                 "domain already has a root scheduler");
  }
  root_scheduler_ = scheduler;
}

void CooperativeDomain::SetCurrentThreadSchedulable(SchedulableUnit* unit) {
  internal::ThreadState();
  SetCurrentSchedulable(unit);
}

void CooperativeDomain::ScheduleNextFromRoot() {
  pending_schedule_from_root_.fetch_add(1, std::memory_order_acq_rel);
}

// The count is lowered only from a value above 0, so it cannot go negative when threads compete.
// After two requests, three calls return true, true and false.
bool CooperativeDomain::TakeScheduleFromRootRequest() {
  int32_t pending = pending_schedule_from_root_.load(std::memory_order_acquire);
  while (pending > 0) {
    if (pending_schedule_from_root_.compare_exchange_weak(pending, pending - 1,
                                                          std::memory_order_acq_rel)) {
      return true;
    }
  }
  return false;
}

void CooperativeDomain::DomainStartPotentiallyBlockingRegion(Schedulable* schedulable) {
  ThreadSchedulingState* state = CurrentThreadState();
  if (state == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "SchedulingGuard::DisableRescheduling()",
                 "Unexpected DomainStartPBR call: no thread identity.");
  }
  // Stays raised until the region finishes.
  ++state->rescheduling_disabled_count;
  // The thread may now block, so it cannot run the next unit itself; Dispatch finds that unit
  // another thread.
  SchedulableUnit* next =
      DomainDowncalls::DomainObservedBlocking(static_cast<SchedulableUnit*>(schedulable));
  if (next != nullptr) Dispatch(next);
}

// There are three outcomes: null means no slot yet, so the thread parks; another unit means that
// one runs first while this one waits; the unit itself means it goes straight on. The waits have
// no time limit, so their results are not checked.
void CooperativeDomain::DomainFinishPotentiallyBlockingRegion(Schedulable* schedulable) {
  auto* self = static_cast<SchedulableUnit*>(schedulable);
  SchedulableUnit* next = DomainDowncalls::DomainObservedWakeup(self);
  if (next == nullptr) {
    WaitUntilScheduled(self, KernelTimeout::Never());
  } else if (next != self) {
    SwitchTo(self, next, KernelTimeout::Never());
  }
  // Lowered only after the wait, so rescheduling stays disabled until the unit has a slot again.
  --internal::ThreadState()->rescheduling_disabled_count;
}

}  // namespace base::scheduling
