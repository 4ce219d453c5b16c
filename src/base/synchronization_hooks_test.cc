/*
 * Drives the blocking hooks both directly and through Abseil's mutexes, condition variables and
 * sleeps, and checks what reaches the scheduler. Fixture tests run a body on a thread that belongs
 * to a recording domain; its waits and the posts that wake it go to recording downcalls, which
 * count them and still block on real Abseil waiters. The plain-path tests use fresh threads with
 * no domain, because identity and scheduling state belong to a thread. Plain variables written by
 * a worker are read after its join, which orders the accesses.
 */
#include "base/synchronization_hooks.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "absl/base/internal/thread_identity.h"
#include "absl/synchronization/internal/create_thread_identity.h"
#include "absl/synchronization/internal/kernel_timeout.h"
#include "absl/synchronization/internal/per_thread_sem.h"
#include "absl/synchronization/internal/waiter.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/scheduling_state.h"
#include "gtest/gtest.h"

extern "C" {
// C linkage leaves parameter types out of the symbol, so a signature here that differs from the
// definition would still link. Keep these in step with the hooks.
void ABSL_INTERNAL_C_SYMBOL(AbslInternalSleepFor)(absl::Duration duration);
void ABSL_INTERNAL_C_SYMBOL(AbslInternalMutexYield)();
void ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemPost)(
    absl::base_internal::ThreadIdentity* identity);
bool ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemWait)(
    absl::synchronization_internal::KernelTimeout timeout);
}

namespace base::scheduling {
namespace {

using absl::base_internal::ThreadIdentity;
using absl::synchronization_internal::KernelTimeout;
using absl::synchronization_internal::Waiter;

// A domain that records what the hooks hand it and otherwise blocks threads on
// their own Abseil waiters, so that everything still works.
class RecordingDomain : public Domain {
 public:
  void DomainStartPotentiallyBlockingRegion(Schedulable*) override {
    // Holds the count above zero for the length of the region; the finish callback takes the same
    // one off, so a balanced region leaves the count as it found it.
    ++CurrentThreadState()->rescheduling_disabled_count;
    starts.fetch_add(1);
    if (blocked_counter != nullptr) counter_in_region = blocked_counter->load();
  }
  void DomainFinishPotentiallyBlockingRegion(Schedulable*) override {
    finishes.fetch_add(1);
    errno = EIO;  // the hooks must not let this reach their caller
    --CurrentThreadState()->rescheduling_disabled_count;
  }
  std::atomic<int> starts{0};
  std::atomic<int> finishes{0};
  // Set this before the domain's thread starts, as the pointer itself is not atomic. While it is
  // null, counter_in_region stays at -1, which tells "never sampled" from a sampled 0.
  std::atomic<int>* blocked_counter = nullptr;
  int counter_in_region = -1;
};

// Must be constructed on the thread it stands for, since the constructor stores the identity of
// the calling thread. Post needs that stored identity because it runs on the waking thread, not on
// the sleeping one.
class ThreadSchedulable : public Schedulable {
 public:
  explicit ThreadSchedulable(Domain* domain)
      : domain_(domain),
        identity_(absl::synchronization_internal::GetOrCreateCurrentThreadIdentity()) {}
  Domain* domain() override { return domain_; }
  ThreadIdentity* identity() const { return identity_; }

 private:
  Domain* domain_;
  ThreadIdentity* identity_;
};

class RecordingDowncalls : public Downcalls {
 public:
  bool UserSchedule(bool yield, KernelTimeout timeout) override {
    if (yield) {
      yields.fetch_add(1);
      sched_yield();
      return true;
    }
    // Counted before blocking, so a test that sees the count may act while this thread is not yet
    // asleep. That loses no wakeup: the waiter keeps a post that comes before its wait.
    waits.fetch_add(1);
    return Waiter::GetWaiter(absl::base_internal::CurrentThreadIdentityIfPresent())
        ->Wait(timeout);
  }
  void Post(Schedulable* schedulable) override {
    posts.fetch_add(1);
    // The downcast holds because the schedulables these tests install are all ThreadSchedulable
    // objects.
    Waiter::GetWaiter(static_cast<ThreadSchedulable*>(schedulable)->identity())->Post();
  }
  std::atomic<int> yields{0};
  std::atomic<int> waits{0};
  std::atomic<int> posts{0};
};

class SynchronizationHooksTest : public ::testing::Test {
 protected:
  void SetUp() override { Downcalls::Install(&downcalls_); }
  // The installed pointer is shared by all threads, so it is cleared before downcalls_ is
  // destroyed. Tests join their threads before they get here.
  void TearDown() override { Downcalls::Install(nullptr); }

  // Runs `body` on a new thread that is a member of the domain meanwhile.
  template <typename Body>
  std::thread InDomain(Body body) {
    // The body is copied into the thread, but what it captures by reference stays with the test,
    // which therefore has to join before those locals go out of scope.
    return std::thread([this, body] {
      ThreadSchedulable schedulable(&domain_);
      SetCurrentSchedulable(&schedulable);
      body();
      // The schedulable lives on this stack, so the thread leaves the domain before it is
      // destroyed.
      SetCurrentSchedulable(nullptr);
    });
  }

  // Spins with no time limit: a wait that never reaches the downcalls shows up as a hang, not as a
  // failed expectation.
  static void AwaitAtLeast(const std::atomic<int>& count, int value) {
    while (count.load() < value) sched_yield();
  }

  RecordingDomain domain_;
  RecordingDowncalls downcalls_;
};

TEST_F(SynchronizationHooksTest, ContendedMutexWaitAndWakeGoThroughTheHooks) {
  absl::Mutex mu;
  int value = 0;
  mu.Lock();
  std::thread waiter = InDomain([&] {
    absl::MutexLock lock(&mu);
    value = 1;
  });
  // The lock is held until the waiter has gone through UserSchedule, so the unlock finds a waiter
  // to wake. The post comes from this thread, which is outside the domain, so it is the target's
  // membership that routes it.
  AwaitAtLeast(downcalls_.waits, 1);
  mu.Unlock();
  waiter.join();
  EXPECT_EQ(value, 1);
  EXPECT_GE(downcalls_.posts.load(), 1);
}

TEST_F(SynchronizationHooksTest, ConditionVariableWaitGoesThroughTheHooks) {
  absl::Mutex mu;
  absl::CondVar cv;
  bool ready = false;
  std::thread waiter = InDomain([&] {
    absl::MutexLock lock(&mu);
    while (!ready) cv.Wait(&mu);
  });
  // This thread has not touched mu yet, so the waiter got the lock without contention and the
  // first counted wait is that of the condition variable.
  AwaitAtLeast(downcalls_.waits, 1);
  {
    absl::MutexLock lock(&mu);
    ready = true;
  }
  cv.Signal();
  waiter.join();
  EXPECT_GE(downcalls_.posts.load(), 1);
}

// The threshold is inclusive: 4.999 microseconds is not announced, 5 is. Zero and negative
// durations count as short.
TEST_F(SynchronizationHooksTest, SleepsOfFiveMicrosecondsOrMoreAreAnnounced) {
  struct Case {
    absl::Duration duration;
    int announced;
  };
  const Case cases[] = {
      {absl::Microseconds(5) - absl::Nanoseconds(1), 0},
      {absl::Microseconds(5), 1},
      {absl::Milliseconds(2), 1},
      {absl::ZeroDuration(), 0},
      {-absl::Seconds(1), 0},
  };
  for (const Case& c : cases) {
    // A new domain for each case starts its counters at zero, so the expected number is exact and
    // not a running total.
    RecordingDomain domain;
    std::thread sleeper([&] {
      ThreadSchedulable schedulable(&domain);
      SetCurrentSchedulable(&schedulable);
      errno = 0;
      absl::SleepFor(c.duration);
      // For an announced sleep the finish callback has just set errno to EIO, so a zero here shows
      // that the hook restored the caller's value.
      EXPECT_EQ(errno, 0);
      EXPECT_EQ(CurrentThreadState()->rescheduling_disabled_count, 0);
      EXPECT_EQ(CurrentThreadState()->blocking_region_depth, 0);
      SetCurrentSchedulable(nullptr);
    });
    sleeper.join();
    EXPECT_EQ(domain.starts.load(), c.announced) << c.duration;
    EXPECT_EQ(domain.finishes.load(), c.announced) << c.duration;
  }
}

TEST_F(SynchronizationHooksTest, SleepCountsItselfAsBlocked) {
  std::atomic<int> blocked{0};
  domain_.blocked_counter = &blocked;
  std::thread sleeper = InDomain([&] {
    absl::synchronization_internal::PerThreadSem::SetThreadBlockedCounter(&blocked);
    absl::SleepFor(absl::Milliseconds(1));
    absl::SleepFor(absl::ZeroDuration());
  });
  sleeper.join();
  // Sampled in the start callback: 1 means that the sleep raised the counter before it opened the
  // region. The final 0 covers both the announced sleep and the zero-length one.
  EXPECT_EQ(domain_.counter_in_region, 1);
  EXPECT_EQ(blocked.load(), 0);
}

// A sleep of 1 ms would be announced by itself. Inside an open region it only nests, so the single
// start and finish belong to the outer region.
TEST_F(SynchronizationHooksTest, SleepInsideAnOpenRegionTellsTheDomainNothing) {
  std::thread sleeper = InDomain([&] {
    EnterPotentiallyBlockingRegion();
    const int count = CurrentThreadState()->rescheduling_disabled_count;
    absl::SleepFor(absl::Milliseconds(1));
    EXPECT_EQ(CurrentThreadState()->rescheduling_disabled_count, count);
    EXPECT_EQ(CurrentThreadState()->blocking_region_depth, 1);
    LeavePotentiallyBlockingRegion();
  });
  sleeper.join();
  EXPECT_EQ(domain_.starts.load(), 1);
  EXPECT_EQ(domain_.finishes.load(), 1);
}

TEST_F(SynchronizationHooksTest, RegionOpenedWhileReschedulingIsDisabledOnlyCounts) {
  std::thread sleeper = InDomain([&] {
    const bool disabled = DisableRescheduling();
    // A failed ASSERT returns from this lambda only, so InDomain still takes the thread out of the
    // domain.
    ASSERT_TRUE(disabled);
    {
      ConditionalPotentiallyBlockingRegion region(true, false);
      EXPECT_EQ(CurrentThreadState()->rescheduling_disabled_count, 2);
    }
    EXPECT_EQ(CurrentThreadState()->rescheduling_disabled_count, 1);
    EnableRescheduling(disabled);
    EXPECT_EQ(CurrentThreadState()->rescheduling_disabled_count, 0);
  });
  sleeper.join();
  EXPECT_EQ(domain_.starts.load(), 0);
}

TEST_F(SynchronizationHooksTest, StaticGuardHooksBracketTheWait) {
  std::thread thread = InDomain([&] {
    __quenfor_cxa_guard_acquire_begin();
    EXPECT_EQ(CurrentThreadState()->cxa_guard_depth, 1);
    EXPECT_EQ(CurrentThreadState()->blocking_region_depth, 1);
    __quenfor_cxa_guard_acquire_end();
    EXPECT_EQ(CurrentThreadState()->blocking_region_depth, 0);
    // The guard depth outlives the wait: the region closes once the guard is acquired, while the
    // depth stays at 1 until the release hook runs.
    EXPECT_EQ(CurrentThreadState()->cxa_guard_depth, 1);
    __quenfor_cxa_guard_release_end();
    EXPECT_EQ(CurrentThreadState()->cxa_guard_depth, 0);
  });
  thread.join();
  EXPECT_EQ(domain_.starts.load(), 1);
}

TEST_F(SynchronizationHooksTest, YieldSchedulesOnlyWhenReschedulingIsAllowed) {
  std::thread thread = InDomain([&] {
    // Of the three counts only 0 permits rescheduling; 1 and -1 must both keep the hook away from
    // UserSchedule, which leaves one yield in total.
    for (int count : {1, -1, 0}) {
      CurrentThreadState()->rescheduling_disabled_count = count;
      ABSL_INTERNAL_C_SYMBOL(AbslInternalMutexYield)();
    }
    CurrentThreadState()->rescheduling_disabled_count = 0;
  });
  thread.join();
  EXPECT_EQ(downcalls_.yields.load(), 1);
}

TEST(PlainPathTest, ReschedulingNeedsAnIdentity) {
  std::thread([] {
    EXPECT_EQ(CurrentThreadState(), nullptr);
    EXPECT_FALSE(__quenfor_disable_rescheduling());
    // The flag is what the disable call returned. False means that nothing was counted, so the
    // enable call has nothing to undo.
    __quenfor_enable_rescheduling(false);
    absl::synchronization_internal::GetOrCreateCurrentThreadIdentity();
    EXPECT_TRUE(__quenfor_disable_rescheduling());
    EXPECT_EQ(CurrentThreadState()->rescheduling_disabled_count, 1);
    __quenfor_enable_rescheduling(true);
    EXPECT_EQ(CurrentThreadState()->rescheduling_disabled_count, 0);
  }).join();
}

TEST(PlainPathTest, WaitCreatesAnIdentityAndTimesOut) {
  std::thread([] {
    ASSERT_EQ(absl::base_internal::CurrentThreadIdentityIfPresent(), nullptr);
    // The deadline has passed by the time it is checked and nobody posts, so the wait reports a
    // timeout. It has to create the missing identity first.
    EXPECT_FALSE(ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemWait)(
        KernelTimeout(absl::Now())));
    ThreadIdentity* identity = absl::base_internal::CurrentThreadIdentityIfPresent();
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->wait_start.load(), 0);
  }).join();
}

TEST(PlainPathTest, EachPostWakesOneWait) {
  std::thread([] {
    ThreadIdentity* self = absl::synchronization_internal::GetOrCreateCurrentThreadIdentity();
    // Posts that come before the waits are kept, one per wait.
    ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemPost)(self);
    ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemPost)(self);
    const KernelTimeout expired(absl::Now());
    // A kept post is taken even though the deadline has passed; the timeout decides only when no
    // post is left, as in the third wait.
    EXPECT_TRUE(ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemWait)(expired));
    EXPECT_TRUE(ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemWait)(expired));
    EXPECT_FALSE(ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemWait)(expired));
  }).join();
}

TEST(PlainPathTest, PostToAnotherThreadWakesIt) {
  std::atomic<ThreadIdentity*> identity{nullptr};
  std::thread waiter([&] {
    identity = absl::synchronization_internal::GetOrCreateCurrentThreadIdentity();
    EXPECT_TRUE(ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemWait)(
        KernelTimeout::Never()));
  });
  while (identity.load() == nullptr) sched_yield();
  // The post may come before or after the wait begins, and either order wakes it. The identity
  // stays in use because its thread cannot finish before this post.
  ABSL_INTERNAL_C_SYMBOL(AbslInternalPerThreadSemPost)(identity.load());
  waiter.join();
}

void IgnoreSignal(int) {}

TEST(PlainPathTest, SignalDoesNotShortenASleep) {
  struct sigaction action = {};
  action.sa_handler = &IgnoreSignal;  // no SA_RESTART: nanosleep sees EINTR
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  const absl::Duration requested = absl::Milliseconds(100);
  std::atomic<bool> started{false};
  absl::Duration slept;
  std::thread sleeper([&] {
    started = true;
    const absl::Time start = absl::Now();
    absl::SleepFor(requested);
    slept = absl::Now() - start;
  });
  while (!started.load()) sched_yield();
  // The handle stays valid until the join, even if the sleeper has already returned.
  pthread_kill(sleeper.native_handle(), SIGUSR1);
  sleeper.join();
  sigaction(SIGUSR1, &previous, nullptr);
  // Only a lower bound: a slow machine sleeps longer, never shorter.
  EXPECT_GE(slept, requested);
}

}  // namespace
}  // namespace base::scheduling
