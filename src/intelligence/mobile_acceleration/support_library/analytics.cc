/*
 * Keeps a process-wide registry that maps model namespaces to analytics receivers, together with
 * one flag for whether the process is in the background. Lookups fall back to a shared receiver
 * whose methods do nothing, so callers get a usable pointer for an unknown namespace. One mutex
 * guards both the map and the flag, which keeps registration and lifecycle changes from
 * interleaving.
 */
#include "intelligence/mobile_acceleration/support_library/analytics.h"

#include <map>
#include <utility>

#include "absl/synchronization/mutex.h"
#include "base/logging.h"

namespace acceleration {
namespace {

class NoOpStartedEvent : public StartedEvent {
 public:
  void End(const EventResults&) override {}
  void Hang(bool, int) override {}
};

class NoOpAnalyticsReceiver : public AnalyticsReceiver {
 public:
  std::unique_ptr<StartedEvent> Start(const Acceleration&, const EventParams&) override {
    // A real object is returned, not null, so callers can end or hang the event without checking
    // which receiver they got.
    return std::make_unique<NoOpStartedEvent>();
  }
  void NotifyProcessLifecycleState(bool) override {}
  void MissingEnd(const Acceleration&, const EventParams&) override {}
  void WholeEvent(const Acceleration&, const EventParams&, const EventResults&, absl::Time,
                  absl::Time) override {}
  bool ShouldDisableDueToCrashes(const Acceleration&) override { return false; }
  int GetStartCount(const Acceleration&, EventType) override { return 2147483647; }
  std::vector<ValidationTestResult> GetValidationTestResults(const Acceleration&) override {
    return {};
  }
};

AnalyticsReceiver* NoOpReceiver() {
  static auto* const no_op = new NoOpAnalyticsReceiver;
  return no_op;
}

class AllReceivers {
 public:
  absl::Mutex mutex;
  std::map<std::string, std::unique_ptr<AnalyticsReceiver>> receivers
      ABSL_GUARDED_BY(mutex);
  bool in_background ABSL_GUARDED_BY(mutex) = false;
};

AllReceivers& Registry() {
  static auto* const all_receivers = new AllReceivers;
  return *all_receivers;
}

}  // namespace

AnalyticsReceiver* AnalyticsReceiver::GetReceiver(const std::string& model_namespace) {
  AllReceivers& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  auto it = registry.receivers.find(model_namespace);
  // The lock is released on return, but the pointer stays good: entries are removed only by
  // ClearAllReceiversForTesting, and the no-op receiver is never destroyed.
  return it == registry.receivers.end() ? NoOpReceiver() : it->second.get();
}

void AnalyticsReceiver::RegisterReceiver(const std::string& model_namespace,
                                         std::unique_ptr<AnalyticsReceiver> receiver) {
  AllReceivers& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  CHECK(registry.receivers.count(model_namespace) == 0)
      << "AnalyticsReceiver was already registered for namespace=" << model_namespace;
  // The raw pointer is taken first because the move below empties `receiver`. The argument must
  // not be null, since it is called right after insertion.
  AnalyticsReceiver* registered = receiver.get();
  registry.receivers.emplace(model_namespace, std::move(receiver));
  // Sent while the lock is held, so no state change can slip in between insertion and this first
  // notice. A receiver must not call back into the registry from it, because absl::Mutex is not
  // reentrant.
  registered->NotifyProcessLifecycleState(registry.in_background);
}

void AnalyticsReceiver::SetProcessLifecycleState(bool in_background) {
  AllReceivers& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  // Setting the same state again is silent, so after its first notice a receiver hears only real
  // changes.
  if (registry.in_background == in_background) return;
  registry.in_background = in_background;
  for (auto& [name, receiver] : registry.receivers) {
    receiver->NotifyProcessLifecycleState(in_background);
  }
}

bool AnalyticsReceiver::IsProcessInBackground() {
  // Read under the lock: the flag is written by other threads.
  AllReceivers& registry = Registry();
  absl::MutexLock lock(&registry.mutex);
  return registry.in_background;
}

void AnalyticsReceiver::ClearAllReceiversForTesting() {
  AllReceivers& registry = Registry();
  std::map<std::string, std::unique_ptr<AnalyticsReceiver>> receivers;
  {
    absl::MutexLock lock(&registry.mutex);
    // The swap moves the receivers into a local that outlives the lock, so their destructors run
    // unlocked and may use the registry. The background flag is left as it was.
    receivers.swap(registry.receivers);
  }
}

void LogModifyGraphWithDelegate(const std::string&, const std::string&,
                                const std::string&) {}

void LogInvoke(const std::string&, const std::string&) {}

}  // namespace acceleration
