// What the status library registers while the program loads must be in
// place in a statically linked binary before main(), even when the binary
// refers to nothing in the files that register it: the payload printer,
// the built-in error spaces and the message-set members.
#include <cerrno>
#include <string>

#include "absl/status/status.h"
#include "absl/status/status_payload_printer.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/error_space.h"
#include "util/task/message_set.pb.h"
#include "util/task/status.pb.h"

namespace {

using ::testing::HasSubstr;

TEST(LoadTimeRegistrationTest, PayloadPrinterRendersErrorSpacePayloads) {
  ASSERT_NE(absl::status_internal::GetStatusPayloadPrinter(), nullptr);
  absl::Status status(absl::StatusCode::kNotFound, "m");
  status.SetPayload("type.googleapis.com/util.ErrorSpacePayload",
                    absl::Cord(std::string("\x08\x02\x12\x15util::PosixErrorSpace", 25)));
  EXPECT_THAT(status.ToString(),
              HasSubstr("='util::PosixErrorSpace::No such file or directory']"));
}

TEST(LoadTimeRegistrationTest, BuiltInErrorSpacesAreRegistered) {
  EXPECT_NE(util::ErrorSpace::Find("util::PosixErrorSpace"), nullptr);
  EXPECT_NE(util::ErrorSpace::Find("UnknownErrorSpace"), nullptr);
  EXPECT_NE(util::ErrorSpace::Find("generic"), nullptr);
}

TEST(LoadTimeRegistrationTest, StatusProtoIsAMessageSetMember) {
  util::StatusProto member;
  member.set_code(13);
  const std::string bytes = member.SerializeAsString();
  // One message-set item with type id 10071 (0xd7 0x4e).
  std::string set_bytes = std::string("\x0b\x10\xd7\x4e\x1a", 5);
  set_bytes.push_back(static_cast<char>(bytes.size()));
  set_bytes += bytes;
  set_bytes.push_back('\x0c');
  util::MessageSet set;
  ASSERT_TRUE(set.ParseFromString(set_bytes));
  ASSERT_TRUE(set.HasExtension(util::StatusProto::message_set_extension));
  EXPECT_EQ(set.GetExtension(util::StatusProto::message_set_extension).code(), 13);
}

}  // namespace
