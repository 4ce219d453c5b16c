#include "util/task/status_type.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "absl/base/config.h"
#include "absl/container/flat_hash_map.h"
#include "absl/container/node_hash_set.h"
#include "absl/status/internal/status_internal.h"
#include "absl/strings/cord.h"
#include "absl/synchronization/mutex.h"
#include "base/current_stack_trace.h"

namespace util {
namespace {

std::atomic<bool> save_stack_traces{false};

using absl::status_internal::StatusRep;

// absl::Status refuses to make a status with code OK that is not OK, and
// keeps nothing beside its code, message and payloads; both needs are met
// through its representation: a single word holding either an inline code
// (low bit clear) or one past the address of a shared, reference-counted
// StatusRep. The word is pointer-interconvertible with the standard-layout
// Status object.
static_assert(ABSL_LTS_RELEASE_VERSION == 20220623,
              "the status type relies on this Abseil release's status representation");
static_assert(std::is_standard_layout_v<absl::Status> &&
              sizeof(absl::Status) == sizeof(uintptr_t));

StatusRep* RepOf(const absl::Status& status) {
  const uintptr_t word = *reinterpret_cast<const uintptr_t*>(&status);
  if ((word & 1) == 0) return nullptr;
  return reinterpret_cast<StatusRep*>(word - 1);
}

// File names live here for the life of the process, so the locations handed
// out stay valid whatever string the caller's location pointed to.
const char* InternFileName(absl::string_view file) {
  static absl::Mutex* const mutex = new absl::Mutex;
  static auto* const names = new absl::node_hash_set<std::string>;
  absl::MutexLock lock(mutex);
  return names->emplace(file).first->c_str();
}

// The source locations of every status representation that has some. An
// entry holds a reference to its representation, so the address cannot be
// reused while the entry exists; entries whose representation no status
// uses any more are swept out as the table grows.
class LocationTable {
 public:
  std::vector<absl::SourceLocation> Get(const absl::Status& status) {
    const StatusRep* rep = RepOf(status);
    if (rep == nullptr) return {};
    absl::MutexLock lock(&mutex_);
    auto it = entries_.find(rep);
    return it == entries_.end() ? std::vector<absl::SourceLocation>() : it->second.locations;
  }

  // Before `status` is changed: its locations. When the status is the only
  // user of its representation, the table lets go of it, so that absl
  // changes it in place instead of copying it.
  std::vector<absl::SourceLocation> Release(const absl::Status& status) {
    const StatusRep* rep = RepOf(status);
    if (rep == nullptr) return {};
    absl::Status holder;
    std::vector<absl::SourceLocation> locations;
    {
      absl::MutexLock lock(&mutex_);
      auto it = entries_.find(rep);
      if (it == entries_.end()) return {};
      if (rep->ref.load(std::memory_order_acquire) > 2) return it->second.locations;
      holder = std::move(it->second.holder);
      locations = std::move(it->second.locations);
      entries_.erase(it);
    }
    return locations;  // `holder` lets go outside the lock
  }

  // Gives `status`'s representation exactly `locations`.
  void Set(const absl::Status& status, std::vector<absl::SourceLocation> locations) {
    const StatusRep* rep = RepOf(status);
    if (rep == nullptr) return;
    std::vector<Entry> unused;
    absl::MutexLock lock(&mutex_);
    auto [it, inserted] = entries_.try_emplace(rep);
    if (inserted) it->second.holder = status;
    it->second.locations = std::move(locations);
    if (inserted && entries_.size() >= sweep_at_) {
      Sweep(&unused);
      sweep_at_ = std::max(kMinSweepSize, 2 * entries_.size());
    }
    // `unused` lets go of its representations after the lock is released.
  }

 private:
  struct Entry {
    absl::Status holder;  // keeps the representation, and its address, alive
    std::vector<absl::SourceLocation> locations;
  };
  static constexpr size_t kMinSweepSize = 64;

  void Sweep(std::vector<Entry>* unused) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      // Only the entry's own reference is left: no status has these
      // locations any more, and none can get a new reference to them.
      if (it->first->ref.load(std::memory_order_acquire) == 1) {
        unused->push_back(std::move(it->second));
        entries_.erase(it++);
      } else {
        ++it;
      }
    }
  }

  absl::Mutex mutex_;
  absl::flat_hash_map<const StatusRep*, Entry> entries_ ABSL_GUARDED_BY(mutex_);
  size_t sweep_at_ ABSL_GUARDED_BY(mutex_) = kMinSweepSize;
};

LocationTable& Locations() {
  static auto* const table = new LocationTable;
  return *table;
}

// Gives `status` a representation no other status shares, as absl does
// before it changes one.
void Unshare(absl::Status* status) {
  const StatusRep* rep = RepOf(*status);
  if (rep == nullptr || rep->ref.load(std::memory_order_acquire) == 1) return;
  constexpr absl::string_view kUnshareUrl = "util.status_internal.Unshare";
  status->SetPayload(kUnshareUrl, absl::Cord());
  status->ErasePayload(kUnshareUrl);
}

// Appends `added` to the locations of a status that has room for them.
void AppendLocations(absl::Status* status, const std::vector<absl::SourceLocation>& added) {
  if (added.empty() || status->ok() || status_internal::HoldsOnlyCode(*status)) return;
  LocationTable& table = Locations();
  std::vector<absl::SourceLocation> locations = table.Release(*status);
  Unshare(status);
  locations.insert(locations.end(), added.begin(), added.end());
  table.Set(*status, std::move(locations));
}

}  // namespace

std::vector<absl::SourceLocation> GetSourceLocations(const absl::Status& status) {
  return Locations().Get(status);
}

void AddSourceLocation(absl::Status* status, absl::SourceLocation location) {
  absl::string_view file = location.file_name() ? location.file_name() : "";
  if (file.empty()) return;
  AppendLocations(status, {absl::SourceLocation(location.line(), InternFileName(file))});
}

namespace status_internal {

bool IsHiddenPayloadUrl(absl::string_view type_url) {
  return type_url == kStackTracePayloadUrl;
}

void SetPayload(absl::Status* status, absl::string_view type_url, absl::Cord payload) {
  if (status->ok()) return;
  LocationTable& table = Locations();
  std::vector<absl::SourceLocation> locations = table.Release(*status);
  status->SetPayload(type_url, std::move(payload));
  if (!locations.empty()) table.Set(*status, std::move(locations));
}

void ForEachVisiblePayload(
    const absl::Status& status,
    absl::FunctionRef<void(absl::string_view, const absl::Cord&)> visitor) {
  // The status type visits in no fixed order; sorting keeps every text and
  // message built from the visit the same for equal statuses.
  std::vector<std::pair<std::string, absl::Cord>> payloads;
  status.ForEachPayload([&](absl::string_view url, const absl::Cord& payload) {
    if (!IsHiddenPayloadUrl(url)) payloads.emplace_back(std::string(url), payload);
  });
  std::sort(payloads.begin(), payloads.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [url, payload] : payloads) visitor(url, payload);
}

bool HoldsOnlyCode(const absl::Status& status) {
  if (!status.message().empty()) return false;
  bool has_payload = false;
  status.ForEachPayload(
      [&](absl::string_view, const absl::Cord&) { has_payload = true; });
  return !has_payload;
}

absl::Status MakeStatusWithRawCode(int raw_code, absl::string_view message,
                                   absl::SourceLocation location) {
  if (raw_code == 0) return absl::OkStatus();
  absl::Status status(static_cast<absl::StatusCode>(raw_code), message);
  if (StackTraceSavingEnabled()) {
    SaveStackTrace(&status, kMaxStackTraceDepth, 1);
  }
  AddSourceLocation(&status, location);
  return status;
}

// A non-empty message forces a heap representation of its own, whose code
// is then set to OK: ok() is true only for the inline OK value.
absl::Status MakeNonOkStatusWithOkCode(absl::string_view message) {
  absl::Status status(absl::StatusCode::kUnknown, "-");
  StatusRep* rep = RepOf(status);
  rep->code = absl::StatusCode::kOk;
  rep->message.assign(message.data(), message.size());
  return status;
}

void SetStackTraceSaving(bool enabled) {
  save_stack_traces.store(enabled, std::memory_order_relaxed);
}

bool StackTraceSavingEnabled() {
  return save_stack_traces.load(std::memory_order_relaxed);
}

ABSL_ATTRIBUTE_NOINLINE void SaveStackTrace(absl::Status* status, int depth,
                                            int skip) {
  if (status->ok()) return;
  depth = std::clamp(depth, 0, kMaxStackTraceDepth);
  void* frames[kMaxStackTraceDepth] = {};
  const int count = base::GetStackFrames(frames, depth, std::max(skip, 0));
  uint64_t record[1 + kMaxStackTraceDepth] = {};
  record[0] = static_cast<uint64_t>(count);
  for (int i = 0; i < count; ++i) {
    record[1 + i] = reinterpret_cast<uintptr_t>(frames[i]);
  }
  SetPayload(status, kStackTracePayloadUrl,
             absl::Cord(absl::string_view(reinterpret_cast<const char*>(record),
                                          sizeof(record))));
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

void CopySourceLocations(const absl::Status& from, absl::Status* to) {
  AppendLocations(to, GetSourceLocations(from));
}

}  // namespace status_internal
}  // namespace util
