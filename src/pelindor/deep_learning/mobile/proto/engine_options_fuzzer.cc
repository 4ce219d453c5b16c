// Engine option bytes from anywhere: parsing must not crash, and whatever
// parses must serialise to bytes that parse to the same serialisation, with
// copies, swaps and views agreeing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"
#include "pelindor/deep_learning/mobile/proto/pelindor_v3_options.h"

namespace {

template <typename Message>
void CheckRoundTrip(const Message& message) {
  const std::string wire = message.SerializeAsString();
  Message reparsed;
  if (!reparsed.ParseFromString(wire)) std::abort();
  if (reparsed.SerializeAsString() != wire) std::abort();
  Message copy(message);
  if (copy.SerializeAsString() != wire) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  pelindor::deep_learning::PelindorV3Options engine;
  if (engine.ParseFromString(bytes)) CheckRoundTrip(engine);

  pelindor::deep_learning::BarcodeDetectorClientOptions detector;
  if (!detector.ParseFromString(bytes)) return 0;
  CheckRoundTrip(detector);
  if (!detector.has_model_buffer()) return 0;
  // The same model bytes as a view of the caller's memory serialise alike,
  // and survive a swap.
  const std::string model(detector.model_buffer());
  pelindor::deep_learning::BarcodeDetectorClientOptions viewing(detector);
  viewing.set_model_buffer_view(model);
  pelindor::deep_learning::BarcodeDetectorClientOptions swapped;
  swapped.Swap(&viewing);
  if (swapped.SerializeAsString() != detector.SerializeAsString()) std::abort();
  if (swapped.model_buffer().data() != model.data()) std::abort();
  return 0;
}
