/*
 * Hands out barcode scanners cached by context name and format mask, and runs images through a
 * scanner's engine on two roads. The asynchronous road queues a task that refers to the scanner
 * weakly and posts its result to the main thread; the synchronous road works on the calling thread
 * and answers directly. Both first turn the image into a VRQVisionImage and check image and
 * engine, then meet in barcodesInImage, which calls the engine and logs the outcome. One mutex
 * guards a scanner's options, engine and logger, another the cache; the cold-call flag is an
 * atomic shared by the process.
 */
#include "api/vrq_barcode_scanner.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <utility>

#include "api/vrq_barcode_scanner_testing.h"
#include "api/vrq_scanner_cold_call.h"
#include "api/vrq_vision_pelindor_v3_engine.h"
#include "platform/vrq_log.h"

namespace {

constexpr char kSdkVersion[] = "6.0.0";
constexpr int kLoggerType = 6;
constexpr char kQueueLabel[] = "com.vrq.vision.barcodescanner";
constexpr int32_t kErrorCodeSuccess = 0;
constexpr int32_t kErrorCodeFailure = 9999;

constexpr char kNilImage[] = "Input image must not be nil.";
constexpr char kNilEngine[] = "Barcode engine is nil.";
constexpr char kScannerGone[] =
    "Failed to run barcode scanner because self is nil.";

// False until an asynchronous scan has delivered its result; events report
// a cold call while it is false.
std::atomic<bool> gIsColdCall{false};

struct ScannerCache {
  // Recursive, so a thread that is creating a scanner under this lock can enter the cache again
  // without blocking itself.
  std::recursive_mutex mutex;
  std::map<std::string, std::shared_ptr<VRQBarcodeScanner>> scanners;
};

// The cache is allocated on first use and never deleted, so scanners still in it are not torn down
// during static destruction at exit.
ScannerCache& gVistrelBarcodeScannerInstances() {
  static auto* cache = new ScannerCache;
  return *cache;
}

// Calls the completion once on the main thread with (barcodes, error).
void Deliver(VRQBarcodeScannerCallback completion,
             std::optional<VRQBarcodes> barcodes,
             std::optional<VRQError> error) {
  // The lambda is mutable so that its captures can be moved into the completion; const captures
  // would be copied instead.
  VRQSafeDispatchOnMain([completion = std::move(completion),
                         barcodes = std::move(barcodes),
                         error = std::move(error)]() mutable {
    completion(std::move(barcodes), std::move(error));
  });
}

}  // namespace

// The stored value reads opposite to the variable's name: true means an asynchronous scan has
// handed over its result, false means calls still count as cold.
bool VRQScannerHasDeliveredAScan() { return gIsColdCall.load(); }

bool VRQScannerColdCallFlagForTesting() { return VRQScannerHasDeliveredAScan(); }
void VRQResetScannerColdCallFlagForTesting() { gIsColdCall = false; }

VRQBarcodeScanner::VRQBarcodeScanner(Passkey) {}

// Members end in reverse order of declaration, so the queue, declared first, goes last, after the
// engine. Tasks it still finishes find their weak reference expired and do not touch the scanner's
// members.
VRQBarcodeScanner::~VRQBarcodeScanner() = default;

std::shared_ptr<VRQBarcodeScanner> VRQBarcodeScanner::barcodeScannerWithOptions(
    std::shared_ptr<const VRQBarcodeScannerOptions> options) {
  const std::shared_ptr<VRQContext> context = VRQContext::defaultContext();
  std::shared_ptr<VRQAnalyticsLogger> logger =
      VRQAnalyticsLogger::statsLoggerForContext(context, kSdkVersion,
                                                kLoggerType);
  if (options == nullptr) {
    throw VRQException(VRQInvalidOptions, "Scanner options must not be nil.");
  }
  const std::string key = keyForContext(*context, *options);
  ScannerCache& cache = gVistrelBarcodeScannerInstances();
  // Held through a creation, so concurrent requests wait for its engine.
  std::lock_guard<std::recursive_mutex> lock(cache.mutex);
  // operator[] inserts a null entry for a new key. If creation throws, that null stays behind and
  // the next request simply tries again. On a hit the existing scanner is returned with its own
  // options and logger, and the ones from this call are dropped.
  std::shared_ptr<VRQBarcodeScanner>& scanner = cache.scanners[key];
  if (scanner == nullptr)
    scanner = initWithOptions(std::move(options), std::move(logger));
  return scanner;
}

std::shared_ptr<VRQBarcodeScanner> VRQBarcodeScanner::barcodeScanner() {
  return barcodeScannerWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>());
}

void VRQBarcodeScanner::clearBarcodeScannerInstances() {
  ScannerCache& cache = gVistrelBarcodeScannerInstances();
  // Declared outside the inner block so that it outlives the lock guard. After the swap a new
  // request builds a fresh scanner, even while an old one for the same key is still held
  // elsewhere.
  std::map<std::string, std::shared_ptr<VRQBarcodeScanner>> dropped;
  {
    std::lock_guard<std::recursive_mutex> lock(cache.mutex);
    dropped.swap(cache.scanners);
  }
  // Scanners that nobody else holds end here, outside the lock: ending one
  // finishes its queued scans.
}

// Joins the context name and the mask in lower-case hex: name "app" with formats 0x101 gives
// "app|101". Hex digits contain no bar, so the last bar always separates the two parts. A 64-bit
// mask needs at most 16 digits and a terminator, which fits the 24 bytes.
std::string VRQBarcodeScanner::keyForContext(
    const VRQContext& context, const VRQBarcodeScannerOptions& options) {
  char mask[24];
  std::snprintf(mask, sizeof(mask), "%" PRIx64,
                static_cast<uint64_t>(options.formats()));
  return context.name() + "|" + mask;
}

std::shared_ptr<VRQBarcodeScanner> VRQBarcodeScanner::initWithOptions(
    std::shared_ptr<const VRQBarcodeScannerOptions> options,
    std::shared_ptr<VRQAnalyticsLogger> logger) {
  // The private Passkey type lets make_shared reach a public constructor. Shared ownership is
  // required, because processVisionImage relies on weak_from_this().
  auto scanner = std::make_shared<VRQBarcodeScanner>(Passkey{});
  // The fields are written without propertiesMutex_ because no other thread has the pointer yet.
  // The creation event comes last, when they are all set.
  scanner->options_ = std::move(options);
  scanner->analyticsLogger_ = std::move(logger);
  scanner->scanningSerialQueue_ = std::make_unique<VRQSerialQueue>(kQueueLabel);
  scanner->barcodeEngine_ = std::make_shared<VRQVisionPelindorV3Engine>();
  scanner->logCreationEvent();
  return scanner;
}

namespace {

// The vision image that an accepted image object stands for; throws for
// classes that are not images of the kit.
std::shared_ptr<const VRQVisionImage> AcceptImage(
    const std::shared_ptr<const VRQObject>& image) {
  // Null passes through instead of throwing, so that both roads report it as an invalid argument
  // error. A wrong class throws here on the caller's thread, before anything is queued.
  if (image == nullptr) return nullptr;
  if (auto vision = std::dynamic_pointer_cast<const VRQVisionImage>(image))
    return vision;
  if (auto mlImage = std::dynamic_pointer_cast<const ZQRImage>(image)) {
    return VRQVisionImage::initWithMLImage(*mlImage);
  }
  throw VRQException(VRQInvalidImageClass, "Invalid input image class.");
}

}  // namespace

void VRQBarcodeScanner::processImage(std::shared_ptr<const VRQObject> image,
                                     VRQBarcodeScannerCallback completion) {
  processVisionImage(AcceptImage(image), std::move(completion));
}

std::optional<VRQBarcodes> VRQBarcodeScanner::resultsInImage(
    std::shared_ptr<const VRQObject> image, std::optional<VRQError>* error) {
  return resultsInVisionImage(AcceptImage(image), error);
}

void VRQBarcodeScanner::processVisionImage(
    std::shared_ptr<const VRQVisionImage> image,
    VRQBarcodeScannerCallback completion) {
  // Queued work must not keep the scanner alive. If the last owner lets go before the task starts,
  // the completion receives the kScannerGone error.
  std::weak_ptr<VRQBarcodeScanner> weakSelf = weak_from_this();
  scanningSerialQueue_->Async([weakSelf, image = std::move(image),
                               completion = std::move(completion)]() mutable {
    const std::shared_ptr<VRQBarcodeScanner> self = weakSelf.lock();
    // Taken when the task starts, so time spent waiting in the queue is not part of the measured
    // duration.
    const double beginTime = VRQSystemUptime();
    // Without a completion nobody could receive the result, so the engine is not run; the failure
    // is logged, with an event too if the scanner still exists.
    if (!completion) {
      VRQLog(4, 6000, "Completion handler was nil: %s.",
             "processVisionImage:completion:");
      if (self != nullptr) {
        self->logThrottledDetectionEvent(kErrorCodeFailure, beginTime,
                                         image.get(), nullptr);
      }
      return;
    }
    std::optional<VRQError> error;
    if (self == nullptr) {
      VRQSaveUnknownMLError(kScannerGone, &error);
      Deliver(std::move(completion), std::nullopt, std::move(error));
      return;
    }
    if (image == nullptr) {
      VRQSaveInvalidArgumentMLError(kNilImage, &error);
      self->logThrottledDetectionEvent(kErrorCodeFailure, beginTime, nullptr,
                                       nullptr);
      Deliver(std::move(completion), std::nullopt, std::move(error));
      return;
    }
    if (self->barcodeEngine() == nullptr) {
      VRQSaveMLError(13, kNilEngine, &error);
      VRQLog(3, 6006, "%s", kNilEngine);
      self->logThrottledDetectionEvent(kErrorCodeFailure, beginTime,
                                       image.get(), nullptr);
      Deliver(std::move(completion), std::nullopt, std::move(error));
      return;
    }
    // An engine failure arrives as an empty array together with an error, whereas the checks above
    // deliver no array at all.
    VRQBarcodes barcodes = self->barcodesInImage(image, beginTime, &error);
    Deliver(std::move(completion), std::move(barcodes), std::move(error));
    // Set after barcodesInImage has logged its event, so the first scan is itself still reported
    // as cold. The early returns above and the synchronous road leave the flag alone.
    gIsColdCall = true;
  });
}

std::optional<VRQBarcodes> VRQBarcodeScanner::resultsInVisionImage(
    std::shared_ptr<const VRQVisionImage> image,
    std::optional<VRQError>* error) {
  // Checked before the image, so even a null image throws on the main thread. An image of a wrong
  // class has already thrown in resultsInImage.
  if (VRQIsMainThread()) {
    throw VRQException(VRQCannotCallOnMainThread,
                       "This method must be called on a background thread.");
  }
  const double beginTime = VRQSystemUptime();
  if (image == nullptr) {
    VRQSaveInvalidArgumentMLError(kNilImage, error);
    logThrottledDetectionEvent(kErrorCodeFailure, beginTime, nullptr, nullptr);
    return std::nullopt;
  }
  // As on the asynchronous road, a scanner without an engine is an error.
  if (barcodeEngine() == nullptr) {
    VRQSaveMLError(13, kNilEngine, error);
    VRQLog(3, 6006, "%s", kNilEngine);
    logThrottledDetectionEvent(kErrorCodeFailure, beginTime, image.get(),
                               nullptr);
    return std::nullopt;
  }
  return barcodesInImage(image, beginTime, error);
}

VRQBarcodes VRQBarcodeScanner::barcodesInImage(
    const std::shared_ptr<const VRQVisionImage>& image, double beginTime,
    std::optional<VRQError>* error) {
  std::optional<VRQBarcodes> barcodes;
  {
    // These local shared pointers keep the engine and options alive through the scan, even if a
    // setter replaces them meanwhile; the replacement applies from the next scan.
    const std::shared_ptr<VRQVisionPelindorV3Engine> engine = barcodeEngine();
    const std::shared_ptr<const VRQBarcodeScannerOptions> currentOptions =
        options();
    if (engine != nullptr && image != nullptr) {
      barcodes =
          engine->barcodesInVisionImage(*image, currentOptions.get(), error);
    }
  }
  // An array without barcodes still counts as success. Only a missing array, from an engine that
  // gave no answer, leads to the failure event below.
  if (barcodes.has_value()) {
    // Must come before the move in the return, because the event reads the same array.
    logThrottledDetectionEvent(kErrorCodeSuccess, beginTime, image.get(),
                               &*barcodes);
    return std::move(*barcodes);
  }
  VRQLog(6, 6001,
         "An empty result was returned from barcode detection engine in "
         "BarcodeScanner.");
  logThrottledDetectionEvent(kErrorCodeFailure, beginTime, image.get(),
                             nullptr);
  return {};
}

std::shared_ptr<const VRQBarcodeScannerOptions> VRQBarcodeScanner::options()
    const {
  // The getters return a copy of the pointer made under the lock, so callers use the object after
  // the lock is released. This mutex is not recursive: never call another accessor while holding
  // it.
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  return options_;
}

void VRQBarcodeScanner::setOptions(
    std::shared_ptr<const VRQBarcodeScannerOptions> options) {
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  options_ = std::move(options);
}

std::shared_ptr<VRQVisionPelindorV3Engine> VRQBarcodeScanner::barcodeEngine()
    const {
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  return barcodeEngine_;
}

void VRQBarcodeScanner::setBarcodeEngine(
    std::shared_ptr<VRQVisionPelindorV3Engine> engine) {
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  barcodeEngine_ = std::move(engine);
}

std::shared_ptr<VRQAnalyticsLogger> VRQBarcodeScanner::analyticsLogger() const {
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  return analyticsLogger_;
}

void VRQBarcodeScanner::setAnalyticsLogger(
    std::shared_ptr<VRQAnalyticsLogger> logger) {
  std::lock_guard<std::mutex> lock(propertiesMutex_);
  analyticsLogger_ = std::move(logger);
}
