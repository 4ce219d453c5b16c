// Cooperative scheduling: many units of work (`SchedulableUnit`s) run on
// fewer threads under user-level schedulers. A `CooperativeDomain` owns a
// tree of `Scheduler`s: the root scheduler runs directly in the domain's
// slots, a child scheduler inside a managing slot that its parent schedules
// like any other unit. A thread running a unit does not block in the kernel
// when an Abseil mutex or condition variable makes it wait: the
// synchronisation hooks call `DomainDowncalls`, which pick the next unit for
// the thread's slot and ask the domain to switch or park threads.
//
// The domain and its schedulers are abstract: parking, waking and switching
// threads and the scheduling policies belong to their implementations.
#ifndef BASE_SCHEDULING_DOMAIN_H_
#define BASE_SCHEDULING_DOMAIN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "absl/synchronization/internal/kernel_timeout.h"
#include "base/scheduling_state.h"

namespace thread {
namespace internal {
// Counters a domain implementation may keep; none are defined here.
struct PerDomainCounters {};
}  // namespace internal

void InternalSetCurrentFiberName(absl::string_view name);
absl::string_view InternalGetCurrentFiberName();
}  // namespace thread

namespace base::scheduling {

using KernelTimeout = absl::synchronization_internal::KernelTimeout;

class CooperativeDomain;
class Scheduler;

// While a unit's thread is blocked in the kernel its runnable count is
// lowered by kBlockedInKernel and lies below this bound.
inline constexpr int32_t kSynchronizeBlockMinCount = -(int32_t{1} << 30);
inline constexpr int32_t kBlockedInKernel = 0x7FFFFFFE;

class alignas(64) SchedulableUnit : public Schedulable {
 public:
  enum Type : int32_t {
    kManagingSlot = 1,  // runs a child scheduler
    kThreadUnit = 2,    // runs on a thread
  };

  SchedulableUnit(Type type, Scheduler* scheduler) : type_(type), scheduler_(scheduler) {}
  ~SchedulableUnit() override = default;

  // The domain of the scheduler that manages the unit (for a root slot: of
  // the scheduler running in it).
  Domain* domain() override;
  CooperativeDomain* cooperative_domain() const;

  Type type() const { return type_; }
  Scheduler* scheduler() const { return scheduler_; }
  // -1 at creation; posts add, stops subtract; a change from below 0 to 0 or
  // above makes the unit runnable.
  std::atomic<int32_t> runnable_count{-1};
  // The slot the unit runs in now; null when it is not running.
  SchedulableUnit* managing_slot = nullptr;
  // For a managing slot: the scheduler running inside it.
  Scheduler* managed_scheduler = nullptr;

 private:
  Type type_;
  Scheduler* scheduler_;
};

// A managing slot.
class Slot {
 public:
  explicit Slot(SchedulableUnit* slot = nullptr) : slot_(slot) {}
  static Slot NullSlot() { return Slot(); }
  SchedulableUnit* get() const { return slot_; }
  Scheduler* managed_scheduler() const { return slot_->managed_scheduler; }
  bool operator==(const Slot& other) const { return slot_ == other.slot_; }

 private:
  SchedulableUnit* slot_;
};

class Scheduler {
 public:
  // A root scheduler with one slot per slot of `domain`.
  explicit Scheduler(CooperativeDomain* domain);
  // A child with `num_slots` slots, at most as many as its parent has.
  Scheduler(Scheduler* parent, int num_slots);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // A unit of `type` managed by this scheduler (holding a reference on it).
  virtual SchedulableUnit* NewManagedSchedulable(SchedulableUnit::Type type);
  virtual ~Scheduler();
  // A managed unit became runnable; returns the slot to post in turn, or null.
  virtual SchedulableUnit* Enqueue(SchedulableUnit* unit) = 0;
  // What runs next in `slot` now that `prev` (possibly null) stopped there.
  virtual SchedulableUnit* PickNext(SchedulableUnit* slot, SchedulableUnit* prev,
                                    bool prev_runnable) = 0;
  // `child` stopped running in `slot`; true when the scheduler keeps `slot`.
  virtual bool StopRunning(SchedulableUnit* slot, SchedulableUnit* child,
                           bool child_runnable) = 0;
  virtual void DeleteManagedSchedulable(SchedulableUnit* unit);
  virtual void NotifyOrphaned() {}

  void Orphan();
  // Deletes the scheduler once scheduling allows.
  void Release();
  Slot NewManagingSlot();
  void DeleteManagingSlot(Slot slot);
  // Posts `slot`, which must manage this scheduler, once scheduling allows.
  void ScheduleAdditionalSlot(Slot slot);

  CooperativeDomain* domain() const { return domain_; }
  Scheduler* parent() const { return parent_; }
  int depth() const { return depth_; }
  int num_slots() const { return num_slots_; }
  bool orphaned() const { return orphaned_; }

 protected:
  // Each managed unit and child scheduler holds a reference; the last
  // release deletes the scheduler once scheduling allows.
  void Ref();
  void Unref();

 private:
  void DeleteLater();

  CooperativeDomain* domain_;
  Scheduler* parent_;
  int depth_;
  int32_t num_slots_;
  std::atomic<int32_t> ref_count_{1};
  bool orphaned_ = false;
};

// Frees `unit` through its scheduler (or directly when it has none).
void DeleteSchedulable(SchedulableUnit* unit);

// What a thread runs when it takes a donated unit's work itself.
struct DonationCallback {
  void (*function)(void* arg) = nullptr;
  void* arg = nullptr;
};

class CooperativeDomain : public Domain {
 public:
  CooperativeDomain(absl::string_view name, int size);
  ~CooperativeDomain() override;

  // Lists the domain for Iterate().
  void MarkFullyConstructed();
  // Calls `visit` for each listed domain, in listing order.
  static void Iterate(const std::function<void(const CooperativeDomain*)>& visit);
  void set_root_scheduler(Scheduler* scheduler);
  Scheduler* root_scheduler() const { return root_scheduler_; }
  // Makes the calling thread run as `unit` (null: leave the domain).
  static void SetCurrentThreadSchedulable(SchedulableUnit* unit);
  // Asks that the next scheduling decision start again from the root.
  void ScheduleNextFromRoot();
  // Takes one pending request of ScheduleNextFromRoot(); false when none.
  bool TakeScheduleFromRootRequest();

  std::shared_ptr<thread::internal::PerDomainCounters> Counters() const { return counters_; }
  std::shared_ptr<thread::internal::PerDomainCounters> MutableCounters() { return counters_; }
  const std::string& name() const { return name_; }
  int size() const { return size_; }

  // Gives a runnable unit a thread.
  virtual void Dispatch(SchedulableUnit* unit) = 0;
  // Parks the calling thread until `self` is chosen again; false on time-out.
  virtual bool WaitUntilScheduled(SchedulableUnit* self, KernelTimeout timeout) = 0;
  // Lets `next` run in the calling thread's place, then waits as above.
  virtual bool SwitchTo(SchedulableUnit* self, SchedulableUnit* next, KernelTimeout timeout) = 0;
  // The thread of `schedulable` may block in the kernel: its slot goes to
  // another unit meanwhile. Raises the thread's rescheduling-disabled count.
  void DomainStartPotentiallyBlockingRegion(Schedulable* schedulable) override;
  // The thread is back: it waits for a slot, then lowers the count again.
  void DomainFinishPotentiallyBlockingRegion(Schedulable* schedulable) override;
  virtual void EnteringScheduler(SchedulableUnit*) {}
  virtual void DomainTestDisableRescheduling() {}
  // Whether the calling thread, running `self`, may run `target` itself; on
  // true `callback` runs target's work.
  virtual bool PrepareDonation(SchedulableUnit* self, SchedulableUnit* target,
                               DonationCallback* callback) = 0;

 private:
  std::shared_ptr<thread::internal::PerDomainCounters> counters_;
  std::string name_;
  int32_t size_;
  std::atomic<int32_t> pending_schedule_from_root_{0};
  Scheduler* root_scheduler_ = nullptr;
};

// The scheduler entry points. UserSchedule, Post, the DomainObserved calls
// and AttemptDonation run with the calling thread's rescheduling disabled;
// work requested inside a downcall runs at the end of the outermost one.
class DomainDowncalls {
 public:
  // Hands the calling thread's unit to the scheduler: true unless the
  // time-out expired first.
  static bool UserSchedule(bool yield, KernelTimeout timeout);
  // The unit to run next in `prev`'s slot (prev stays runnable when
  // `prev_runnable`), or null.
  static SchedulableUnit* ScheduleNext(SchedulableUnit* prev, bool prev_runnable);
  static void Post(SchedulableUnit* unit);
  static SchedulableUnit* HierarchicalPostAndSchedule(SchedulableUnit* unit, int32_t count);
  static SchedulableUnit* HierarchicalStopRunning(SchedulableUnit* unit, bool still_runnable,
                                                  int min_depth);
  // Runs fn(arg) now outside a downcall, else at the end of the outermost
  // one (the last queued first).
  static void RunWhenSchedulingAllowed(void (*fn)(void*), void* arg);
  // Each returns the unit that must now get a thread, or null.
  static SchedulableUnit* DomainObservedBlocking(SchedulableUnit* unit);
  static SchedulableUnit* DomainObservedWakeup(SchedulableUnit* unit);
  static SchedulableUnit* DomainObservedTimeout(SchedulableUnit* unit);
};

// Lets a thread run a unit it wakes itself instead of waking another thread.
class DomainThreadDonator {
 public:
  static void StartRegion();
  static void FinishRegion();
  static bool ConsiderDonatingTo(SchedulableUnit* target);
  static bool HaveCandidate();
  static void AbortPendingDonations();
  static bool AttemptDonation(SchedulableUnit* target);
};

}  // namespace base::scheduling

#endif  // BASE_SCHEDULING_DOMAIN_H_
