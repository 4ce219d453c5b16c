// Drives the detection-guided road with detections of arbitrary geometry
// (any keypoints, including non-finite and far outside the image) over
// images of any small shape, with a decoder that reads nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pelindor/deep_learning/mobile/pelindor_v3.h"

namespace {

using pelindor::deep_learning::DetectorResult;
using pelindor::deep_learning::Detection;

// Deals the fuzz input out front to back. Input that has run out reads as zeros, so even an empty
// input builds a complete image, detection list and option set.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The first byte lands in the top bits: 7F 80 00 00 becomes +infinity. The bits are copied with
  // memcpy, not through a cast pointer, which would break the aliasing rules.
  float Float() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 8) | Byte();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  size_t remaining() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class ListedDetector : public pelindor::deep_learning::EngineDetector {
 public:
  ListedDetector(std::vector<Detection> detections, int num_keypoints)
      : detections_(std::move(detections)), num_keypoints_(num_keypoints) {}
  absl::Status Detect(const uint8_t*, int, int, int, const pelindor::RecognitionOptions&,
                      DetectorResult* result) override {
    result->detections = detections_;
    // The same arbitrary geometry goes in as faint spots, so the steps that work from those meet
    // it too.
    result->faint = detections_;
    return absl::OkStatus();
  }
  // The further passes answer the same list, so that the fuzzed detections
  // also run the road a second time when the first read nothing.
  absl::Status DetectFurther(const uint8_t*, int, int, int, float,
                             const pelindor::RecognitionOptions&,
                             DetectorResult* result) override {
    result->detections = detections_;
    return absl::OkStatus();
  }
  absl::Status DetectAround(const uint8_t*, int, int, int, float,
                            absl::Span<const pelindor::deep_learning::Point>, size_t,
                            const pelindor::RecognitionOptions&,
                            DetectorResult* result) override {
    result->detections = detections_;
    return absl::OkStatus();
  }
  int num_keypoints() const override { return num_keypoints_; }

 private:
  std::vector<Detection> detections_;
  int num_keypoints_;
};

class SilentDecoder : public pelindor::deep_learning::EngineOnedDecoder {
 public:
  absl::Status Decode(const uint8_t*, const pelindor::RecognitionOptions&,
                      pelindor::deep_learning::OnedDecoderResult*) override {
    return absl::OkStatus();
  }
  int input_width() const override { return 704; }
  int input_height() const override { return 32; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  // The remainder is 0 to 95, so each side is 1 to 96 pixels and an image without pixels cannot
  // arise.
  const int width = 1 + reader.Byte() % 96;
  const int height = 1 + reader.Byte() % 96;
  const uint8_t flags = reader.Byte();
  std::vector<Detection> detections(reader.Byte() % 4);
  for (Detection& detection : detections) {
    for (auto& keypoint : detection.keypoints) {
      // Mostly near the image, sometimes any float at all.
      const bool wild = reader.Byte() % 8 == 0;
      // The tame branch gives -64 to 191, which can miss an image of at most 96 pixels on either
      // side. An exhausted input takes the wild branch (0 % 8 is 0) and yields 0.0.
      keypoint.x = wild ? reader.Float() : static_cast<float>(reader.Byte()) - 64;
      keypoint.y = wild ? reader.Float() : static_cast<float>(reader.Byte()) - 64;
    }
    detection.barcode_type = static_cast<Detection::BarcodeType>(reader.Byte() % 3);
    detection.score = 0.9f;
    detection.UpdateBoundingBox();
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  // Pixels take whatever input is left after the geometry; a short input leaves the remaining ones
  // black.
  for (uint8_t& pixel : pixels) pixel = reader.Byte();

  pelindor::RecognitionOptions options;
  options.output_unrecognized_barcodes = (flags & 1) != 0;
  options.use_qr_mobilenet_v3 = (flags & 2) != 0;
  options.barcode_formats = (flags & 4) != 0 ? 0x800 : 0;
  // Bit 3 of the flags switches to a detector that declares no keypoints. The detections are moved
  // out here, so the local vector must not be used afterwards.
  pelindor::deep_learning::PelindorV3 engine(
      std::make_unique<ListedDetector>(std::move(detections), (flags & 8) != 0 ? 0 : 4),
      std::make_unique<SilentDecoder>());
  pelindor::Context context;
  lumora_vision_pelindor::PelindorResponse response;
  // The answer is not inspected: a run fails through a crash, a hang or a sanitizer report.
  engine.Recognize(context, width, height, pixels.data(), options, &response);
  return 0;
}
