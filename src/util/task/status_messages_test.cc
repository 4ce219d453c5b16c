/*
 * Checks that statuses come back intact from StatusProto and from the RPC form, and that odd input
 * is handled as intended. Several tests save a status, send the message through RoundTripBytes to
 * get real wire bytes, and load it again. The interesting cases are errors from spaces other than
 * the canonical one, payloads that only one form wraps, and messages naming keys that must not be
 * accepted. The last test builds message-set bytes by hand to see that the extensions are known to
 * the parser.
 */
#include "util/task/status_messages.h"

#include <cerrno>
#include <string>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/status.h"

namespace {

using util::status_internal::kErrorSpaceUrl;
using util::status_internal::kMessageSetUrl;

// A fixed location whose line number can be recognised after loading.
const absl::SourceLocation kHere(5, "here.cc");

// An error space in which every code maps to canonical OK. Its errors have canonical code 0 and
// are still failures, a case that a test of the code alone would take for success.
class OkMappingSpace {
 public:
  static absl::string_view space_name() { return "test::OkMappingSpace"; }
  static std::string code_to_string(int code) { return absl::StrCat("ok#", code); }
  static absl::StatusCode canonical_code(int) { return absl::StatusCode::kOk; }
};
// Registration lets MakeStatusFromProto find the space by the name stored in the message.
UTIL_REGISTER_ERROR_SPACE(OkMappingSpace);

// Goes through actual bytes, so a field that does not survive serialisation is noticed. EXPECT is
// used because ASSERT cannot return from a function with a result.
util::StatusProto RoundTripBytes(const util::StatusProto& proto) {
  util::StatusProto parsed;
  EXPECT_TRUE(parsed.ParseFromString(proto.SerializeAsString()));
  return parsed;
}

quenfor::rpc::Status RoundTripBytes(const quenfor::rpc::Status& rpc) {
  quenfor::rpc::Status parsed;
  EXPECT_TRUE(parsed.ParseFromString(rpc.SerializeAsString()));
  return parsed;
}

TEST(StatusMessagesTest, OkSavesAsEmptyMessages) {
  util::StatusProto proto;
  // Old content shows that saving replaces the message even when the status is OK.
  proto.set_message("stale");
  util::SaveStatusToProto(absl::OkStatus(), &proto);
  EXPECT_EQ(proto.ByteSizeLong(), 0u);
  EXPECT_FALSE(proto.has_code());
  EXPECT_TRUE(util::MakeStatusFromProto(proto, kHere).ok());
  quenfor::rpc::Status rpc = util::SaveStatusAsRpcStatus(absl::OkStatus());
  EXPECT_EQ(rpc.ByteSizeLong(), 0u);
  EXPECT_TRUE(util::MakeStatusFromRpcStatus(rpc, kHere).ok());
}

TEST(StatusMessagesTest, GenericStatusRoundTrip) {
  util::StatusProto proto;
  util::SaveStatusToProto(absl::NotFoundError("m"), &proto);
  EXPECT_EQ(proto.code(), 5);
  EXPECT_EQ(proto.space(), "generic");
  EXPECT_EQ(proto.message(), "m");
  // The canonical space stores its code once, so the separate canonical field stays unset.
  EXPECT_FALSE(proto.has_canonical_code());
  EXPECT_FALSE(proto.has_message_set());
  absl::Status back = util::MakeStatusFromProto(RoundTripBytes(proto), kHere);
  EXPECT_EQ(back.code(), absl::StatusCode::kNotFound);
  EXPECT_EQ(back.message(), "m");
  EXPECT_FALSE(back.GetPayload(kErrorSpaceUrl).has_value());
  ASSERT_EQ(util::GetSourceLocations(back).size(), 1u);
  // The single location is the one given to the loading call, as the saved form carries none.
  EXPECT_EQ(util::GetSourceLocations(back)[0].line(), 5u);
}

TEST(StatusMessagesTest, PosixStatusRoundTrip) {
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "open");
  util::StatusProto proto;
  util::SaveStatusToProto(status, &proto);
  EXPECT_EQ(proto.space(), "util::PosixErrorSpace");
  EXPECT_EQ(proto.code(), ENOENT);
  // ENOENT maps to NOT_FOUND, whose number is 5. Both numbers are stored, so the original errno
  // value is not lost.
  EXPECT_EQ(proto.canonical_code(), 5);
  absl::Status back = util::MakeStatusFromProto(RoundTripBytes(proto));
  EXPECT_TRUE(util::HasErrorCode(back, util::PosixErrorSpace(), ENOENT));
  EXPECT_EQ(back.code(), status.code());
  EXPECT_EQ(util::StatusToString(back), util::StatusToString(status));
}

// Code 7 belongs to a space nobody registered, so it must not be read as canonical code 7. It
// shows up only in the message, and the status is UNKNOWN.
TEST(StatusMessagesTest, UnregisteredSpaceBecomesInvalidStatus) {
  util::StatusProto proto;
  proto.set_space("no::Space");
  proto.set_code(7);
  proto.set_message("m");
  absl::Status status = util::MakeStatusFromProto(proto);
  EXPECT_EQ(status.code(), absl::StatusCode::kUnknown);
  EXPECT_EQ(status.message(), "invalid status no::Space::7: m");
  EXPECT_FALSE(status.GetPayload(kErrorSpaceUrl).has_value());
  // A recorded canonical code is used even though the space is unknown: 9 is FAILED_PRECONDITION.
  proto.set_canonical_code(9);
  EXPECT_EQ(util::MakeStatusFromProto(proto).code(), absl::StatusCode::kFailedPrecondition);
}

TEST(StatusMessagesTest, CustomPayloadTravelsAsAnyButSpacePayloadOnlyInRpcForm) {
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), EACCES, "m");
  // The length is given explicitly because the value contains a zero byte, at which a plain C
  // string would end. It shows that payloads are handled as bytes and not as text.
  status.SetPayload("k", absl::Cord(std::string("b\0b", 3)));

  util::StatusProto proto;
  util::SaveStatusToProto(status, &proto);
  ASSERT_TRUE(proto.message_set().HasExtension(
      util::NonMessageSetPayload::message_set_extension));
  const auto& payloads =
      proto.message_set().GetExtension(util::NonMessageSetPayload::message_set_extension);
  // Only "k" is wrapped. The error-space payload is left out because the space and code fields
  // stand for it.
  ASSERT_EQ(payloads.payloads_size(), 1);
  EXPECT_EQ(payloads.payloads(0).type_url(), "k");
  EXPECT_EQ(payloads.payloads(0).value(), std::string("b\0b", 3));
  absl::Status back = util::MakeStatusFromProto(RoundTripBytes(proto));
  EXPECT_EQ(back.GetPayload("k"), absl::Cord(std::string("b\0b", 3)));
  EXPECT_TRUE(util::HasErrorCode(back, util::PosixErrorSpace(), EACCES));
  // The wrapped payload was unpacked under its own key, so nothing was left over to become a
  // message-set payload.
  EXPECT_FALSE(util::HasPayload(back));

  quenfor::rpc::Status rpc = util::SaveStatusAsRpcStatus(status);
  EXPECT_EQ(rpc.code(), 7);
  EXPECT_EQ(rpc.message(), "m");
  // The RPC form has no field for the space, so its payload is listed as a second detail. The
  // code, 7, is the canonical PERMISSION_DENIED for EACCES.
  ASSERT_EQ(rpc.details_size(), 2);
  EXPECT_EQ(rpc.details(0).type_url(), "k");
  EXPECT_EQ(rpc.details(1).type_url(), kErrorSpaceUrl);
  absl::Status from_rpc = util::MakeStatusFromRpcStatus(RoundTripBytes(rpc));
  EXPECT_TRUE(util::HasErrorCode(from_rpc, util::PosixErrorSpace(), EACCES));
  EXPECT_EQ(from_rpc.code(), absl::StatusCode::kPermissionDenied);
  EXPECT_EQ(from_rpc.GetPayload("k"), status.GetPayload("k"));
}

// Code 0 means success here because no detail holds an error-space payload, so the message and the
// detail are ignored.
TEST(StatusMessagesTest, RpcStatusWithCodeZeroIsOk) {
  quenfor::rpc::Status rpc;
  rpc.set_message("ignored");
  util::Any* detail = rpc.add_details();
  detail->set_type_url("k");
  detail->set_value("v");
  EXPECT_TRUE(util::MakeStatusFromRpcStatus(rpc).ok());
}

TEST(StatusMessagesTest, ErrorWhoseCanonicalCodeIsOkStaysAnError) {
  const util::ErrorSpace* space = util::ErrorSpace::GetBase<OkMappingSpace>();
  absl::Status status = util::MakeStatus(space, 4, "m");
  util::StatusProto proto;
  util::SaveStatusToProto(status, &proto);
  EXPECT_EQ(proto.canonical_code(), 0);
  absl::Status back = util::MakeStatusFromProto(proto);
  EXPECT_FALSE(back.ok());
  EXPECT_TRUE(util::HasErrorCode(back, space, 4));

  // The RPC code is 0 in this case, and only the error-space detail with code 4 shows that it is a
  // failure.
  absl::Status from_rpc = util::MakeStatusFromRpcStatus(util::SaveStatusAsRpcStatus(status));
  EXPECT_FALSE(from_rpc.ok());
  // ok() and code() disagree on purpose: the status is an error although its canonical code is OK.
  EXPECT_EQ(from_rpc.code(), absl::StatusCode::kOk);
  EXPECT_TRUE(util::HasErrorCode(from_rpc, space, 4));
}

// Follows a status with both a message-set payload and a custom one. The internal save leaves the
// first out, and the public save stores both in one message set. Loading separates them again.
TEST(StatusMessagesTest, MessageSetPayloadMergesIntoTheProtoAndComesBack) {
  util::MessageSet payloads;
  util::StackTraces* traces =
      payloads.MutableExtension(util::StackTraces::message_set_extension);
  traces->add_stack_trace()->add_address(0x1234);
  absl::Status status =
      util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m", &payloads, kHere);
  status.SetPayload("k", absl::Cord("v"));
  EXPECT_TRUE(util::HasPayload(status));
  EXPECT_EQ(util::InternalGetMessageSetPayloadString(status),
            absl::Cord(payloads.SerializeAsString()));

  util::StatusProto internal;
  util::InternalSaveStatusToProto(status, &internal);
  EXPECT_FALSE(internal.message_set().HasExtension(util::StackTraces::message_set_extension));

  util::StatusProto proto;
  util::SaveStatusToProto(status, &proto);
  EXPECT_TRUE(proto.message_set().HasExtension(util::StackTraces::message_set_extension));
  EXPECT_TRUE(proto.message_set().HasExtension(
      util::NonMessageSetPayload::message_set_extension));

  absl::Status back = util::MakeStatusFromProto(RoundTripBytes(proto));
  EXPECT_EQ(back.GetPayload("k"), absl::Cord("v"));
  util::MessageSet restored = util::MakePayloadsSet(back);
  ASSERT_TRUE(restored.HasExtension(util::StackTraces::message_set_extension));
  EXPECT_EQ(restored.GetExtension(util::StackTraces::message_set_extension)
                .stack_trace(0)
                .address(0),
            0x1234u);
  // The wrapper extension was unpacked into "k" and removed, so the restored set holds only what
  // the caller supplied.
  EXPECT_FALSE(restored.HasExtension(util::NonMessageSetPayload::message_set_extension));
}

TEST(StatusMessagesTest, MissingOrBrokenMessageSetPayload) {
  absl::Status status = absl::InternalError("m");
  EXPECT_FALSE(util::HasPayload(status));
  EXPECT_EQ(util::MakePayloadsSet(status).ByteSizeLong(), 0u);
  EXPECT_TRUE(util::InternalGetMessageSetPayloadString(status).empty());
  // Both bytes have the continuation bit set, so the field tag never ends and parsing fails.
  status.SetPayload(kMessageSetUrl, absl::Cord("\xff\xff"));
  // HasPayload looks only for presence, so it is true even for bytes that do not parse, while
  // MakePayloadsSet gives an empty set.
  EXPECT_TRUE(util::HasPayload(status));
  EXPECT_EQ(util::MakePayloadsSet(status).ByteSizeLong(), 0u);
}

// A proto3 string field has to be UTF-8. Serialising invalid text still yields bytes, but parsing
// them is refused.
TEST(StatusMessagesTest, RpcMessageMustBeUtf8) {
  quenfor::rpc::Status rpc;
  rpc.set_code(3);
  rpc.set_message("\xff\xfe");
  const std::string bytes = rpc.SerializeAsString();  // written, with a report
  EXPECT_FALSE(bytes.empty());
  quenfor::rpc::Status parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
}

// The payload attached by MakeStatus must be byte for byte what the generated message produces, so
// that either one can read the other's output.
TEST(StatusMessagesTest, ErrorSpacePayloadMessageMatchesThePayloadBytes) {
  absl::Status status = util::MakeStatus(util::PosixErrorSpace(), ENOENT, "m");
  util::ErrorSpacePayload message;
  message.set_code(ENOENT);
  message.set_space("util::PosixErrorSpace");
  EXPECT_EQ(absl::Cord(message.SerializeAsString()), status.GetPayload(kErrorSpaceUrl));
}

// Both keys are reserved for data of the local process. The same details are tried through the RPC
// form and then, copied into the wrapper extension, through StatusProto.
TEST(StatusMessagesTest, MessagesCannotPlantLocationsOrStackTraces) {
  quenfor::rpc::Status rpc;
  rpc.set_code(13);
  for (absl::string_view url : {absl::string_view("UtilStatusSourceLocationPayload"),
                                util::status_internal::kStackTracePayloadUrl}) {
    util::Any* detail = rpc.add_details();
    detail->set_type_url(std::string(url));
    detail->set_value(std::string(168, '\x7f'));
  }
  // The default location adds no entry of its own, so anything in the list would have come from
  // the message.
  absl::Status from_rpc = util::MakeStatusFromRpcStatus(rpc, absl::SourceLocation());
  EXPECT_TRUE(util::GetSourceLocations(from_rpc).empty());
  EXPECT_FALSE(from_rpc.GetPayload(util::status_internal::kStackTracePayloadUrl));

  util::StatusProto proto;
  proto.set_code(13);
  proto.set_space("generic");
  *proto.mutable_message_set()
       ->MutableExtension(util::NonMessageSetPayload::message_set_extension)
       ->mutable_payloads() = rpc.details();
  absl::Status from_proto = util::MakeStatusFromProto(proto, absl::SourceLocation());
  EXPECT_TRUE(util::GetSourceLocations(from_proto).empty());
  EXPECT_FALSE(from_proto.GetPayload(util::status_internal::kStackTracePayloadUrl));
}

// The message-set members are registered while the program loads, so a
// parse finds them by type id rather than keeping unknown bytes.
TEST(StatusMessagesTest, MessageSetExtensionsRegisteredAtLoad) {
  // One message-set member: the extension's type id and the serialised bytes stored under it.
  struct Case {
    int type_id;
    std::string member;
  };
  util::StatusProto status_proto;
  status_proto.set_code(3);
  util::StackTraces traces;
  traces.add_stack_trace()->add_address(9);
  util::NonMessageSetPayload non_message_set;
  non_message_set.add_payloads()->set_type_url("u");
  const Case cases[] = {
      {10071, status_proto.SerializeAsString()},
      {181005703, traces.SerializeAsString()},
      {258191113, non_message_set.SerializeAsString()},
  };
  for (const Case& c : cases) {
    // Message-set item: group 1 { type_id = 2 (varint); message = 3 (bytes) }.
    std::string bytes = "\x0b\x10";
    uint32_t id = static_cast<uint32_t>(c.type_id);
    // A varint holds seven bits per byte, lowest first, with the top bit set on all but the last.
    // For 10071 the loop writes 0xD7 and leaves 78, so 0x4E follows it.
    while (id >= 0x80) {
      bytes.push_back(static_cast<char>(id | 0x80));
      id >>= 7;
    }
    bytes.push_back(static_cast<char>(id));
    bytes.push_back('\x1a');
    // A single length byte is enough because each member is shorter than 128 bytes; a longer one
    // would need a varint.
    bytes.push_back(static_cast<char>(c.member.size()));
    bytes += c.member;
    bytes.push_back('\x0c');
    util::MessageSet set;
    ASSERT_TRUE(set.ParseFromString(bytes)) << c.type_id;
    // Each extension has its own C++ type, so the lookup cannot be driven by the table and is
    // chosen by id.
    switch (c.type_id) {
      case 10071:
        EXPECT_EQ(set.GetExtension(util::StatusProto::message_set_extension).code(), 3);
        break;
      case 181005703:
        EXPECT_EQ(set.GetExtension(util::StackTraces::message_set_extension)
                      .stack_trace(0)
                      .address(0),
                  9u);
        break;
      default:
        EXPECT_EQ(set.GetExtension(util::NonMessageSetPayload::message_set_extension)
                      .payloads(0)
                      .type_url(),
                  "u");
    }
    // Writing the set again must give the same bytes, so the parsed member keeps its id and its
    // encoding.
    EXPECT_EQ(set.SerializeAsString(), bytes);
  }
}

}  // namespace
