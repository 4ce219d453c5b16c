// Parses arbitrary bytes as the auxiliary messages that hold extensions or
// nested required fields, and checks that a parsed message writes bytes that
// parse back to the same form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "schemas/address.pb.h"
#include "schemas/descriptor_options.pb.h"
#include "schemas/schema_annotation.pb.h"
#include "util/task/message_set.pb.h"

namespace {

template <typename Message>
void ParseAndRewrite(const uint8_t* data, size_t size) {
  Message message;
  if (!message.ParsePartialFromArray(data, static_cast<int>(size))) return;
  (void)message.IsInitialized();
  const std::string written = message.SerializePartialAsString();
  Message reparsed;
  if (!reparsed.ParsePartialFromString(written) ||
      reparsed.SerializePartialAsString() != written) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseAndRewrite<mapvault::AddressProto>(data, size);
  ParseAndRewrite<util::MessageSet>(data, size);
  ParseAndRewrite<lite_options::FieldOptions>(data, size);
  ParseAndRewrite<tessaran::StagingProto>(data, size);
  return 0;
}
