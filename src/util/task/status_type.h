// What the system's status type carries beyond absl::Status's code, message
// and payloads: raw codes outside 0..16, the non-OK status that reports code
// OK, source locations, and saved stack traces.
//
// The status type stays absl::Status. A raw code is the int stored in the
// status (absl keeps it; code() reports UNKNOWN for values outside 0..16).
// Stack traces ride in a payload under a private key that the status layer
// hides from its payload visits and message forms, and that absl's own text
// shows as addresses. Source locations are no payload at all: they belong to
// the status's shared representation and are kept beside it, so absl's ==
// and ToString() never see them. Like absl's copy-on-write, adding a location
// to one copy leaves the other copies as they were; the layer's own
// operations keep a status's locations, but changing a status through
// absl::Status itself (SetPayload, ErasePayload) may drop them.
#ifndef UTIL_TASK_STATUS_TYPE_H_
#define UTIL_TASK_STATUS_TYPE_H_

#include <cstdint>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "base/source_location.h"

namespace util {

// The source locations recorded on `status`, oldest first.
std::vector<absl::SourceLocation> GetSourceLocations(const absl::Status& status);

// Appends `location`. A status that holds nothing but its code (no message,
// no payload) has no room for locations, so nothing happens to it, nor for a
// location with an empty file name.
void AddSourceLocation(absl::Status* status, absl::SourceLocation location);

namespace status_internal {

// Key of the saved stack traces: a run of 168-byte records, each an 8-byte
// frame count followed by kMaxStackTraceDepth 8-byte return addresses.
inline constexpr absl::string_view kStackTracePayloadUrl =
    "AbslStatusStackTracePayload";
inline constexpr int kMaxStackTraceDepth = 20;
inline constexpr size_t kStackTraceRecordSize = 8 * (1 + kMaxStackTraceDepth);

// Whether `type_url` keys a payload the status type keeps for itself (the
// stack traces); visits never show it.
bool IsHiddenPayloadUrl(absl::string_view type_url);

// absl::Status::SetPayload that keeps the status's source locations.
void SetPayload(absl::Status* status, absl::string_view type_url, absl::Cord payload);

// Calls `visitor` for every payload but the hidden ones, in type-URL order.
void ForEachVisiblePayload(
    const absl::Status& status,
    absl::FunctionRef<void(absl::string_view, const absl::Cord&)> visitor);

// Whether the status holds nothing but its code: no message, no payload.
bool HoldsOnlyCode(const absl::Status& status);

// The status with raw code `raw_code` and `message`; OK for code 0 whatever
// the message. A non-OK result records `location` (when its file name is not
// empty and the status has room, see AddSourceLocation) and, while stack
// traces are being saved, the current stack.
absl::Status MakeStatusWithRawCode(int raw_code, absl::string_view message,
                                   absl::SourceLocation location = {});

// A status that is not OK and yet reports code OK, with `message`, no payload
// and no location.
absl::Status MakeNonOkStatusWithOkCode(absl::string_view message);

// The process-wide switch: while on, every non-OK status this layer creates
// saves the current stack. Off by default.
void SetStackTraceSaving(bool enabled);
bool StackTraceSavingEnabled();

// Replaces the stack-trace payload of a non-OK status with one record of the
// current stack: at most `depth` frames (capped at kMaxStackTraceDepth),
// skipping `skip` frames besides the caller's own.
void SaveStackTrace(absl::Status* status, int depth, int skip);

// Copies the source locations of `from` after those `to` already has.
void CopySourceLocations(const absl::Status& from, absl::Status* to);

}  // namespace status_internal
}  // namespace util

#endif  // UTIL_TASK_STATUS_TYPE_H_
