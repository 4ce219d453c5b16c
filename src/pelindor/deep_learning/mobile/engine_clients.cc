/*
 * Adapts the concrete detector and 1-D decoder clients to the abstract stages the engine drives.
 * Each factory builds a client from its options, passes a failure status back unchanged, and
 * otherwise moves the client into a file-local wrapper returned as the interface. The wrappers
 * keep no other state and forward their arguments as given, so results and errors are the client's
 * own. A detector model loaded through this code must be in the options before the detector
 * factory consumes them.
 */
#include "pelindor/deep_learning/mobile/engine_clients.h"

#include <utility>

#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/deep_learning/mobile/detector/detector_model.h"

namespace pelindor::deep_learning {
namespace {

// Overrides DetectAtOwnSize and DetectAround as well: their base versions return OK with nothing
// found, so losing either override would still compile and silently skip that look.
class DetectorClientStage : public EngineDetector {
 public:
  explicit DetectorClientStage(std::unique_ptr<BarcodeDetectorClient> client)
      : client_(std::move(client)) {}

  absl::Status Detect(const uint8_t* data, int width, int height, int row_stride,
                      const RecognitionOptions& options, DetectorResult* result) override {
    return client_->Detect(data, width, height, row_stride, options, result);
  }
  absl::Status DetectFurther(const uint8_t* data, int width, int height, int row_stride,
                             float multiple, const RecognitionOptions& options,
                             DetectorResult* result) override {
    return client_->DetectFurther(data, width, height, row_stride, multiple, options, result);
  }
  absl::Status DetectAtOwnSize(const uint8_t* data, int width, int height, int row_stride,
                               const RecognitionOptions& options,
                               DetectorResult* result) override {
    return client_->DetectAtOwnSize(data, width, height, row_stride, options, result);
  }
  absl::Status DetectAround(const uint8_t* data, int width, int height, int row_stride,
                            float multiple, absl::Span<const Point> centres, size_t max_tiles,
                            const RecognitionOptions& options, DetectorResult* result) override {
    return client_->DetectAround(data, width, height, row_stride, multiple, centres, max_tiles,
                                 options, result);
  }
  // Asked of the client, since the options given to the factory have been moved from by then.
  int num_keypoints() const override { return client_->options().num_keypoints(); }

 private:
  std::unique_ptr<BarcodeDetectorClient> client_;
};

class OnedDecoderClientStage : public EngineOnedDecoder {
 public:
  explicit OnedDecoderClientStage(std::unique_ptr<OnedDecoderClient> client)
      : client_(std::move(client)) {}

  // No length is passed, so the caller sizes the strip from the two dimensions below: 704 by 32
  // would need 22528 bytes.
  absl::Status Decode(const uint8_t* pixels, const RecognitionOptions& options,
                      OnedDecoderResult* result) override {
    return client_->Decode(pixels, options, result);
  }
  int input_width() const override { return client_->input_width(); }
  int input_height() const override { return client_->input_height(); }

 private:
  std::unique_ptr<OnedDecoderClient> client_;
};

}  // namespace

absl::StatusOr<std::unique_ptr<EngineDetector>> CreateEngineDetector(
    BarcodeDetectorClientOptions&& options) {
  absl::StatusOr<std::unique_ptr<BarcodeDetectorClient>> client =
      BarcodeDetectorClient::CreateFromOptions(std::move(options));
  if (!client.ok()) return client.status();
  // Dereferencing the rvalue moves the non-copyable pointer out of the StatusOr, which is valid
  // only after the ok() check.
  return std::unique_ptr<EngineDetector>(
      std::make_unique<DetectorClientStage>(*std::move(client)));
}

void LoadEngineDetectorModel(BarcodeDetectorClientOptions* options) {
  LoadDetectorModel(options);
}

// Options are only read here, so the caller can reuse them.
absl::StatusOr<std::unique_ptr<EngineOnedDecoder>> CreateEngineOnedDecoder(
    const OnedDecoderClientOptions& options) {
  absl::StatusOr<std::unique_ptr<OnedDecoderClient>> client =
      OnedDecoderClient::CreateFromOptions(options);
  if (!client.ok()) return client.status();
  return std::unique_ptr<EngineOnedDecoder>(
      std::make_unique<OnedDecoderClientStage>(*std::move(client)));
}

}  // namespace pelindor::deep_learning
