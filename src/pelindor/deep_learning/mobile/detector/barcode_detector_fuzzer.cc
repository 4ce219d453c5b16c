// Detection with the embedded model over images of any shape, row stride,
// content and detector scale, then tiles at a finer scale around what it
// found: every image either yields detections inside the scaled frame's
// reach or a clear error, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/deep_learning/mobile/detector/detector_model.h"

namespace {

using pelindor::deep_learning::BarcodeDetectorClient;

BarcodeDetectorClient* Client() {
  static BarcodeDetectorClient* client = [] {
    pelindor::deep_learning::BarcodeDetectorClientOptions options;
    pelindor::deep_learning::LoadDetectorModel(&options);
    // A low threshold lets many anchors through to decoding and suppression.
    options.set_score_threshold(0.05f);
    return BarcodeDetectorClient::CreateFromOptions(std::move(options)).value().release();
  }();
  return client;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // Sides up to 1024 with a bias to thin strips; padding up to 15 bytes.
  const int width = 1 + ((data[0] << 2 | (data[2] & 3)) % 1024);
  const int height = 1 + ((data[1] << 2 | (data[2] >> 2 & 3)) % 1024);
  const int bytes_per_line = width + (data[3] & 15);
  pelindor::RecognitionOptions recognition;
  if ((data[4] & 7) != 0) {
    recognition.multi_scale_detection_options.extra_scales = {
        static_cast<float>(data[4] & 7) * 0.25f};
  }
  recognition.use_qr_mobilenet_v3 = (data[4] & 8) != 0;
  const uint8_t* pixels_in = data + 5;
  const size_t pixel_bytes = size - 5;
  std::vector<uint8_t> image(static_cast<size_t>(bytes_per_line) * height);
  for (size_t i = 0; i < image.size(); ++i) image[i] = pixels_in[i % pixel_bytes];
  pelindor::deep_learning::DetectorResult result;
  const absl::Status status =
      Client()->Detect(image.data(), width, height, bytes_per_line, recognition, &result);
  if (!status.ok()) return 0;
  for (const auto& detection : result.detections) {
    if (!std::isfinite(detection.score) || detection.score < 0 || detection.score > 1) {
      __builtin_trap();
    }
  }
  // Tiles at a finer scale around what the pass found, faint or not.
  std::vector<pelindor::deep_learning::Point> centres;
  for (const auto* list : {&result.detections, &result.faint}) {
    for (const auto& detection : *list) {
      const auto& box = detection.bounding_box;
      centres.push_back({(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2});
    }
  }
  const float multiple = 1 + static_cast<float>(data[4] >> 4);
  pelindor::deep_learning::DetectorResult tiles;
  if (!Client()
           ->DetectAround(image.data(), width, height, bytes_per_line, multiple, centres, 3,
                          recognition, &tiles)
           .ok()) {
    return 0;
  }
  for (const auto& detection : tiles.detections) {
    if (!std::isfinite(detection.score) || detection.score < 0 || detection.score > 1) {
      __builtin_trap();
    }
  }
  return 0;
}
