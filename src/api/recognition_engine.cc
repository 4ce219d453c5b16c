#include "api/recognition_engine.h"

#include <mutex>
#include <utility>
#include <vector>

#include "pelindor/deep_learning/mobile/convert_to_proto.h"
#include "pelindor/mobile/pelindor.h"

namespace {

// Reads the whole image with the classical readers, without the learned
// detector.
class ClassicalRecognitionEngine : public VRQRecognitionEngine {
 public:
  void Recognize(const pelindor::Context& context, int width, int height,
                 const uint8_t* luminance,
                 const pelindor::RecognitionOptions& options,
                 lumora_vision_pelindor::PelindorResponse* response) override {
    if (luminance == nullptr) {
      response->set_status(lumora_vision_pelindor::INVALID_INPUT);
      response->set_error_message("Input luminance pixels are null.");
      return;
    }
    response->Clear();
    std::vector<pelindor::Barcode> barcodes;
    if (width > 0 && height > 0) {
      pelindor::Pelindor::Recognize(width, height, luminance, options,
                                    &barcodes);
    }
    response->set_status(lumora_vision_pelindor::SUCCESS);
    for (const pelindor::Barcode& barcode : barcodes) {
      *response->add_barcode() = pelindor::ToProto(barcode);
    }
  }
};

std::mutex& FactoryMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

VRQRecognitionEngineFactory& InstalledFactory() {
  static auto* factory = new VRQRecognitionEngineFactory;
  return *factory;
}

}  // namespace

void VRQSetRecognitionEngineFactory(VRQRecognitionEngineFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  InstalledFactory() = std::move(factory);
}

std::unique_ptr<VRQRecognitionEngine> VRQCreateRecognitionEngine() {
  VRQRecognitionEngineFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = InstalledFactory();
  }
  if (factory) return factory();
  return std::make_unique<ClassicalRecognitionEngine>();
}
