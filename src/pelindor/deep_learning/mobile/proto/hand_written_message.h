// What the option messages written by hand rather than generated share: the
// default instance, copying and type-checked merging through the message's
// own Clear and MergeFrom, the cached size, and the unknown bytes kept as
// they came. A message derives from HandWrittenMessage of its own type.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_PROTO_HAND_WRITTEN_MESSAGE_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_PROTO_HAND_WRITTEN_MESSAGE_H_

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelindor::deep_learning {

template <typename Message>
class HandWrittenMessage : public google::protobuf::MessageLite {
 public:
  static const Message& default_instance() {
    static const auto* const instance = new Message();
    return *instance;
  }

  void CopyFrom(const Message& from) {
    if (&from == this) return;
    Clear();
    self().MergeFrom(from);
  }

  bool IsInitialized() const override { return true; }
  void CheckTypeAndMergeFrom(const google::protobuf::MessageLite& from) override {
    self().MergeFrom(*google::protobuf::internal::DownCast<const Message*>(&from));
  }
  int GetCachedSize() const override { return cached_size_; }

 protected:
  explicit HandWrittenMessage(google::protobuf::Arena* arena) : MessageLite(arena) {}

  // The serialized size: `fields_size` and the unknown bytes. Caches it, as
  // serializing sub-messages reads the cached size.
  size_t CacheByteSize(size_t fields_size) const {
    const size_t total = fields_size + unknown_fields().size();
    cached_size_ = static_cast<int>(total);
    return total;
  }

  // Appends the unknown bytes after the fields, as they came.
  uint8_t* WriteUnknownFields(uint8_t* target,
                              google::protobuf::io::EpsCopyOutputStream* stream) const {
    const std::string& unknown = unknown_fields();
    if (unknown.empty()) return target;
    return stream->WriteRaw(unknown.data(), static_cast<int>(unknown.size()), target);
  }

 private:
  Message& self() { return static_cast<Message&>(*this); }
  const std::string& unknown_fields() const {
    return _internal_metadata_.unknown_fields<std::string>(
        google::protobuf::internal::GetEmptyString);
  }

  mutable int cached_size_ = 0;
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_PROTO_HAND_WRITTEN_MESSAGE_H_
