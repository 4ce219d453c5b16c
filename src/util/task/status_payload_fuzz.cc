// Statuses take payload bytes and message bytes from outside the process:
// decoding, deriving, rendering and converting must accept any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "google/protobuf/stubs/logging.h"
#include "util/task/status.h"
#include "util/task/status_messages.h"
#include "util/task/status_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Invalid UTF-8 in the RPC message is reported on every such input.
  static const bool quiet = [] {
    google::protobuf::SetLogHandler(nullptr);
    return true;
  }();
  (void)quiet;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const absl::Cord cord(bytes);

  (void)util::status_internal::ParseErrorSpacePayload(cord);

  absl::Status status(absl::StatusCode::kInternal, "m");
  status.SetPayload(util::status_internal::kErrorSpaceUrl, cord);
  status.SetPayload(util::status_internal::kMessageSetUrl, cord);
  // Stack-trace records are rendered with symbol lookups; keep them few.
  status.SetPayload(util::status_internal::kStackTracePayloadUrl,
                    absl::Cord(bytes.substr(0, 2 * util::status_internal::kStackTraceRecordSize)));
  (void)util::StatusToString(status);
  (void)util::status_internal::StatusTypeText(status);
  (void)util::GetSourceLocations(status);
  absl::Status annotated = util::Annotate(status, "more");
  util::SetCanonicalCode(absl::StatusCode::kNotFound, &annotated);
  (void)util::MakePayloadsSet(status);

  util::StatusProto proto;
  if (proto.ParseFromString(bytes)) {
    absl::Status from_proto = util::MakeStatusFromProto(proto, absl::SourceLocation());
    util::StatusProto saved;
    util::SaveStatusToProto(from_proto, &saved);
    (void)util::StatusToString(from_proto);
  }
  quenfor::rpc::Status rpc;
  if (rpc.ParseFromString(bytes)) {
    absl::Status from_rpc = util::MakeStatusFromRpcStatus(rpc, absl::SourceLocation());
    (void)util::SaveStatusAsRpcStatus(from_rpc);
    (void)util::StatusToString(from_rpc);
  }
  return 0;
}
