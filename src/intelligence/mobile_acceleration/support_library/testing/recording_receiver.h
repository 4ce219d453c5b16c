// An analytics receiver that records every event, for tests. The registry
// owns the receiver; the test keeps the shared log.
#ifndef INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TESTING_RECORDING_RECEIVER_H_
#define INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TESTING_RECORDING_RECEIVER_H_

#include <memory>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "intelligence/mobile_acceleration/support_library/analytics.h"

namespace acceleration::testing {

// One Start call and what its event reported afterwards.
struct RecordedEvent {
  Acceleration acceleration;
  EventParams params;
  EventResults results;
  // Counts End calls, so a test can tell an unfinished event (0) from one ended twice (2).
  int ends = 0;
  // (crashed, timeout_ms) of every hang report.
  std::vector<std::pair<bool, int>> hangs;
};

// Shared by the receiver, its events and the test, so it outlives whichever goes first. One mutex
// guards both vectors, since events may report from other threads while a test reads.
class EventLog {
 public:
  // Returns a copy taken under the lock; call again to see later events.
  std::vector<RecordedEvent> Events() {
    absl::MutexLock lock(&mutex_);
    return events_;
  }
  std::vector<bool> lifecycle_notifications() {
    absl::MutexLock lock(&mutex_);
    return lifecycle_;
  }

 private:
  friend class RecordingReceiver;
  friend class RecordingEvent;
  absl::Mutex mutex_;
  std::vector<RecordedEvent> events_ ABSL_GUARDED_BY(mutex_);
  std::vector<bool> lifecycle_ ABSL_GUARDED_BY(mutex_);
};

class RecordingEvent : public StartedEvent {
 public:
  RecordingEvent(std::shared_ptr<EventLog> log, size_t index)
      : log_(std::move(log)), index_(index) {}
  void End(const EventResults& results) override {
    absl::MutexLock lock(&log_->mutex_);
    // A second End overwrites the first results; the count still shows both.
    log_->events_[index_].results = results;
    ++log_->events_[index_].ends;
  }
  void Hang(bool crashed, int timeout_ms) override {
    absl::MutexLock lock(&log_->mutex_);
    log_->events_[index_].hangs.emplace_back(crashed, timeout_ms);
  }

 private:
  std::shared_ptr<EventLog> log_;
  // An index rather than a pointer, because a later Start may reallocate the vector. Entries are
  // not removed, so it stays valid.
  size_t index_;
};

class RecordingReceiver : public AnalyticsReceiver {
 public:
  explicit RecordingReceiver(std::shared_ptr<EventLog> log, bool disable_due_to_crashes = false)
      : log_(std::move(log)), disable_due_to_crashes_(disable_due_to_crashes) {}

  std::unique_ptr<StartedEvent> Start(const Acceleration& acceleration,
                                      const EventParams& params) override {
    absl::MutexLock lock(&log_->mutex_);
    log_->events_.push_back({acceleration, params, {}, 0, {}});
    // Read under the same lock as the push, so concurrent Starts cannot share an index; the third
    // event gets 2.
    return std::make_unique<RecordingEvent>(log_, log_->events_.size() - 1);
  }
  void NotifyProcessLifecycleState(bool in_background) override {
    absl::MutexLock lock(&log_->mutex_);
    log_->lifecycle_.push_back(in_background);
  }
  // These two calls leave no trace in the log.
  void MissingEnd(const Acceleration&, const EventParams&) override {}
  void WholeEvent(const Acceleration&, const EventParams&, const EventResults&, absl::Time,
                  absl::Time) override {}
  // The same answer for any settings; true makes the wrapper build its interpreter without the
  // delegate.
  bool ShouldDisableDueToCrashes(const Acceleration&) override {
    return disable_due_to_crashes_;
  }
  int GetStartCount(const Acceleration&, EventType) override { return 0; }
  std::vector<ValidationTestResult> GetValidationTestResults(const Acceleration&) override {
    return {};
  }

 private:
  std::shared_ptr<EventLog> log_;
  const bool disable_due_to_crashes_;
};

}  // namespace acceleration::testing

#endif  // INTELLIGENCE_MOBILE_ACCELERATION_SUPPORT_LIBRARY_TESTING_RECORDING_RECEIVER_H_
