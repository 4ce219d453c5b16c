/*
 * Keeps two lists of failure callbacks, ordinary and signal-safe, each behind an atomic pointer,
 * and runs a list when the process fails. Registering and cancelling take the mutex, detach the
 * list, change it and store it back. Executing takes no lock: it detaches the list for good, walks
 * it and pushes it on the retired chain. Whoever exchanges a non-null pointer for null owns that
 * list until it is stored back or retired. The crash-data callback is a single pointer, consumed
 * by the same kind of exchange.
 */
#include "base/run_on_failure/failure_callbacks.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/synchronization/mutex.h"
#include "base/init/load_order.h"

namespace {

struct Entry {
  FailureCallback fn;
  void* arg;
  int ticket;
};

// A list is never freed: a failure handler may still be walking it. Lists
// that have been executed stay reachable through the retired chain.
struct CallbackList {
  std::vector<Entry> entries;
  CallbackList* retired_next = nullptr;
};

BASE_LOAD_TIME_LOCK(failure_mutex, kFailureCallbacksLock);
int ticket_number ABSL_GUARDED_BY(failure_mutex) = 0;

std::atomic<CallbackList*> failure_functions{nullptr};
std::atomic<CallbackList*> safe_failure_functions{nullptr};
std::atomic<CallbackList*> retired_lists{nullptr};
std::atomic<void (*)(const base::CrashData*)> crash_data_callback{nullptr};

// While the list is being changed its pointer is null, so a failure handler
// sees an empty list rather than a half-changed one.
int Register(std::atomic<CallbackList*>& list_pointer, FailureCallback fn, void* arg) {
  // Serialises registering and cancelling. Without it a second registration could find the pointer
  // null, start its own list and lose it to the other thread's store.
  absl::MutexLock hold(&failure_mutex);
  CallbackList* list = list_pointer.exchange(nullptr, std::memory_order_acquire);
  if (list == nullptr) list = new CallbackList;
  const int ticket = ++ticket_number;
  list->entries.push_back(Entry{fn, arg, ticket});
  list_pointer.store(list, std::memory_order_release);
  return ticket;
}

bool Cancel(std::atomic<CallbackList*>& list_pointer, int ticket) {
  absl::MutexLock hold(&failure_mutex);
  CallbackList* list = list_pointer.exchange(nullptr, std::memory_order_acquire);
  // Null means that nothing was registered or that an execution has taken the list; either way the
  // ticket can no longer be cancelled.
  if (list == nullptr) return false;
  std::vector<Entry>& entries = list->entries;
  const auto kept = std::remove_if(entries.begin(), entries.end(),
                                   [ticket](const Entry& e) { return e.ticket == ticket; });
  const bool removed = kept != entries.end();
  entries.erase(kept, entries.end());
  list_pointer.store(list, std::memory_order_release);
  return removed;
}

// Pushes the list on a lock-free stack. A failed exchange reloads head, so retired_next is set
// again on every try.
void Retire(CallbackList* list) {
  CallbackList* head = retired_lists.load(std::memory_order_relaxed);
  do {
    list->retired_next = head;
  } while (!retired_lists.compare_exchange_weak(head, list, std::memory_order_release,
                                                std::memory_order_relaxed));
}

}  // namespace

int RunOnFailure(FailureCallback fn, void* arg) { return Register(failure_functions, fn, arg); }

int RunSignalSafeOnFailure(FailureCallback fn, void* arg) {
  return Register(safe_failure_functions, fn, arg);
}

bool CancelRunOnFailure(int ticket) { return Cancel(failure_functions, ticket); }

bool CancelRunSignalSafeOnFailure(int ticket) { return Cancel(safe_failure_functions, ticket); }

namespace base {

void CrashData::SetCallback(void (*fn)(const CrashData* data)) {
  crash_data_callback.store(fn, std::memory_order_release);
}

namespace internal {

void ExecuteFailureCallbacks(int signal_number, siginfo_t* info, void* ucontext,
                             IsSafeType safe) {
  ABSL_RAW_LOG(INFO, "ExecuteFailureCallbacks() %s", safe == kSafe ? "safe" : "unsafe");
  std::atomic<CallbackList*>& list_pointer =
      safe == kSafe ? safe_failure_functions : failure_functions;
  CallbackList* list = list_pointer.exchange(nullptr, std::memory_order_acquire);
  // A callback that leads back here for the same list ends at this test instead of recursing. One
  // that registers another callback starts a new list, so the vector being walked does not change.
  if (list == nullptr) return;
  for (const Entry& entry : list->entries) {
    entry.fn(FailureContext{signal_number, info, ucontext, entry.arg});
  }
  Retire(list);
}

void ExecuteCrashDataCallback(int signal_number, siginfo_t* info, void* ucontext, int value) {
  // Cleared before the call, so a crash inside fn does not run fn again.
  void (*fn)(const CrashData*) = crash_data_callback.exchange(nullptr, std::memory_order_acq_rel);
  if (fn == nullptr) return;
  const CrashData data{info, ucontext, signal_number, value};
  fn(&data);
}

}  // namespace internal
}  // namespace base
