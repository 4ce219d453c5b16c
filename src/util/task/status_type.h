// What the system's status type carries beyond absl::Status's code, message
// and payloads: raw codes outside 0..16, the non-OK status that reports code
// OK, source locations, and saved stack traces.
//
// The status type stays absl::Status. A raw code is the int stored in the
// status (absl keeps it; code() reports UNKNOWN for values outside 0..16).
// Source locations and stack traces ride in payloads under private keys that
// the status layer hides from its payload visits, its text and its message
// forms; they are reached through the functions here.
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

// Key of the source locations: per location, the line and the file name's
// length as varints, then the file name's bytes.
inline constexpr absl::string_view kSourceLocationsUrl =
    "UtilStatusSourceLocationPayload";

// Key of the saved stack traces: a run of 168-byte records, each an 8-byte
// frame count followed by kMaxStackTraceDepth 8-byte return addresses.
inline constexpr absl::string_view kStackTracePayloadUrl =
    "AbslStatusStackTracePayload";
inline constexpr int kMaxStackTraceDepth = 20;
inline constexpr size_t kStackTraceRecordSize = 8 * (1 + kMaxStackTraceDepth);

// Whether `type_url` keys one of the payloads the status type keeps for
// itself (source locations, stack traces); visits never show them.
bool IsHiddenPayloadUrl(absl::string_view type_url);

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
