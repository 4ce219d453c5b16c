// Statuses in message form: util::StatusProto (space, code, canonical code,
// message and payloads survive the round trip) and quenfor::rpc::Status
// (canonical code, message and every payload, the error-space one included).
// Saved stack traces and source locations are not carried.
#ifndef UTIL_TASK_STATUS_MESSAGES_H_
#define UTIL_TASK_STATUS_MESSAGES_H_

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "base/source_location.h"
#include "util/task/error_space.h"
#include "util/task/message_set.pb.h"
#include "util/task/rpc_status.pb.h"
#include "util/task/status.pb.h"

namespace util {

// As MakeStatus, then the serialised `payloads` (when not null) become the
// status's message-set payload.
absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        const MessageSet* payloads,
                        absl::SourceLocation location = absl::SourceLocation::current());

// Replaces the contents of `proto` with the status.
void SaveStatusToProto(const absl::Status& status, StatusProto* proto);
// The same without the status's message-set payload.
void InternalSaveStatusToProto(const absl::Status& status, StatusProto* proto);
// Never fails: a space name that is not registered gives an UNKNOWN status
// (or the recorded canonical code) whose message starts "invalid status ".
absl::Status MakeStatusFromProto(
    const StatusProto& proto,
    absl::SourceLocation location = absl::SourceLocation::current());

quenfor::rpc::Status SaveStatusAsRpcStatus(const absl::Status& status);
absl::Status MakeStatusFromRpcStatus(
    const quenfor::rpc::Status& rpc,
    absl::SourceLocation location = absl::SourceLocation::current());

// Whether the status has a message-set payload.
bool HasPayload(const absl::Status& status);
// That payload parsed; empty when there is none or it does not parse.
MessageSet MakePayloadsSet(const absl::Status& status);
// That payload's bytes; empty when there is none.
absl::Cord InternalGetMessageSetPayloadString(const absl::Status& status);

}  // namespace util

#endif  // UTIL_TASK_STATUS_MESSAGES_H_
