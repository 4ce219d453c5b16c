#include "pelindor/deep_learning/mobile/engine_clients.h"

#include <utility>

namespace pelindor::deep_learning {
namespace {

class OnedDecoderClientStage : public EngineOnedDecoder {
 public:
  explicit OnedDecoderClientStage(std::unique_ptr<OnedDecoderClient> client)
      : client_(std::move(client)) {}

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
  (void)options;
  return absl::UnimplementedError("The barcode detector client is not part of this build.");
}

void LoadEngineDetectorModel(BarcodeDetectorClientOptions* options) { (void)options; }

absl::StatusOr<std::unique_ptr<EngineOnedDecoder>> CreateEngineOnedDecoder(
    const OnedDecoderClientOptions& options) {
  absl::StatusOr<std::unique_ptr<OnedDecoderClient>> client =
      OnedDecoderClient::CreateFromOptions(options);
  if (!client.ok()) return client.status();
  return std::unique_ptr<EngineOnedDecoder>(
      std::make_unique<OnedDecoderClientStage>(*std::move(client)));
}

}  // namespace pelindor::deep_learning
