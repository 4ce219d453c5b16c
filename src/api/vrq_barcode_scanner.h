// The barcode scanner: what an application includes to scan images.
//
//   auto options = std::make_shared<VRQBarcodeScannerOptions>(
//       VRQBarcodeFormatQRCode | VRQBarcodeFormatEAN13);
//   auto scanner = VRQBarcodeScanner::barcodeScannerWithOptions(options);
//   scanner->processImage(image, [](auto barcodes, auto error) { ... });
//
// Scanners are cached per context name and format mask, so equal requests
// share one scanner and its loaded engine. The asynchronous road runs scans
// one after another on the scanner's own queue and calls the completion
// once on the main queue; the synchronous road scans on the calling thread,
// which must not be the main thread. Do not overlap a synchronous scan with
// any other scan of the same scanner; separate scanners may scan at once.
//
// Main queue: completions only run when the application runs the main queue
// on its main thread (platform/dispatch.h): by calling VRQDrainMainQueue()
// from its loop, by waiting in VRQRunMainQueueUntil(), or by handing its own
// loop to VRQSetMainQueueHost(). Without one of these no completion arrives.
//
// Errors (VRQError, domain "com.vrq.ml"):
//   3   (kVRQErrorCodeInvalidArgument) the image is unusable: none given, no
//       pixel data, sizes that are not whole numbers, fewer bytes than
//       width x height, a stride below the row, or larger than 32767 pixels
//       a side or 268435456 in all. Fix the input; the scanner stays usable.
//   13  (kVRQErrorCodeUnknown) the engine is missing or failed (for example
//       a model that could not be loaded); every scan of that scanner will
//       fail the same way.
// Misuse throws VRQException (null options, an image of another class, the
// synchronous road on the main thread).
//
// Results: see VRQBarcode in api/vrq_barcode.h (rawData always holds the
// bytes; rawValue is those bytes as text when they are valid UTF-8;
// displayValue is the text to show; four corners in image pixels, top-left,
// top-right, bottom-right, bottom-left as seen on the image).
#ifndef API_VRQ_BARCODE_SCANNER_H_
#define API_VRQ_BARCODE_SCANNER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/vrq_barcode.h"
#include "api/vrq_barcode_scanner_options.h"
#include "platform/analytics_logger.h"
#include "platform/dispatch.h"
#include "platform/vision_image.h"
#include "platform/vrq_context.h"
#include "platform/vrq_error.h"

class VRQVisionPelindorV3Engine;

using VRQBarcodes = std::vector<std::shared_ptr<VRQBarcode>>;
// Called once with the barcodes found, or with no barcodes and an error.
using VRQBarcodeScannerCallback = std::function<void(
    std::optional<VRQBarcodes> barcodes, std::optional<VRQError> error)>;

// Misuse of the interface: a name (one of the three below) and a reason.
class VRQException : public std::logic_error {
 public:
  VRQException(std::string name, const std::string& reason)
      : std::logic_error(reason), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  std::string reason() const { return what(); }

 private:
  std::string name_;
};

inline constexpr char VRQInvalidOptions[] = "VRQInvalidOptions";
inline constexpr char VRQInvalidImageClass[] = "VRQInvalidImageClass";
inline constexpr char VRQCannotCallOnMainThread[] = "VRQCannotCallOnMainThread";

class VRQBarcodeScanner
    : public VRQAnalyticsLoggerAggregationProvider,
      public std::enable_shared_from_this<VRQBarcodeScanner> {
 public:
  // The cached scanner of the default context for these options' mask, made
  // on first request. Throws VRQInvalidOptions for null options.
  static std::shared_ptr<VRQBarcodeScanner> barcodeScannerWithOptions(
      std::shared_ptr<const VRQBarcodeScannerOptions> options);
  // The scanner for every format.
  static std::shared_ptr<VRQBarcodeScanner> barcodeScanner();
  // Forgets every cached scanner; scanners held elsewhere keep working.
  static void clearBarcodeScannerInstances();
  static std::string keyForContext(const VRQContext& context,
                                   const VRQBarcodeScannerOptions& options);

  // A new scanner, outside the cache, with its own engine.
  static std::shared_ptr<VRQBarcodeScanner> initWithOptions(
      std::shared_ptr<const VRQBarcodeScannerOptions> options,
      std::shared_ptr<VRQAnalyticsLogger> logger);

  ~VRQBarcodeScanner() override;

  // Scans `image` (a VRQVisionImage or a ZQRImage, or null) on the scanner's
  // queue; the completion runs once on the main queue. Throws
  // VRQInvalidImageClass for any other class.
  void processImage(std::shared_ptr<const VRQObject> image,
                    VRQBarcodeScannerCallback completion);
  // Scans `image` on the calling thread. Answers nothing (with an error)
  // when there is no image or no engine; when the engine fails it answers
  // an empty array with the engine's error. Throws VRQInvalidImageClass,
  // and VRQCannotCallOnMainThread on the main thread.
  std::optional<VRQBarcodes> resultsInImage(
      std::shared_ptr<const VRQObject> image, std::optional<VRQError>* error);

  // The two roads after the image was accepted.
  void processVisionImage(std::shared_ptr<const VRQVisionImage> image,
                          VRQBarcodeScannerCallback completion);
  std::optional<VRQBarcodes> resultsInVisionImage(
      std::shared_ptr<const VRQVisionImage> image,
      std::optional<VRQError>* error);
  // The scan step of both roads: never fails to answer an array.
  VRQBarcodes barcodesInImage(
      const std::shared_ptr<const VRQVisionImage>& image, double beginTime,
      std::optional<VRQError>* error);
  // Sends one detection event.
  void logThrottledDetectionEvent(int32_t errorCode, double beginTime,
                                  const VRQVisionImage* image,
                                  const VRQBarcodes* detectedBarcodes);

  std::shared_ptr<const VRQBarcodeScannerOptions> options() const;
  void setOptions(std::shared_ptr<const VRQBarcodeScannerOptions> options);
  std::shared_ptr<VRQVisionPelindorV3Engine> barcodeEngine() const;
  void setBarcodeEngine(std::shared_ptr<VRQVisionPelindorV3Engine> engine);
  std::shared_ptr<VRQAnalyticsLogger> analyticsLogger() const;
  void setAnalyticsLogger(std::shared_ptr<VRQAnalyticsLogger> logger);

  // Aggregation of this scanner's detection events.
  std::shared_ptr<const VRQLogMessage> aggregatedLogEventKeyFromLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const override;
  std::shared_ptr<const VRQSdkLogEvent> aggregatedLogEventFromLogEventKey(
      const std::shared_ptr<const VRQLogMessage>& key, int64_t count,
      const std::shared_ptr<const VRQDurationStats>& durationStats)
      const override;
  int32_t aggregationEventNameFromCommonLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const override;
  std::optional<uint64_t> durationMsFromLogEvent(
      const std::shared_ptr<const VRQSdkLogEvent>& event) const override;

 private:
  struct Passkey {};

 public:
  // Use initWithOptions or the factory.
  explicit VRQBarcodeScanner(Passkey);

 private:
  void logCreationEvent();

  std::unique_ptr<VRQSerialQueue> scanningSerialQueue_;
  mutable std::mutex propertiesMutex_;
  std::shared_ptr<const VRQBarcodeScannerOptions> options_;
  std::shared_ptr<VRQVisionPelindorV3Engine> barcodeEngine_;
  std::shared_ptr<VRQAnalyticsLogger> analyticsLogger_;
};

#endif  // API_VRQ_BARCODE_SCANNER_H_
