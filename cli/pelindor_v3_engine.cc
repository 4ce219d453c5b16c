/*
 * Plugs the PelindorV3 detector into the public scanner through an adapter that forwards each
 * Recognize call unchanged. The factory must be installed before the scanners that are to use it
 * are created.
 */
#include "cli/pelindor_v3_engine.h"

#include <memory>

#include "api/recognition_engine.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"

namespace scan_tool {
namespace {

class PelindorV3Engine : public VRQRecognitionEngine {
 public:
  void Recognize(const pelindor::Context& context, int width, int height,
                 const uint8_t* luminance, const pelindor::RecognitionOptions& options,
                 lumora_vision_pelindor::PelindorResponse* response) override {
    engine_.Recognize(context, width, height, luminance, options, response);
  }

 private:
  pelindor::deep_learning::PelindorV3 engine_;
};

}  // namespace

void InstallPelindorV3Engine() {
  // Each factory call builds a separate adapter, which owns its own PelindorV3.
  VRQSetRecognitionEngineFactory(
      [] { return std::unique_ptr<VRQRecognitionEngine>(std::make_unique<PelindorV3Engine>()); });
}

}  // namespace scan_tool
