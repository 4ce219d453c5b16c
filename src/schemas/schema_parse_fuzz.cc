// Parses arbitrary bytes as the auxiliary messages that hold extensions,
// message sets or nested required fields; whatever a parsed message writes
// must parse again. (The runtime rewrites malformed message-set items a level
// at a time, so the written bytes need not be a fixed point.)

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
void ParseWriteAndReparse(const uint8_t* data, size_t size) {
  Message message;
  if (!message.ParsePartialFromArray(data, static_cast<int>(size))) return;
  (void)message.IsInitialized();
  Message reparsed;
  if (!reparsed.ParsePartialFromString(message.SerializePartialAsString())) {
    std::abort();
  }
  (void)reparsed.SerializePartialAsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseWriteAndReparse<mapvault::AddressProto>(data, size);
  ParseWriteAndReparse<util::MessageSet>(data, size);
  ParseWriteAndReparse<lite_options::FieldOptions>(data, size);
  ParseWriteAndReparse<tessaran::StagingProto>(data, size);
  return 0;
}
