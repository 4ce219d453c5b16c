/*
 * Creates recognition engines through a process-wide factory guarded by a mutex, and falls back to
 * the learned-detector engine when no factory is installed. Installing a factory affects only
 * engines created afterwards.
 */
#include "api/recognition_engine.h"

#include <mutex>
#include <utility>

#include "pelindor/deep_learning/mobile/pelindor_v3.h"

namespace {

// The learned-detector road: the detector finds the barcodes, the 1-D decoder
// and the classical readers decode what it found.
class PelindorV3RecognitionEngine : public VRQRecognitionEngine {
 public:
  void Recognize(const pelindor::Context& context, int width, int height,
                 const uint8_t* luminance,
                 const pelindor::RecognitionOptions& options,
                 lumora_vision_pelindor::PelindorResponse* response) override {
    engine_.Recognize(context, width, height, luminance, options, response);
  }

 private:
  pelindor::deep_learning::PelindorV3 engine_;
};

std::mutex& FactoryMutex() {
  // Never deleted, like the factory below, so both stay usable while other static objects are
  // destroyed at exit.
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
    // The factory is copied under the lock but called after its release, so it may itself install
    // another factory without deadlocking.
    factory = InstalledFactory();
  }
  if (factory) return factory();
  return std::make_unique<PelindorV3RecognitionEngine>();
}
