// The recognition engine that an engine adapter runs: 8-bit luminance in,
// result messages out. The adapter creates its engine through the installed
// factory, so the engine in use can be chosen without touching the adapter.
#ifndef API_RECOGNITION_ENGINE_H_
#define API_RECOGNITION_ENGINE_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "pelindor/mobile/context.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/proto/pelindor.pb.h"

class VRQRecognitionEngine {
 public:
  virtual ~VRQRecognitionEngine() = default;

  // Recognizes the barcodes of `luminance` (width x height bytes, row stride
  // = width). Null pixels set the response's status to INVALID_INPUT; a
  // failure of the engine sets ENGINE_ERROR; otherwise the response is
  // cleared, gets status SUCCESS and one message per barcode found.
  virtual void Recognize(
      const pelindor::Context& context, int width, int height,
      const uint8_t* luminance, const pelindor::RecognitionOptions& options,
      lumora_vision_pelindor::PelindorResponse* response) = 0;
};

using VRQRecognitionEngineFactory =
    std::function<std::unique_ptr<VRQRecognitionEngine>()>;

// Installs the factory of engines for adapters made from now on; an empty
// function restores the default, the learned-detector engine.
void VRQSetRecognitionEngineFactory(VRQRecognitionEngineFactory factory);

// A new engine from the installed factory; may be null.
std::unique_ptr<VRQRecognitionEngine> VRQCreateRecognitionEngine();

#endif  // API_RECOGNITION_ENGINE_H_
