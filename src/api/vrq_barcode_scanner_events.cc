// The usage events of a scanner and its answers as aggregation provider.
#include <cmath>
#include <vector>

#include "api/vrq_barcode_scanner.h"
#include "api/vrq_scanner_cold_call.h"
#include "platform/vrq_log.h"

namespace {

constexpr char kNoCommonEvent[] =
    "Failed to parse a CVMLInferenceCommonLogEvent.";
constexpr char kNotAKey[] =
    "Failed to parse a "
    "CVMLAggregatedOnDeviceBarcodeDetectionLogEvent_LogEventKey.";

// Null stands for three cases alike: no event, an event of another kind, and a detection event
// without its common part. Callers need a single check.
std::shared_ptr<const VRQInferenceCommonLogEvent> CommonEventOf(
    const std::shared_ptr<const VRQSdkLogEvent>& event) {
  if (event == nullptr || event->onDeviceBarcodeDetectionLogEvent == nullptr)
    return nullptr;
  return event->onDeviceBarcodeDetectionLogEvent->inferenceCommonLogEvent;
}

}  // namespace

void VRQBarcodeScanner::logCreationEvent() {
  auto detection = std::make_shared<VRQOnDeviceBarcodeDetectionLogEvent>();
  if (options_ != nullptr)
    detection->options = options_->barcodeInitializationOptions();
  auto outer = std::make_shared<VRQSdkLogEvent>();
  outer->onDeviceBarcodeDetectionLogEvent = std::move(detection);
  // Without a logger the event is dropped. It is logged on its own, with no provider, so it takes
  // no part in the aggregation below.
  if (analyticsLogger_ != nullptr) {
    analyticsLogger_->logEvent(std::move(outer),
                               kVRQEventNameBarcodeScannerCreation);
  }
}

// beginTime must come from VRQSystemUptime, in seconds, as the end time is read from the same
// clock. A null image or barcode list leaves its fields unset.
void VRQBarcodeScanner::logThrottledDetectionEvent(
    int32_t errorCode, double beginTime, const VRQVisionImage* image,
    const VRQBarcodes* detectedBarcodes) {
  // Read first, so that building the event does not count as scan time.
  const double endTime = VRQSystemUptime();
  auto detection = std::make_shared<VRQOnDeviceBarcodeDetectionLogEvent>();
  if (const auto currentOptions = options()) {
    detection->options = currentOptions->barcodeInitializationOptions();
  }
  if (image != nullptr) detection->imageInfo = image->imageInfoProto();
  // An empty list leaves both arrays unset, just like a null one, so an array that is present has
  // at least one entry.
  if (detectedBarcodes != nullptr && !detectedBarcodes->empty()) {
    std::vector<int32_t> formats;
    std::vector<int32_t> valueTypes;
    for (const auto& barcode : *detectedBarcodes) {
      // Both arrays grow together: entry i of each describes the same barcode.
      formats.push_back(barcode->formatProto());
      valueTypes.push_back(barcode->valueTypeProto());
    }
    detection->detectedBarcodeFormatsArray = std::move(formats);
    detection->detectedBarcodeValueTypesArray = std::move(valueTypes);
  }
  auto common = std::make_shared<VRQInferenceCommonLogEvent>();
  const double milliseconds =
      static_cast<double>(VRQMillisecondsPerSecond) * (endTime - beginTime);
  // The fraction is cut off, so 12.5 ms is logged as 12. The test for a positive value also guards
  // the cast, since converting a negative double to an unsigned type is undefined.
  common->durationMs =
      milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 0;
  common->errorCode = errorCode;
  common->isColdCall = !VRQScannerHasDeliveredAScan();
  detection->inferenceCommonLogEvent = std::move(common);
  auto outer = std::make_shared<VRQSdkLogEvent>();
  outer->onDeviceBarcodeDetectionLogEvent = std::move(detection);
  if (const auto logger = analyticsLogger()) {
    // The logger gets a weak reference, so an event it holds back does not keep the scanner alive.
    logger->logThrottledEvent(std::move(outer), kVRQEventNameBarcodeDetection,
                              weak_from_this());
  }
}

// Reduces an event to what tells one outcome from another. The duration, the image and the formats
// found are left out; of the formats, only whether there were any remains.
std::shared_ptr<const VRQLogMessage>
VRQBarcodeScanner::aggregatedLogEventKeyFromLogEvent(
    const std::shared_ptr<const VRQSdkLogEvent>& event) const {
  const auto common = CommonEventOf(event);
  if (common == nullptr) {
    VRQLog(3, 6002, "%s", kNoCommonEvent);
    return nullptr;
  }
  // A non-null common part proves that the event and its detection part exist.
  const auto& detection = *event->onDeviceBarcodeDetectionLogEvent;
  auto key = std::make_shared<VRQAggregatedLogEventKey>();
  key->errorCode = common->errorCode;
  key->isColdCall = common->isColdCall;
  key->hasResult = detection.detectedBarcodeFormatsArray.has_value() &&
                   !detection.detectedBarcodeFormatsArray->empty();
  key->options = detection.options;
  return key;
}

std::shared_ptr<const VRQSdkLogEvent>
VRQBarcodeScanner::aggregatedLogEventFromLogEventKey(
    const std::shared_ptr<const VRQLogMessage>& key, int64_t count,
    const std::shared_ptr<const VRQDurationStats>& durationStats) const {
  // The cast gives null for a null key and for a message of another type, so one check covers
  // both.
  auto detectionKey =
      std::dynamic_pointer_cast<const VRQAggregatedLogEventKey>(key);
  if (detectionKey == nullptr) {
    VRQLog(3, 6003, "%s", kNotAKey);
    return nullptr;
  }
  auto aggregated =
      std::make_shared<VRQAggregatedOnDeviceBarcodeDetectionLogEvent>();
  aggregated->logEventKey = std::move(detectionKey);
  aggregated->inferenceDurationStats = durationStats;
  aggregated->eventCount = count;
  auto outer = std::make_shared<VRQSdkLogEvent>();
  outer->aggregatedOnDeviceBarcodeDetectionLogEvent = std::move(aggregated);
  outer->eventName = kVRQEventNameAggregatedBarcodeDetection;
  return outer;
}

// The answer is the same for every event, null included, so the argument is never read.
int32_t VRQBarcodeScanner::aggregationEventNameFromCommonLogEvent(
    const std::shared_ptr<const VRQSdkLogEvent>& /*event*/) const {
  return kVRQEventNameAggregatedBarcodeDetection;
}

// An unreadable event gives nullopt and not 0, because 0 is a valid duration for a very short
// scan.
std::optional<uint64_t> VRQBarcodeScanner::durationMsFromLogEvent(
    const std::shared_ptr<const VRQSdkLogEvent>& event) const {
  const auto common = CommonEventOf(event);
  if (common == nullptr) {
    VRQLog(3, 6002, "%s", kNoCommonEvent);
    return std::nullopt;
  }
  return common->durationMs;
}
