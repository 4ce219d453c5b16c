// The usage-event messages that scanners hand to the analytics logger.
// Messages are immutable once handed over and shared by pointer; a field
// that was never set is a null pointer or an empty optional.
#ifndef PLATFORM_ANALYTICS_MESSAGES_H_
#define PLATFORM_ANALYTICS_MESSAGES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Root of every message, so that a receiver can tell the classes apart.
class VRQLogMessage {
 public:
  virtual ~VRQLogMessage() = default;
};

// Event names of the logger's enumeration.
inline constexpr int32_t kVRQEventNameBarcodeDetection = 21;
inline constexpr int32_t kVRQEventNameBarcodeScannerCreation = 22;
inline constexpr int32_t kVRQEventNameAggregatedBarcodeDetection = 202;

struct VRQBarcodeInitializationOptions : VRQLogMessage {
  // Analytics option codes of the requested formats.
  std::vector<int32_t> formatArray;
};

struct VRQImageInfo : VRQLogMessage {
  enum class Source : int32_t {
    kStillImage = 1,
    kPixelBuffer = 2,
    kSampleBuffer = 3
  };
  Source source = Source::kStillImage;
  int32_t width = 0;
  int32_t height = 0;
  // Four-character pixel format of a buffer; 0 for a still image.
  uint32_t pixelFormat = 0;
};

struct VRQInferenceCommonLogEvent : VRQLogMessage {
  uint64_t durationMs = 0;
  int32_t errorCode = 0;
  bool isColdCall = false;
};

struct VRQOnDeviceBarcodeDetectionLogEvent : VRQLogMessage {
  std::shared_ptr<const VRQBarcodeInitializationOptions> options;
  std::shared_ptr<const VRQImageInfo> imageInfo;
  std::shared_ptr<const VRQInferenceCommonLogEvent> inferenceCommonLogEvent;
  std::optional<std::vector<int32_t>> detectedBarcodeFormatsArray;
  std::optional<std::vector<int32_t>> detectedBarcodeValueTypesArray;
};

// What detection events are aggregated by.
struct VRQAggregatedLogEventKey : VRQLogMessage {
  int32_t errorCode = 0;
  bool isColdCall = false;
  bool hasResult = false;
  std::shared_ptr<const VRQBarcodeInitializationOptions> options;
};

// Durations of the events folded into one aggregate, in milliseconds.
struct VRQDurationStats : VRQLogMessage {
  int64_t count = 0;
  uint64_t minMs = 0;
  uint64_t maxMs = 0;
  uint64_t totalMs = 0;
};

struct VRQAggregatedOnDeviceBarcodeDetectionLogEvent : VRQLogMessage {
  std::shared_ptr<const VRQAggregatedLogEventKey> logEventKey;
  std::shared_ptr<const VRQDurationStats> inferenceDurationStats;
  int64_t eventCount = 0;
};

// The outer event that carries one of the detection messages.
struct VRQSdkLogEvent : VRQLogMessage {
  std::shared_ptr<const VRQOnDeviceBarcodeDetectionLogEvent>
      onDeviceBarcodeDetectionLogEvent;
  std::shared_ptr<const VRQAggregatedOnDeviceBarcodeDetectionLogEvent>
      aggregatedOnDeviceBarcodeDetectionLogEvent;
  std::optional<int32_t> eventName;
};

#endif  // PLATFORM_ANALYTICS_MESSAGES_H_
