// A watchdog guards one step at a time: `Watch` arms it with a timeout and a
// callback, `Stop` disarms it. A step still running at the deadline is
// reported from the watchdog's thread as TIMED_OUT; a step stopped after the
// deadline (before the thread noticed) is reported by `Stop` as ENDED_LATE.
// Each watch is reported at most once. The thread starts with the first
// watch, so a watchdog that is never armed costs no thread.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_WATCHDOG_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_WATCHDOG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "util/time/clock.h"

namespace acceleration {

class WatchdogInterface {
 public:
  enum CallbackState { TIMED_OUT = 0, ENDED_LATE = 1 };
  using Callback = std::function<void(CallbackState)>;

  // Arming a watchdog that already guards a step is a fatal error.
  virtual void Watch(absl::Duration timeout, Callback callback) = 0;
  virtual void Stop() = 0;
  virtual ~WatchdogInterface() = default;
};

// One thread that runs `Run`; joined by the destructor when started.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  void Start();
  void Join();

 protected:
  virtual void Run() = 0;

 private:
  std::thread thread_;
  bool started_ = false;
};

class Watchdog : public WatchdogInterface, public Thread {
 public:
  // The clock is borrowed and must outlive the watchdog.
  explicit Watchdog(util::Clock* clock);
  // Ends the thread; a watch still armed is ended by it first (reported as
  // TIMED_OUT when its deadline has passed).
  ~Watchdog() override;

  void Watch(absl::Duration timeout, Callback callback) override;
  void Stop() override;

  // Whether the thread has been started; for tests.
  bool ThreadStartedForTesting();

 protected:
  void Run() override;

 private:
  enum State { Idle = 0, Waiting = 1, Stopping = 2 };

  bool NotIdle() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return state_ != Idle; }
  bool NotWaiting() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    return state_ != Waiting;
  }
  bool NotRunning() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return !running_; }

  util::Clock* const clock_;
  absl::Mutex mutex_;
  Callback callback_ ABSL_GUARDED_BY(mutex_);
  int state_ ABSL_GUARDED_BY(mutex_) = Idle;
  bool running_ ABSL_GUARDED_BY(mutex_) = false;
  absl::Time deadline_ ABSL_GUARDED_BY(mutex_);
  // Counts watches, so the thread applies what follows a wait only to the
  // watch it waited for, never to one armed while it was waking up.
  uint64_t watch_number_ ABSL_GUARDED_BY(mutex_) = 0;
};

std::unique_ptr<WatchdogInterface> CreateWatchdog(util::Clock* clock);

// Arms a watchdog for the lifetime of the object.
class ScopedWatchdog {
 public:
  ScopedWatchdog(WatchdogInterface* watchdog, absl::Duration timeout,
                 WatchdogInterface::Callback callback);
  ScopedWatchdog(const ScopedWatchdog&) = delete;
  ScopedWatchdog& operator=(const ScopedWatchdog&) = delete;
  ~ScopedWatchdog();

 private:
  WatchdogInterface* const watchdog_;
};

}  // namespace acceleration

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_WATCHDOG_H_
