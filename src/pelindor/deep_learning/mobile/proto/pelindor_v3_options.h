// Options of the recognition engine: the lite protocol message
// "pelindor.deep_learning.PelindorV3Options", written by hand because it
// holds the hand-written detector options.
//
// Schema (proto2):
//   optional BarcodeDetectorClientOptions detector_options = 1;
//   optional OnedDecoderClientOptions oned_decoder_options = 2;
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_PROTO_PELINDOR_V3_OPTIONS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_PROTO_PELINDOR_V3_OPTIONS_H_

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"
#include "pelindor/deep_learning/mobile/proto/hand_written_message.h"
#include "pelindor/deep_learning/mobile/proto/oned_decoder_client_options.pb.h"

namespace pelindor::deep_learning {

// Owns its sub-messages through raw pointers: the destructor deletes them for a heap message and
// leaves them to the arena otherwise. Copies are deep, and the copy constructor builds on the heap
// even when the source is on an arena.
class PelindorV3Options final : public HandWrittenMessage<PelindorV3Options> {
 public:
  PelindorV3Options() : PelindorV3Options(nullptr) {}
  explicit PelindorV3Options(google::protobuf::Arena* arena);
  PelindorV3Options(const PelindorV3Options& from);
  // No move operations are declared, so moving from one of these messages copies it, model bytes
  // included; a model buffer held as a view becomes owned in the target.
  PelindorV3Options& operator=(const PelindorV3Options& from);
  ~PelindorV3Options() override;

  void MergeFrom(const PelindorV3Options& from);

  std::string GetTypeName() const override;
  PelindorV3Options* New(google::protobuf::Arena* arena) const override;
  void Clear() override;
  size_t ByteSizeLong() const override;
  const char* _InternalParse(const char* ptr,
                             google::protobuf::internal::ParseContext* ctx) override;
  uint8_t* _InternalSerialize(
      uint8_t* target, google::protobuf::io::EpsCopyOutputStream* stream) const override;

  bool has_detector_options() const { return (has_bits_ & 1u) != 0; }
  // Returns the shared default instance while no sub-message has been created, so a reference
  // taken then does not see later changes made through mutable_detector_options().
  const BarcodeDetectorClientOptions& detector_options() const;
  BarcodeDetectorClientOptions* mutable_detector_options();
  // Keeps the object for reuse, so pointers obtained earlier stay valid but read as empty.
  void clear_detector_options();

  bool has_oned_decoder_options() const { return (has_bits_ & 2u) != 0; }
  const OnedDecoderClientOptions& oned_decoder_options() const;
  OnedDecoderClientOptions* mutable_oned_decoder_options();
  void clear_oned_decoder_options();

 private:
  // Value 1 marks detector_options and value 2 oned_decoder_options; a set bit implies a non-null
  // pointer, but not the reverse.
  uint32_t has_bits_ = 0;
  BarcodeDetectorClientOptions* detector_options_ = nullptr;
  OnedDecoderClientOptions* oned_decoder_options_ = nullptr;
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_PROTO_PELINDOR_V3_OPTIONS_H_
