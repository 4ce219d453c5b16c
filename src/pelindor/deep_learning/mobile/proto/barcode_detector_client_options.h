// Configuration of the barcode detector client: the lite protocol message
// "pelindor.deep_learning.BarcodeDetectorClientOptions", written by hand
// because its model buffer is held as a view. The generator makes every
// bytes field an owned string, so each engine would copy the embedded
// detector model; here `set_model_buffer_view` references the caller's
// bytes in place, while copying or merging the message copies them into
// storage of its own and swapping exchanges the views.
//
// Schema (proto2, field 7 reserved):
//   optional string model_file = 1;
//   optional bytes model_buffer = 2;
//   optional uint32 max_detections = 3 [default = 10];
//   optional float score_threshold = 4 [default = 0.5];
//   optional float nms_overlap_threshold = 5 [default = 0.05];
//   optional AnchorLayers anchor_layers = 6;
//   optional int32 num_threads = 8 [default = 1];
//   optional acceleration.Acceleration compute_settings = 9;
//   optional int32 input_size = 10 [default = 320];
//   optional int32 num_keypoints = 11 [default = 4];
//   optional int32 num_classes = 12 [default = 2];
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_PROTO_BARCODE_DETECTOR_CLIENT_OPTIONS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_PROTO_BARCODE_DETECTOR_CLIENT_OPTIONS_H_

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "acceleration/acceleration.pb.h"
#include "pelindor/deep_learning/mobile/proto/anchor_layers.pb.h"
#include "pelindor/deep_learning/mobile/proto/hand_written_message.h"

namespace pelindor::deep_learning {

class BarcodeDetectorClientOptions final
    : public HandWrittenMessage<BarcodeDetectorClientOptions> {
 public:
  BarcodeDetectorClientOptions() : BarcodeDetectorClientOptions(nullptr) {}
  explicit BarcodeDetectorClientOptions(google::protobuf::Arena* arena);
  BarcodeDetectorClientOptions(const BarcodeDetectorClientOptions& from);
  BarcodeDetectorClientOptions(BarcodeDetectorClientOptions&& from) noexcept;
  BarcodeDetectorClientOptions& operator=(const BarcodeDetectorClientOptions& from);
  BarcodeDetectorClientOptions& operator=(BarcodeDetectorClientOptions&& from) noexcept;
  ~BarcodeDetectorClientOptions() override;

  void MergeFrom(const BarcodeDetectorClientOptions& from);
  // Exchanges the contents without copying, the model views included.
  // Messages on different arenas exchange copies.
  void Swap(BarcodeDetectorClientOptions* other);

  std::string GetTypeName() const override;
  BarcodeDetectorClientOptions* New(google::protobuf::Arena* arena) const override;
  void Clear() override;
  size_t ByteSizeLong() const override;
  const char* _InternalParse(const char* ptr,
                             google::protobuf::internal::ParseContext* ctx) override;
  uint8_t* _InternalSerialize(
      uint8_t* target, google::protobuf::io::EpsCopyOutputStream* stream) const override;

  // Path of a detector model file, opened only when model_buffer is empty.
  bool has_model_file() const { return Has(kModelFile); }
  const std::string& model_file() const { return model_file_; }
  void set_model_file(absl::string_view value);
  std::string* mutable_model_file();
  void clear_model_file();

  // The detector model flatbuffer. `set_model_buffer` copies the bytes;
  // `set_model_buffer_view` only references them, so they must outlive
  // this message (and every message that still shares the view by swap).
  bool has_model_buffer() const { return Has(kModelBuffer); }
  absl::string_view model_buffer() const { return model_buffer_; }
  void set_model_buffer(absl::string_view value);
  void set_model_buffer_view(absl::string_view value);
  void clear_model_buffer();
  // Whether model_buffer references bytes this message does not own.
  bool model_buffer_is_view() const { return !model_buffer_owned_; }

  // Anchor geometry per output layer; when absent a default set is built
  // from input_size.
  bool has_anchor_layers() const { return Has(kAnchorLayers); }
  const AnchorLayers& anchor_layers() const;
  AnchorLayers* mutable_anchor_layers();
  void clear_anchor_layers();

  // Delegate and fallback settings of the detector interpreter.
  bool has_compute_settings() const { return Has(kComputeSettings); }
  const acceleration::Acceleration& compute_settings() const;
  acceleration::Acceleration* mutable_compute_settings();
  void clear_compute_settings();

#define VRQ_OPTIONS_SCALAR(type, name, bit, default_value)    \
  bool has_##name() const { return Has(bit); }                \
  type name() const { return name##_; }                       \
  void set_##name(type value) {                               \
    name##_ = value;                                          \
    has_bits_ |= 1u << bit;                                   \
  }                                                           \
  void clear_##name() {                                       \
    name##_ = default_value;                                  \
    has_bits_ &= ~(1u << bit);                                \
  }
  // Detection classes in the score outputs.
  VRQ_OPTIONS_SCALAR(int32_t, num_classes, kNumClasses, 2)
  // Detections kept by suppression.
  VRQ_OPTIONS_SCALAR(uint32_t, max_detections, kMaxDetections, 10u)
  // Minimum detection probability.
  VRQ_OPTIONS_SCALAR(float, score_threshold, kScoreThreshold, 0.5f)
  // Overlap at or above which suppression acts.
  VRQ_OPTIONS_SCALAR(float, nms_overlap_threshold, kNmsOverlapThreshold, 0.05f)
  // Thread count of the detector interpreter.
  VRQ_OPTIONS_SCALAR(int32_t, num_threads, kNumThreads, 1)
  // Side of the detector input in pixels.
  VRQ_OPTIONS_SCALAR(int32_t, input_size, kInputSize, 320)
  // Keypoints per detection.
  VRQ_OPTIONS_SCALAR(int32_t, num_keypoints, kNumKeypoints, 4)
#undef VRQ_OPTIONS_SCALAR

 private:
  // Presence bits: strings, then messages, then scalars.
  enum Bit : int {
    kModelFile,
    kModelBuffer,
    kAnchorLayers,
    kComputeSettings,
    kNumClasses,
    kMaxDetections,
    kScoreThreshold,
    kNmsOverlapThreshold,
    kNumThreads,
    kInputSize,
    kNumKeypoints,
  };
  bool Has(int bit) const { return (has_bits_ >> bit) & 1; }
  void InternalSwap(BarcodeDetectorClientOptions* other);
  // Copies `value` into the owned storage and points the view at it.
  void OwnModelBuffer(absl::string_view value);
  void SharedDtor();

  uint32_t has_bits_ = 0;
  std::string model_file_;
  absl::string_view model_buffer_;
  // The bytes of model_buffer when this message owns them; kept as scratch
  // space while model_buffer is a view.
  std::string model_buffer_storage_;
  bool model_buffer_owned_ = true;
  AnchorLayers* anchor_layers_ = nullptr;
  acceleration::Acceleration* compute_settings_ = nullptr;
  int32_t num_classes_ = 2;
  uint32_t max_detections_ = 10;
  float score_threshold_ = 0.5f;
  float nms_overlap_threshold_ = 0.05f;
  int32_t num_threads_ = 1;
  int32_t input_size_ = 320;
  int32_t num_keypoints_ = 4;
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_PROTO_BARCODE_DETECTOR_CLIENT_OPTIONS_H_
