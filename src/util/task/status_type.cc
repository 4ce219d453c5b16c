#include "util/task/status_type.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "absl/base/config.h"
#include "absl/container/node_hash_set.h"
#include "absl/status/internal/status_internal.h"
#include "absl/synchronization/mutex.h"
#include "base/current_stack_trace.h"
#include "util/coding/varint.h"

namespace util {

using status_internal::kSourceLocationsUrl;

namespace {

std::atomic<bool> save_stack_traces{false};

void AppendVarint32(std::string* out, uint32_t value) {
  char buffer[Varint::kMax32];
  out->append(buffer, Varint::Encode32(buffer, value));
}

bool ReadVarint32(absl::string_view* in, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < Varint::kMax32 && !in->empty(); ++i) {
    auto byte = static_cast<unsigned char>(in->front());
    in->remove_prefix(1);
    result |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

// File names of decoded locations live here for the life of the process, so
// the locations handed out stay valid like those made from literals.
const char* InternFileName(absl::string_view file) {
  static absl::Mutex* const mutex = new absl::Mutex;
  static auto* const names = new absl::node_hash_set<std::string>;
  absl::MutexLock lock(mutex);
  return names->emplace(file).first->c_str();
}

}  // namespace

std::vector<absl::SourceLocation> GetSourceLocations(const absl::Status& status) {
  std::vector<absl::SourceLocation> locations;
  absl::optional<absl::Cord> payload = status.GetPayload(kSourceLocationsUrl);
  if (!payload.has_value()) return locations;
  std::string bytes(*payload);
  absl::string_view in = bytes;
  uint32_t line = 0;
  uint32_t length = 0;
  while (ReadVarint32(&in, &line) && ReadVarint32(&in, &length) &&
         length <= in.size()) {
    locations.emplace_back(line, InternFileName(in.substr(0, length)));
    in.remove_prefix(length);
  }
  return locations;
}

void AddSourceLocation(absl::Status* status, absl::SourceLocation location) {
  absl::string_view file = location.file_name() ? location.file_name() : "";
  if (file.empty() || status->ok() || status_internal::HoldsOnlyCode(*status)) {
    return;
  }
  absl::Cord payload = status->GetPayload(kSourceLocationsUrl).value_or(absl::Cord());
  std::string entry;
  AppendVarint32(&entry, location.line());
  AppendVarint32(&entry, static_cast<uint32_t>(file.size()));
  entry.append(file.data(), file.size());
  payload.Append(entry);
  status->SetPayload(kSourceLocationsUrl, std::move(payload));
}

namespace status_internal {

bool IsHiddenPayloadUrl(absl::string_view type_url) {
  return type_url == kSourceLocationsUrl || type_url == kStackTracePayloadUrl;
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

// absl::Status refuses to make a status with code OK that is not OK, but its
// heap representation can hold one: ok() is true only for the inline OK
// value. The representation is read through the status's single word, which
// is pointer-interconvertible with the standard-layout Status object.
static_assert(ABSL_LTS_RELEASE_VERSION == 20220623,
              "MakeNonOkStatusWithOkCode relies on this Abseil release's "
              "status representation");
static_assert(std::is_standard_layout_v<absl::Status> &&
              sizeof(absl::Status) == sizeof(uintptr_t));

absl::Status MakeNonOkStatusWithOkCode(absl::string_view message) {
  // A non-empty message forces a heap representation of its own.
  absl::Status status(absl::StatusCode::kUnknown, "-");
  const uintptr_t rep_word = *reinterpret_cast<const uintptr_t*>(&status);
  auto* rep = reinterpret_cast<absl::status_internal::StatusRep*>(rep_word - 1);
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
  status->SetPayload(kStackTracePayloadUrl,
                     absl::Cord(absl::string_view(
                         reinterpret_cast<const char*>(record), sizeof(record))));
  ABSL_BLOCK_TAIL_CALL_OPTIMIZATION();
}

void CopySourceLocations(const absl::Status& from, absl::Status* to) {
  absl::optional<absl::Cord> added = from.GetPayload(kSourceLocationsUrl);
  if (!added.has_value() || to->ok() || HoldsOnlyCode(*to)) return;
  absl::Cord payload = to->GetPayload(kSourceLocationsUrl).value_or(absl::Cord());
  payload.Append(*added);
  to->SetPayload(kSourceLocationsUrl, std::move(payload));
}

}  // namespace status_internal
}  // namespace util
