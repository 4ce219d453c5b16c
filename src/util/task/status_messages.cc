/*
 * Converts statuses to and from two message forms. StatusProto has fields of its own for space and
 * code, so the error-space payload is left out on saving and rebuilt on loading. The RPC form has
 * only a canonical code, so there that payload travels among the details and restores the space
 * when it is set again. Loading settles the status itself first and attaches payloads afterwards,
 * and payloads under hidden keys are left out in both directions.
 */
#include "util/task/status_messages.h"

#include <string>

#include "absl/strings/str_cat.h"
#include "util/task/status.h"
#include "util/task/status_type.h"

namespace util {

using status_internal::kErrorSpaceUrl;
using status_internal::kMessageSetUrl;

namespace {

// Stack traces belong to the process that made the status and never travel
// in message form; a message that names their key does not get to plant
// them.
void SetCarriedPayload(const Any& any, absl::Status* status) {
  if (status_internal::IsHiddenPayloadUrl(any.type_url())) return;
  status_internal::SetPayload(status, any.type_url(), absl::Cord(any.value()));
}

}  // namespace

absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        const MessageSet* payloads, absl::SourceLocation location) {
  absl::Status status = MakeStatus(space, code, message, location);
  if (payloads != nullptr) {
    // Partial serialisation skips the check for required fields, so an incomplete set is stored as
    // it is.
    status_internal::SetPayload(&status, kMessageSetUrl,
                                absl::Cord(payloads->SerializePartialAsString()));
  }
  return status;
}

void InternalSaveStatusToProto(const absl::Status& status, StatusProto* proto) {
  proto->Clear();
  const status_internal::ErrorSpaceAndCode decoded = status_internal::ErrorSpacePayload::Retrieve(status);
  // The message has been cleared by now, so an OK status leaves it empty.
  if (decoded.code() == 0) return;
  proto->set_code(decoded.code());
  const absl::string_view space_name = decoded.GetErrorSpaceName();
  proto->set_space(space_name.data(), space_name.size());
  // In the canonical space the code field already says it all. For other spaces both are kept:
  // POSIX ENOENT is saved with canonical code 5. The raw value also preserves numbers that the
  // enum does not name.
  if (decoded.GetErrorSpace() != CanonicalErrorSpace()) {
    proto->set_canonical_code(status.raw_code());
  }
  if (!status.message().empty()) {
    proto->set_message(status.message().data(), status.message().size());
  }
  status_internal::ForEachVisiblePayload(
      status, [&](absl::string_view url, const absl::Cord& payload) {
        // The space is already in the fields above, and SaveStatusToProto merges the message set
        // itself, so wrapping either here would store it twice.
        if (url == kErrorSpaceUrl || url == kMessageSetUrl) return;
        // Created inside the callback, so a status without such payloads gets no message_set field
        // at all.
        Any* any = proto->mutable_message_set()
                       ->MutableExtension(NonMessageSetPayload::message_set_extension)
                       ->add_payloads();
        any->set_type_url(url.data(), url.size());
        any->set_value(std::string(payload));
      });
}

void SaveStatusToProto(const absl::Status& status, StatusProto* proto) {
  InternalSaveStatusToProto(status, proto);
  // The merge has to come second, because the call above clears the message. It adds to the
  // wrapped payloads already there.
  if (HasPayload(status)) proto->mutable_message_set()->MergeFrom(MakePayloadsSet(status));
}

absl::Status MakeStatusFromProto(const StatusProto& proto, absl::SourceLocation location) {
  if (proto.code() == 0) return absl::OkStatus();
  const ErrorSpace* space = ErrorSpace::Find(proto.space());
  absl::Status status;
  if (space == CanonicalErrorSpace()) {
    status = status_internal::MakeStatusWithRawCode(proto.code(), proto.message(), location);
  } else if (space != nullptr) {
    // Presence matters here: a recorded 0 means the error maps to OK, while an absent field means
    // the space has to be asked.
    const int canonical_code = proto.has_canonical_code()
                                   ? proto.canonical_code()
                                   : static_cast<int>(space->CanonicalCode(proto.code()));
    // A canonical code of 0 would normally build an OK status and lose the error, so that case
    // takes a separate path.
    status = canonical_code != 0
                 ? status_internal::MakeStatusWithRawCode(canonical_code, proto.message(),
                                                          location)
                 : status_internal::MakeNonOkStatusWithOkCode(proto.message());
    status_internal::ErrorSpacePayload::Set(space, proto.code(), &status);
  } else {
    // The code means nothing without its space, so it is kept only as text, as in "invalid status
    // no::Space::7: m". A canonical code of 0 counts as absent here, so the result remains an
    // error.
    const int canonical_code =
        proto.has_canonical_code() && proto.canonical_code() != 0
            ? proto.canonical_code()
            : static_cast<int>(absl::StatusCode::kUnknown);
    status = status_internal::MakeStatusWithRawCode(
        canonical_code,
        absl::StrCat("invalid status ", proto.space(), "::", proto.code(), ": ",
                     proto.message()),
        location);
  }
  if (proto.has_message_set()) {
    const MessageSet& set = proto.message_set();
    if (set.HasExtension(NonMessageSetPayload::message_set_extension)) {
      for (const Any& any :
           set.GetExtension(NonMessageSetPayload::message_set_extension).payloads()) {
        SetCarriedPayload(any, &status);
      }
    }
    // The wrapped payloads were unpacked above, so they are dropped from a copy and only the other
    // members become the message-set payload. If nothing remains, no payload is set and HasPayload
    // stays false.
    MessageSet rest = set;
    rest.ClearExtension(NonMessageSetPayload::message_set_extension);
    if (rest.ByteSizeLong() != 0) {
      status_internal::SetPayload(&status, kMessageSetUrl,
                                  absl::Cord(rest.SerializePartialAsString()));
    }
  }
  return status;
}

quenfor::rpc::Status SaveStatusAsRpcStatus(const absl::Status& status) {
  quenfor::rpc::Status rpc;
  // code() turns values outside the known range into UNKNOWN, unlike the raw code saved in
  // StatusProto.
  rpc.set_code(static_cast<int>(status.code()));
  rpc.set_message(std::string(status.message()));
  status_internal::ForEachVisiblePayload(
      status, [&](absl::string_view url, const absl::Cord& payload) {
        Any* any = rpc.add_details();
        any->set_type_url(url.data(), url.size());
        any->set_value(std::string(payload));
      });
  return rpc;
}

absl::Status MakeStatusFromRpcStatus(const quenfor::rpc::Status& rpc,
                                     absl::SourceLocation location) {
  absl::Status status;
  if (rpc.code() != 0) {
    status = status_internal::MakeStatusWithRawCode(rpc.code(), rpc.message(), location);
  } else {
    // Code 0 is OK, unless an error-space payload says this was an error of
    // a space whose code maps to OK: that must not come back as success.
    for (const Any& any : rpc.details()) {
      if (any.type_url() != kErrorSpaceUrl) continue;
      auto decoded = status_internal::ParseErrorSpacePayload(absl::Cord(any.value()));
      if (decoded.has_value() && decoded->code() != 0) {
        status = status_internal::MakeNonOkStatusWithOkCode(rpc.message());
      }
    }
    // With no error-space payload holding a nonzero code this is plain success, and the message
    // and details are dropped.
    if (status.ok()) return status;
  }
  for (const Any& any : rpc.details()) SetCarriedPayload(any, &status);
  return status;
}

bool HasPayload(const absl::Status& status) {
  return status.GetPayload(kMessageSetUrl).has_value();
}

MessageSet MakePayloadsSet(const absl::Status& status) {
  MessageSet set;
  absl::optional<absl::Cord> payload = status.GetPayload(kMessageSetUrl);
  if (payload.has_value() && !set.ParsePartialFromString(std::string(*payload))) {
    // A failed parse can leave some fields filled in, so they are cleared to return an empty set.
    set.Clear();
  }
  return set;
}

absl::Cord InternalGetMessageSetPayloadString(const absl::Status& status) {
  return status.GetPayload(kMessageSetUrl).value_or(absl::Cord());
}

}  // namespace util
