#include "util/time/simulated_clock.h"

#include <utility>
#include <vector>

namespace util {

// Shared by a sleeper and whoever wakes it; the shared pointer keeps it
// alive for whichever finishes last.
class SimulatedClock::WakeUpInfo {
 public:
  WakeUpInfo(absl::Mutex* mu, const absl::Condition& cond)
      : mu_(mu), cond_(cond) {}

  // True once woken or once the sleeper's condition holds; evaluated with
  // the sleeper's mutex held.
  bool Ready() const { return woken_ || cond_.Eval(); }

  // Called by a waker, outside the clock's lock.
  void WakeUp() {
    {
      absl::MutexLock lock(&flags_lock_);
      if (cancelled_) return;
      wake_started_ = true;
    }
    absl::MutexLock lock(mu_);
    woken_ = true;
  }

  // Called by the sleeper, holding its mutex: stop waiting and, when a
  // waker has committed, let it finish with the mutex first.
  void Cancel() {
    bool wake_started;
    {
      absl::MutexLock lock(&flags_lock_);
      cancelled_ = true;
      wake_started = wake_started_;
    }
    if (wake_started) mu_->Await(absl::Condition(&woken_));
  }

 private:
  absl::Mutex* const mu_;
  const absl::Condition cond_;
  bool woken_ = false;  // Guarded by *mu_.
  absl::Mutex flags_lock_;
  bool cancelled_ ABSL_GUARDED_BY(flags_lock_) = false;
  bool wake_started_ ABSL_GUARDED_BY(flags_lock_) = false;
};

SimulatedClock::SimulatedClock(absl::Time start)
    : now_(start), wake_ups_(std::make_unique<WakeUpMap>()) {}

SimulatedClock::~SimulatedClock() {
  std::unique_ptr<WakeUpMap> detached;
  {
    absl::MutexLock lock(&lock_);
    detached = std::move(wake_ups_);
  }
  for (auto& [time, info] : *detached) info->WakeUp();
}

absl::Time SimulatedClock::TimeNow() {
  absl::ReaderMutexLock lock(&lock_);
  return now_;
}

void SimulatedClock::Sleep(absl::Duration d) { SleepUntil(TimeNow() + d); }

void SimulatedClock::SleepUntil(absl::Time t) {
  absl::Mutex mutex;
  bool never = false;
  absl::MutexLock lock(&mutex);
  AwaitWithDeadline(&mutex, absl::Condition(&never), t);
}

bool SimulatedClock::AwaitWithDeadline(absl::Mutex* mu,
                                       const absl::Condition& cond,
                                       absl::Time deadline) {
  mu->AssertReaderHeld();
  const bool ready = cond.Eval();
  std::shared_ptr<WakeUpInfo> info;
  {
    absl::MutexLock lock(&lock_);
    ++await_count_;
    if (ready || now_ >= deadline || wake_ups_ == nullptr) return ready;
    info = std::make_shared<WakeUpInfo>(mu, cond);
    wake_ups_->emplace(deadline, info);
  }
  mu->Await(absl::Condition(info.get(), &WakeUpInfo::Ready));
  info->Cancel();
  return cond.Eval();
}

int64_t SimulatedClock::SetTime(absl::Time t) {
  lock_.Lock();
  now_ = t;
  return WakeReached(t);
}

int64_t SimulatedClock::AdvanceTime(absl::Duration d) {
  lock_.Lock();
  now_ += d;
  return WakeReached(now_);
}

int64_t SimulatedClock::WakeReached(absl::Time now) {
  std::vector<std::shared_ptr<WakeUpInfo>> due;
  while (!wake_ups_->empty() && wake_ups_->begin()->first <= now) {
    due.push_back(std::move(wake_ups_->begin()->second));
    wake_ups_->erase(wake_ups_->begin());
  }
  lock_.Unlock();
  for (auto& info : due) info->WakeUp();
  return static_cast<int64_t>(due.size());
}

void SimulatedClock::WaitUntilThreadsAsleep(int n) {
  absl::MutexLock lock(&lock_);
  const int64_t target = await_checkpoint_ + n;
  // Reaching or passing the target ends the wait, so sleepers counted
  // before the wait began cannot make it hang. Every call counted so far is
  // then accounted for: a surplus must not satisfy the next wait.
  auto reached = [this, target]() ABSL_SHARED_LOCKS_REQUIRED(lock_) {
    return await_count_ >= target;
  };
  lock_.Await(absl::Condition(&reached));
  await_checkpoint_ = await_count_;
}

void SimulatedClock::CatchUpThreadsAsleep() {
  absl::MutexLock lock(&lock_);
  await_checkpoint_ = await_count_;
}

std::optional<absl::Time> SimulatedClock::GetEarliestWakeupTime() const {
  absl::ReaderMutexLock lock(&lock_);
  if (wake_ups_ == nullptr || wake_ups_->empty()) return std::nullopt;
  return wake_ups_->begin()->first;
}

}  // namespace util
