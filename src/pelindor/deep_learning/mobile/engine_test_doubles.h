#ifndef PELINDOR_DEEP_LEARNING_MOBILE_ENGINE_TEST_DOUBLES_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_ENGINE_TEST_DOUBLES_H_

// Stand-ins for the engine's detector and 1-D decoder, so that tests of the
// engine's attempts decide what was found and see every read come from the
// readers.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "gtest/gtest.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/real_tracer.h"
#include "pelindor/testing/zint_render.h"

namespace pelindor::deep_learning::testing {

// Answers the base pass with fixed detections (none by default, as the
// detector does with a code too small for it) and the further pass with none.
class FakeDetector : public EngineDetector {
 public:
  FakeDetector() = default;
  explicit FakeDetector(std::vector<Detection> detections)
      : detections_(std::move(detections)) {}
  absl::Status Detect(const uint8_t*, int, int, int, const RecognitionOptions&,
                      DetectorResult* result) override {
    result->detections = detections_;
    return absl::OkStatus();
  }
  absl::Status DetectFurther(const uint8_t*, int, int, int, float, const RecognitionOptions&,
                             DetectorResult* result) override {
    result->detections.clear();
    return absl::OkStatus();
  }
  int num_keypoints() const override { return 4; }

 private:
  std::vector<Detection> detections_;
};

// A 1-D decoder that never reads.
class SilentDecoder : public EngineOnedDecoder {
 public:
  absl::Status Decode(const uint8_t*, const RecognitionOptions&,
                      OnedDecoderResult*) override {
    return absl::OkStatus();
  }
  int input_width() const override { return 704; }
  int input_height() const override { return 32; }
};

// What a scan returned and what it traced.
struct Outcome {
  std::vector<Barcode> barcodes;
  std::vector<std::string> events;
  std::vector<std::string> scopes;
};

// Scans `image` with the engine, the detector answering `detections`.
inline Outcome ScanWithDetections(const pelindor::testing::GrayImage& image,
                                  std::vector<Detection> detections,
                                  const RecognitionOptions& options = {}) {
  PelindorV3 engine(std::make_unique<FakeDetector>(std::move(detections)),
                    std::make_unique<SilentDecoder>());
  Context context(std::make_unique<RealTracer>());
  Outcome outcome;
  EXPECT_TRUE(engine.Recognize(context, image.view(), options, &outcome.barcodes).ok());
  for (const std::string& event : context.tracer->GetEvents()) outcome.events.push_back(event);
  for (const LatencyEntry& entry : context.tracer->GetLatencyLogs()) {
    outcome.scopes.push_back(entry.name);
  }
  return outcome;
}

}  // namespace pelindor::deep_learning::testing

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_ENGINE_TEST_DOUBLES_H_
