#include "base/scheduling/domain.h"

#include <semaphore.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/scheduling/thread_state.h"
#include "base/synchronization_hooks.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base::scheduling {
namespace {

using ::testing::ElementsAre;

// A unit whose thread parks on its own POSIX semaphore: parking must not go
// through Abseil, whose waits would come back into the scheduler.
class ThreadUnit : public SchedulableUnit {
 public:
  ThreadUnit(Type type, Scheduler* scheduler) : SchedulableUnit(type, scheduler) {
    sem_init(&wake_, 0, 0);
  }
  ~ThreadUnit() override { sem_destroy(&wake_); }
  void Wake() { sem_post(&wake_); }
  void Park() {
    while (sem_wait(&wake_) != 0) {
    }
  }

 private:
  sem_t wake_;
};

// First in, first out over the root slots.
class FifoScheduler : public Scheduler {
 public:
  explicit FifoScheduler(CooperativeDomain* domain) : Scheduler(domain) {}

  SchedulableUnit* NewManagedSchedulable(SchedulableUnit::Type type) override {
    Ref();
    return new ThreadUnit(type, this);
  }
  // Posts an idle slot when there is one.
  SchedulableUnit* Enqueue(SchedulableUnit* unit) override {
    if (on_enqueue) on_enqueue();
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(unit);
    for (SchedulableUnit* slot : slots_) {
      if (slot->runnable_count.load() < 0) return slot;
    }
    return slots_.front();
  }
  SchedulableUnit* PickNext(SchedulableUnit*, SchedulableUnit* prev,
                            bool prev_runnable) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (prev != nullptr && prev_runnable) queue_.push_back(prev);
    if (queue_.empty()) return nullptr;
    SchedulableUnit* next = queue_.front();
    queue_.pop_front();
    return next;
  }
  bool StopRunning(SchedulableUnit*, SchedulableUnit* child, bool child_runnable) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (child_runnable) queue_.push_back(child);
    return false;
  }

  void AddSlot(SchedulableUnit* slot) { slots_.push_back(slot); }
  size_t queued() {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.size();
  }

  std::function<void()> on_enqueue;

 private:
  std::mutex mu_;
  std::deque<SchedulableUnit*> queue_;
  std::vector<SchedulableUnit*> slots_;
};

class TestDomain : public CooperativeDomain {
 public:
  explicit TestDomain(int size) : CooperativeDomain("test", size), scheduler_(this) {
    for (int i = 0; i < size; ++i) {
      Slot slot = scheduler_.NewManagingSlot();
      slots_.push_back(slot);
      scheduler_.AddSlot(slot.get());
    }
    MarkFullyConstructed();
  }
  ~TestDomain() override {
    for (Slot slot : slots_) scheduler_.DeleteManagingSlot(slot);
  }

  void Dispatch(SchedulableUnit* unit) override { static_cast<ThreadUnit*>(unit)->Wake(); }
  bool WaitUntilScheduled(SchedulableUnit* self, KernelTimeout) override {
    if (!std::exchange(waking_from_kernel, false)) running.fetch_sub(1);
    static_cast<ThreadUnit*>(self)->Park();
    Resumed();
    return true;
  }
  bool SwitchTo(SchedulableUnit* self, SchedulableUnit* next, KernelTimeout) override {
    switches.fetch_add(1);
    if (!std::exchange(waking_from_kernel, false)) running.fetch_sub(1);
    Dispatch(next);
    static_cast<ThreadUnit*>(self)->Park();
    Resumed();
    return true;
  }
  void EnteringScheduler(SchedulableUnit*) override { scheduler_entries.fetch_add(1); }
  // A unit about to sleep in the kernel lends its slot to the next unit, so
  // it stops counting before the slot changes hands. Abseil's mutex does this
  // on its own under contention: its back-off sleeps long enough to be
  // announced.
  void DomainStartPotentiallyBlockingRegion(Schedulable* schedulable) override {
    running.fetch_sub(1);
    CooperativeDomain::DomainStartPotentiallyBlockingRegion(schedulable);
  }
  // On waking it counts again once it holds a slot: at once when it takes an
  // idle one, else when it is woken from the park that follows (which then
  // has nothing to uncount).
  void DomainFinishPotentiallyBlockingRegion(Schedulable* schedulable) override {
    waking_from_kernel = true;
    CooperativeDomain::DomainFinishPotentiallyBlockingRegion(schedulable);
    if (std::exchange(waking_from_kernel, false)) Resumed();
  }
  static inline thread_local bool waking_from_kernel = false;
  bool PrepareDonation(SchedulableUnit*, SchedulableUnit*, DonationCallback* callback) override {
    donation_requests.fetch_add(1);
    if (!donated_work.function) return false;
    *callback = donated_work;
    return true;
  }

  // The calling thread joins the domain and waits for a slot.
  ThreadUnit* Join() {
    auto* unit = static_cast<ThreadUnit*>(
        scheduler_.NewManagedSchedulable(SchedulableUnit::kThreadUnit));
    SetCurrentThreadSchedulable(unit);
    DomainDowncalls::Post(unit);
    unit->Park();
    Resumed();
    return unit;
  }

  // The calling thread gives its slot to the next unit and leaves.
  void Leave(ThreadUnit* unit) {
    running.fetch_sub(1);
    const bool disabled = DisableRescheduling();
    SchedulableUnit* next = DomainDowncalls::ScheduleNext(unit, false);
    SetCurrentThreadSchedulable(nullptr);
    EnableRescheduling(disabled);
    if (next != nullptr) Dispatch(next);
    DeleteSchedulable(unit);
  }

  size_t queued() { return scheduler_.queued(); }
  FifoScheduler& scheduler() { return scheduler_; }

  // Units holding a slot, counted from when they are woken until they park,
  // leave or lend their slot for a sleep in the kernel.
  void Resumed() {
    const int now = running.fetch_add(1) + 1;
    int max = max_running.load();
    while (now > max && !max_running.compare_exchange_weak(max, now)) {
    }
  }

  DonationCallback donated_work;
  std::atomic<int> donation_requests{0};
  std::atomic<int> switches{0};
  std::atomic<int> scheduler_entries{0};
  std::atomic<int> running{0};
  std::atomic<int> max_running{0};

 private:
  FifoScheduler scheduler_;
  std::vector<Slot> slots_;
};

// Records events in order; guarded by a plain mutex so that recording never
// reaches the scheduler.
class Events {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(event);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
};

TEST(SchedulingDomainTest, ConditionWaitHandsTheSlotToAnotherUnitAndBack) {
  // Calling into the hooks' object links it, so that Abseil waits through it.
  __quenfor_enable_rescheduling(__quenfor_disable_rescheduling());
  TestDomain domain(1);
  Events events;
  absl::Mutex mu;
  absl::CondVar cv;
  bool ready = false;
  std::atomic<bool> waiter_in{false};

  std::thread waiter([&] {
    ThreadUnit* unit = domain.Join();
    waiter_in = true;
    events.Add("waiter runs");
    // Waits only once the signaller queues behind us for the single slot.
    while (domain.queued() == 0) std::this_thread::yield();
    {
      absl::MutexLock lock(&mu);
      while (!ready) cv.Wait(&mu);
    }
    events.Add("waiter resumes");
    domain.Leave(unit);
  });
  while (!waiter_in) std::this_thread::yield();
  std::thread signaller([&] {
    ThreadUnit* unit = domain.Join();
    events.Add("signaller runs");
    {
      absl::MutexLock lock(&mu);
      ready = true;
      cv.Signal();
    }
    events.Add("signaller leaves");
    domain.Leave(unit);
  });
  signaller.join();
  waiter.join();
  EXPECT_THAT(events.Get(), ElementsAre("waiter runs", "signaller runs", "signaller leaves",
                                        "waiter resumes"));
  EXPECT_EQ(domain.max_running.load(), 1);
  EXPECT_GE(domain.scheduler_entries.load(), 1);
  EXPECT_GE(domain.switches.load(), 1);
}

TEST(SchedulingDomainTest, SleepLendsTheSlotForItsDuration) {
  TestDomain domain(1);
  Events events;
  std::atomic<bool> sleeper_in{false};
  std::atomic<bool> other_ran{false};
  std::thread sleeper([&] {
    ThreadUnit* unit = domain.Join();
    sleeper_in = true;
    events.Add("sleeper sleeps");
    // The other unit can only run while this one sleeps: the slot is single.
    // The sleep repeats until it has, so no timing is assumed.
    while (!other_ran) absl::SleepFor(absl::Milliseconds(1));
    events.Add("sleeper resumes");
    domain.Leave(unit);
  });
  while (!sleeper_in) std::this_thread::yield();
  std::thread other([&] {
    ThreadUnit* unit = domain.Join();
    events.Add("other runs");
    other_ran = true;
    domain.Leave(unit);
  });
  other.join();
  sleeper.join();
  EXPECT_THAT(events.Get(), ElementsAre("sleeper sleeps", "other runs", "sleeper resumes"));
  // The sleeper held no slot while the other unit ran.
  EXPECT_EQ(domain.max_running.load(), 1);
}

TEST(SchedulingDomainTest, ContendedMutexAmongManyUnitsOnTwoSlots) {
  TestDomain domain(2);
  absl::Mutex mu;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      ThreadUnit* unit = domain.Join();
      for (int i = 0; i < 200; ++i) {
        absl::MutexLock lock(&mu);
        ++counter;
      }
      domain.Leave(unit);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 1200);
  EXPECT_LE(domain.max_running.load(), 2);
}

void Record(void* arg) {
  auto* order = static_cast<std::vector<int>*>(arg);
  order->push_back(static_cast<int>(order->size()));
}

TEST(SchedulingDomainTest, WorkRequestedInsideADowncallRunsAtItsEndLastFirst) {
  std::vector<int> now;
  DomainDowncalls::RunWhenSchedulingAllowed(&Record, &now);
  EXPECT_EQ(now.size(), 1u);  // outside a downcall: at once

  TestDomain domain(1);
  std::vector<std::string> order;
  domain.scheduler().on_enqueue = [&order] {
    DomainDowncalls::RunWhenSchedulingAllowed(
        [](void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back("first"); },
        &order);
    DomainDowncalls::RunWhenSchedulingAllowed(
        [](void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back("second"); },
        &order);
    order.push_back("enqueued");
  };
  auto* unit = domain.scheduler().NewManagedSchedulable(SchedulableUnit::kThreadUnit);
  DomainDowncalls::Post(unit);
  EXPECT_THAT(order, ElementsAre("enqueued", "second", "first"));
  DeleteSchedulable(unit);
}

TEST(SchedulingDomainTest, PostLeavingTheCountNegativeDoesNotEnqueue) {
  TestDomain domain(1);
  auto* unit = domain.scheduler().NewManagedSchedulable(SchedulableUnit::kThreadUnit);
  unit->runnable_count = -2;  // stopped twice
  DomainDowncalls::Post(unit);
  EXPECT_EQ(unit->runnable_count.load(), -1);
  EXPECT_EQ(domain.queued(), 0u);
  DeleteSchedulable(unit);
}

TEST(SchedulingDomainTest, DomainsAreListedWhileTheyLive) {
  std::vector<std::string> names;
  {
    TestDomain first(1);
    TestDomain second(2);
    CooperativeDomain::Iterate(
        [&](const CooperativeDomain* domain) { names.push_back(std::to_string(domain->size())); });
  }
  EXPECT_THAT(names, ElementsAre("1", "2"));
  names.clear();
  CooperativeDomain::Iterate([&](const CooperativeDomain*) { names.push_back("x"); });
  EXPECT_TRUE(names.empty());
}

TEST(SchedulingDomainTest, DonationCandidatesComeFromTheSameDomainOnly) {
  TestDomain domain(1);
  TestDomain other_domain(1);
  auto* foreign = other_domain.scheduler().NewManagedSchedulable(SchedulableUnit::kThreadUnit);
  auto* local = domain.scheduler().NewManagedSchedulable(SchedulableUnit::kThreadUnit);
  std::thread([&] {
    ThreadUnit* unit = domain.Join();
    EXPECT_FALSE(DomainThreadDonator::ConsiderDonatingTo(local));  // no region yet
    DomainThreadDonator::StartRegion();
    EXPECT_FALSE(DomainThreadDonator::ConsiderDonatingTo(foreign));
    EXPECT_FALSE(DomainThreadDonator::HaveCandidate());
    EXPECT_TRUE(DomainThreadDonator::ConsiderDonatingTo(local));
    EXPECT_TRUE(DomainThreadDonator::HaveCandidate());
    // Aborting posts the candidate the ordinary way and keeps the region.
    DomainThreadDonator::AbortPendingDonations();
    EXPECT_FALSE(DomainThreadDonator::HaveCandidate());
    EXPECT_EQ(domain.queued(), 1u);
    DomainThreadDonator::FinishRegion();
    DomainThreadDonator::StartRegion();
    DomainThreadDonator::FinishRegion();
    domain.Leave(unit);
  }).join();
  EXPECT_EQ(domain.donation_requests.load(), 0);
  DeleteSchedulable(local);
  DeleteSchedulable(foreign);
}

TEST(SchedulingDomainTest, DonatingThreadRunsTheWokenUnitItself) {
  TestDomain domain(1);
  struct Work {
    SchedulableUnit* target;
    bool ran_as_target = false;
    std::thread::id thread;
  } work;
  work.target = domain.scheduler().NewManagedSchedulable(SchedulableUnit::kThreadUnit);
  domain.donated_work = {[](void* arg) {
                           auto* w = static_cast<Work*>(arg);
                           w->ran_as_target = internal::CurrentUnit() == w->target;
                           w->thread = std::this_thread::get_id();
                         },
                         &work};
  std::thread::id donor;
  bool donated = false;
  std::thread([&] {
    donor = std::this_thread::get_id();
    ThreadUnit* unit = domain.Join();
    DomainThreadDonator::StartRegion();
    ASSERT_TRUE(DomainThreadDonator::ConsiderDonatingTo(work.target));
    DomainThreadDonator::FinishRegion();  // donates: the target is deleted after its work
    donated = true;
    EXPECT_EQ(internal::CurrentUnit(), unit);
    domain.Leave(unit);
  }).join();
  EXPECT_TRUE(donated);
  EXPECT_TRUE(work.ran_as_target);
  EXPECT_EQ(work.thread, donor);
  EXPECT_EQ(domain.donation_requests.load(), 1);
}

TEST(SchedulingDomainTest, NoDonationWhenTheTargetDidNotBecomeRunnable) {
  TestDomain domain(1);
  auto* target = domain.scheduler().NewManagedSchedulable(SchedulableUnit::kThreadUnit);
  target->runnable_count = -2;  // one post leaves it stopped
  Events events;
  std::atomic<bool> first_in{false};
  std::thread first([&] {
    ThreadUnit* unit = domain.Join();
    first_in = true;
    while (domain.queued() == 0) std::this_thread::yield();
    // The queued unit is handed the slot; this thread waits for it back.
    EXPECT_FALSE(DomainThreadDonator::AttemptDonation(target));
    events.Add("donor resumes");
    domain.Leave(unit);
  });
  while (!first_in) std::this_thread::yield();
  std::thread second([&] {
    ThreadUnit* unit = domain.Join();
    events.Add("queued unit runs");
    domain.Leave(unit);
  });
  first.join();
  second.join();
  EXPECT_THAT(events.Get(), ElementsAre("queued unit runs", "donor resumes"));
  EXPECT_EQ(domain.donation_requests.load(), 0);
  EXPECT_EQ(target->runnable_count.load(), -1);
  DeleteSchedulable(target);
}

TEST(SchedulingDomainDeathTest, MisuseEndsTheProcess) {
  EXPECT_DEATH(
      {
        TestDomain domain(1);
        domain.set_root_scheduler(domain.root_scheduler());
      },
      "domain already has a root scheduler");
  EXPECT_DEATH(
      {
        TestDomain domain(1);
        class Wide : public Scheduler {
         public:
          explicit Wide(Scheduler* parent) : Scheduler(parent, 5) {}
          SchedulableUnit* Enqueue(SchedulableUnit*) override { return nullptr; }
          SchedulableUnit* PickNext(SchedulableUnit*, SchedulableUnit*, bool) override {
            return nullptr;
          }
          bool StopRunning(SchedulableUnit*, SchedulableUnit*, bool) override { return false; }
        };
        Wide wide(domain.root_scheduler());
      },
      "parent->num_slots\\(\\) >= num_slots_");
  EXPECT_DEATH(
      {
        auto* unit = new SchedulableUnit(SchedulableUnit::kThreadUnit, nullptr);
        unit->runnable_count = 0;
        DomainDowncalls::DomainObservedWakeup(unit);
      },
      "unmatched DomainObservedWakeup");
  EXPECT_DEATH(
      {
        DomainThreadDonator::StartRegion();
        DomainThreadDonator::StartRegion();
      },
      "donation_candidate.get\\(\\) == nullptr");
}

}  // namespace
}  // namespace base::scheduling
