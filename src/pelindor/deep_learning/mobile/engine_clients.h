// The two learned stages the engine drives, as it sees them: a detector of
// barcode outlines over the whole image and a neural decoder of rectified
// 1-D strips. The engine holds them through these interfaces so that the
// models it runs can be replaced (for example by scripted stand-ins).
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_ENGINE_CLIENTS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_ENGINE_CLIENTS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

class EngineDetector {
 public:
  virtual ~EngineDetector() = default;

  // Finds the barcodes of one gray image; keypoints in image pixels.
  virtual absl::Status Detect(const uint8_t* data, int width, int height,
                              int row_stride, const RecognitionOptions& options,
                              DetectorResult* result) = 0;
  // A further look at an image the engine read nothing from, at `multiple`
  // times the base scale alone; nothing where that adds no pixels.
  virtual absl::Status DetectFurther(const uint8_t* data, int width, int height,
                                     int row_stride, float multiple,
                                     const RecognitionOptions& options,
                                     DetectorResult* result) = 0;
  // A first look at an image smaller than the detector's input at its own
  // scale, where the base pass would enlarge it. Stand-ins that do not
  // model it find nothing, and the engine goes on to the base pass.
  virtual absl::Status DetectAtOwnSize(const uint8_t* /*data*/, int /*width*/, int /*height*/,
                                       int /*row_stride*/, const RecognitionOptions& /*options*/,
                                       DetectorResult* result) {
    result->detections.clear();
    result->faint.clear();
    return absl::OkStatus();
  }
  // A further look at `multiple` times the base scale over tiles of the
  // detector's input size around `centres` (at most `max_tiles`), for a
  // symbol too small for the whole image's passes. Stand-ins that do not
  // model it find nothing.
  virtual absl::Status DetectAround(const uint8_t* /*data*/, int /*width*/, int /*height*/,
                                    int /*row_stride*/, float /*multiple*/,
                                    absl::Span<const Point> /*centres*/, size_t /*max_tiles*/,
                                    const RecognitionOptions& /*options*/,
                                    DetectorResult* result) {
    result->detections.clear();
    result->faint.clear();
    return absl::OkStatus();
  }
  // 0 when the detections carry only a box.
  virtual int num_keypoints() const = 0;
};

class EngineOnedDecoder {
 public:
  virtual ~EngineOnedDecoder() = default;

  // Reads one strip of input_width() x input_height() packed bytes.
  virtual absl::Status Decode(const uint8_t* pixels,
                              const RecognitionOptions& options,
                              OnedDecoderResult* result) = 0;
  virtual int input_width() const = 0;
  virtual int input_height() const = 0;
};

// The detector client built from `options`, with its model.
absl::StatusOr<std::unique_ptr<EngineDetector>> CreateEngineDetector(
    BarcodeDetectorClientOptions&& options);

// Fills the detector model and its anchor layers into `options`.
void LoadEngineDetectorModel(BarcodeDetectorClientOptions* options);

// The neural 1-D decoder client built from `options`.
absl::StatusOr<std::unique_ptr<EngineOnedDecoder>> CreateEngineOnedDecoder(
    const OnedDecoderClientOptions& options);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_ENGINE_CLIENTS_H_
