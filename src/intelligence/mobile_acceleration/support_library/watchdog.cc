/*
 * Times steps on one background thread, started by the first watch and reused until destruction.
 * Watch, Stop and the Run loop communicate through state_, callback_ and deadline_, all guarded by
 * mutex_, and a waiting side wakes when a condition on them turns true. Callbacks run with that
 * mutex held, so a callback must not call back into the same watchdog.
 */
#include "intelligence/mobile_acceleration/support_library/watchdog.h"

#include <utility>

#include "base/logging.h"

namespace acceleration {

Thread::~Thread() { Join(); }

void Thread::Start() {
  thread_ = std::thread([this] { Run(); });
  started_ = true;
}

void Thread::Join() {
  if (started_ && thread_.joinable()) thread_.join();
}

Watchdog::Watchdog(util::Clock* clock) : clock_(clock), callback_([](CallbackState) {}) {}

Watchdog::~Watchdog() {
  bool was_running;
  {
    absl::MutexLock lock(&mutex_);
    was_running = running_;
    state_ = Stopping;
    mutex_.Await(absl::Condition(this, &Watchdog::NotRunning));
  }
  // Run clears running_ while still holding the mutex, so the thread must be joined before mutex_
  // is destroyed; the join in the base destructor would come too late.
  if (was_running) Join();
}

void Watchdog::Watch(absl::Duration timeout, Callback callback) {
  absl::MutexLock lock(&mutex_);
  CHECK(state_ == Idle);
  callback_ = std::move(callback);
  deadline_ = clock_->TimeNow() + timeout;
  ++watch_number_;
  if (!running_) {
    // The new thread waits for the lock; a failed start leaves no thread
    // behind that the destructor would wait for.
    Start();
    running_ = true;
  }
  state_ = Waiting;
}

void Watchdog::Stop() {
  absl::MutexLock lock(&mutex_);
  state_ = Idle;
  // If the thread has already reported this watch, callback_ is the empty lambda by now and this
  // call does nothing.
  if (clock_->TimeNow() >= deadline_) callback_(ENDED_LATE);
  callback_ = [](CallbackState) {};
}

bool Watchdog::ThreadStartedForTesting() {
  absl::MutexLock lock(&mutex_);
  return running_;
}

void Watchdog::Run() {
  absl::MutexLock lock(&mutex_);
  while (true) {
    mutex_.Await(absl::Condition(this, &Watchdog::NotIdle));
    if (state_ == Stopping) {
      running_ = false;
      return;
    }
    const uint64_t watched = watch_number_;
    clock_->AwaitWithDeadline(&mutex_, absl::Condition(this, &Watchdog::NotWaiting),
                              deadline_);
    // A new watch armed after a Stop, before this thread woke, keeps its own
    // callback and deadline.
    if (watch_number_ != watched) continue;
    if (clock_->TimeNow() >= deadline_) callback_(TIMED_OUT);
    callback_ = [](CallbackState) {};
    // Stopping has to survive this step, or the loop would wait again and the destructor would
    // never return.
    if (state_ == Waiting) state_ = Idle;
  }
}

std::unique_ptr<WatchdogInterface> CreateWatchdog(util::Clock* clock) {
  return std::make_unique<Watchdog>(clock);
}

ScopedWatchdog::ScopedWatchdog(WatchdogInterface* watchdog, absl::Duration timeout,
                               WatchdogInterface::Callback callback)
    : watchdog_(watchdog) {
  watchdog_->Watch(timeout, std::move(callback));
}

ScopedWatchdog::~ScopedWatchdog() { watchdog_->Stop(); }

}  // namespace acceleration
