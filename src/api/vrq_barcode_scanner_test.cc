/*
 * Tests the scanner's rules around a scan: errors, exceptions, caching, threads and usage events.
 * A fake recognition engine sits behind the real engine adapter, so what a scan finds is fixed by
 * the test, while recording loggers and log sinks capture what the scanner reports. The failure
 * table drives one scan per row through RunRow and compares everything that can be observed. The
 * fixture installs the fake engine factory and empties the scanner cache around each test, because
 * both outlive a single test. The thread that runs a test acts as the main thread, so completions
 * run only while the test pumps the main queue.
 */
#include "api/vrq_barcode_scanner.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/scanner_test_support.h"
#include "api/vrq_barcode_scanner_testing.h"
#include "api/vrq_vision_pelindor_v3_engine.h"
#include "gtest/gtest.h"
#include "platform/dispatch.h"

namespace {

using vrq_testing::AddResult;
using vrq_testing::FakeRecognitionEngine;
using vrq_testing::LogLine;
using vrq_testing::RecordingLogger;
using vrq_testing::RecordingLogSink;

// An upper limit for waiting on the main queue; a wait ends as soon as its condition holds.
constexpr auto kWait = std::chrono::seconds(10);

// A class that is not an image of the kit.
class NotAnImage : public VRQObject {};

// 8 * 8 pixels of one byte each make the 64 bytes. Their content does not matter, as the fake
// engine decides what is found.
std::shared_ptr<VRQStillImage> GrayImage() {
  return std::make_shared<VRQStillImage>(8, 8, 1, std::vector<uint8_t>(64, 128),
                                         VRQColorModel::kMonochrome);
}

std::shared_ptr<VRQVisionImage> VisionImage() {
  return std::make_shared<VRQVisionImage>(GrayImage());
}

// Only the engine is a fake; the adapter around it is the real one, so its own checks and error
// texts are under test as well. Without a respond function a scan finds no barcodes.
std::shared_ptr<VRQVisionPelindorV3Engine> FakeAdapter(
    FakeRecognitionEngine::Respond respond = nullptr) {
  return std::make_shared<VRQVisionPelindorV3Engine>(
      std::make_unique<FakeRecognitionEngine>(std::move(respond)));
}

// The order counts: the tests expect the QR Code first in the formats and value types of an event.
void QrUrlAndProduct(lumora_vision_pelindor::PelindorResponse* response) {
  AddResult(response, lumora_vision_pelindor::QR_CODE,
            lumora_vision_pelindor::URL, "https://example.com");
  AddResult(response, lumora_vision_pelindor::EAN_13,
            lumora_vision_pelindor::PRODUCT, "4006381333931");
}

// A detection event reduced to what the failure table checks.
struct EventSummary {
  int32_t errorCode;
  bool hasImage;
  std::optional<std::vector<int32_t>> formats;
  // Lets EXPECT_EQ compare whole lists of summaries field by field.
  friend bool operator==(const EventSummary&, const EventSummary&) = default;
};

// Follows the inner pointers without checks, which holds because the scanner sets the detection
// part and its common part on every detection event, failures included.
std::vector<EventSummary> Summaries(const RecordingLogger& logger) {
  std::vector<EventSummary> summaries;
  for (const auto& entry : logger.detectionEvents()) {
    const auto& detection = *entry.event->onDeviceBarcodeDetectionLogEvent;
    summaries.push_back({detection.inferenceCommonLogEvent->errorCode,
                         detection.imageInfo != nullptr,
                         detection.detectedBarcodeFormatsArray});
  }
  return summaries;
}

// kSync calls from a helper thread, as a caller should, and kSyncOnMain calls from the test's own
// thread, where the scanner must refuse.
enum class Road { kFactory, kAsync, kSync, kSyncOnMain };
enum class Image { kNone, kVision, kMLImage, kOther, kNoPixels };
enum class EngineKind { kFinds, kNone };

struct Outcome {
  std::optional<std::string> exception;  // "name: reason"
  bool called = false;                   // the completion, or the sync return
  // Keeps a missing list apart from an empty one: a nil engine yields no list at all, an image
  // without pixels yields a list of size 0.
  std::optional<size_t> barcodes;        // empty: nil
  std::optional<std::pair<int, std::string>> error;
  std::vector<LogLine> logs;
  std::vector<EventSummary> events;
};

struct FailureRow {
  const char* situation;
  Road road;
  Image image = Image::kVision;
  EngineKind engine = EngineKind::kFinds;
  bool nilCompletion = false;
  // Use this with Road::kAsync only. The engine set up for it blocks until that road releases it,
  // so a synchronous scan would wait forever.
  bool scannerGone = false;
  Outcome expected;
};

std::shared_ptr<const VRQObject> MakeImage(Image kind) {
  switch (kind) {
    case Image::kNone:
      return nullptr;
    case Image::kVision:
      return VisionImage();
    case Image::kMLImage:
      return std::make_shared<ZQRImage>(GrayImage());
    case Image::kOther:
      return std::make_shared<NotAnImage>();
    // The image object exists and has an accepted class, but its buffer is null. It passes the
    // scanner's checks on the image and fails only in the engine adapter.
    case Image::kNoPixels:
      return std::make_shared<VRQVisionImage>(
          std::shared_ptr<VRQPixelBuffer>());
  }
  return nullptr;
}

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory is in place before any scanner is made, so scanners from the cache get a fake
    // engine too. TearDown empties the cache again, or scanners with fake engines would be handed
    // to later tests.
    VRQSetRecognitionEngineFactory(
        [] { return std::make_unique<FakeRecognitionEngine>(); });
    VRQBarcodeScanner::clearBarcodeScannerInstances();
  }
  void TearDown() override {
    VRQBarcodeScanner::clearBarcodeScannerInstances();
    VRQSetRecognitionEngineFactory(nullptr);
    // The stats logger is shared and outlives the test, while a transport set by a test may refer
    // to that test's local variables.
    statsLogger()->setTransport(nullptr);
  }

  // The same logger that scanners from the factory use, which FactoryCachesByContextNameAndMask
  // checks.
  static std::shared_ptr<VRQAnalyticsLogger> statsLogger() {
    return VRQAnalyticsLogger::statsLoggerForContext(
        VRQContext::defaultContext(), "6.0.0", 6);
  }
};

// Records one completion call, where it ran and what it got.
struct Completion {
  std::atomic<int> calls{0};
  std::atomic<bool> offMain{false};
  std::optional<VRQBarcodes> barcodes;
  std::optional<VRQError> error;

  // The callback writes through this, so the Completion must stay alive until the call has
  // arrived.
  VRQBarcodeScannerCallback callback() {
    return [this](std::optional<VRQBarcodes> found,
                  std::optional<VRQError> failure) {
      if (!VRQIsMainThread()) offMain = true;
      barcodes = std::move(found);
      error = std::move(failure);
      // Counted last: whoever sees calls above 0 finds the other fields filled in.
      ++calls;
    };
  }
};

// Performs one row from start to end: builds a scanner with its own logger, sets the engine, makes
// the call by the row's road and collects the results. An exception from the scanner becomes part
// of the outcome instead of failing the test.
Outcome RunRow(const FailureRow& row) {
  Outcome outcome;
  RecordingLogSink logs;
  auto logger = std::make_shared<RecordingLogger>();
  auto options = std::make_shared<VRQBarcodeScannerOptions>();
  // Must stay the only lasting reference to the scanner, since the scannerGone case relies on
  // reset() below to destroy it.
  std::shared_ptr<VRQBarcodeScanner> scanner =
      VRQBarcodeScanner::initWithOptions(options, logger);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Held by a shared pointer because the engine's function must be copyable, which a promise is
  // not.
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> scanStarted = started->get_future();
  if (row.scannerGone) {
    // The first scan holds the queue until the scanner is dropped.
    scanner->setBarcodeEngine(FakeAdapter([released, started](auto*) {
      // A promise can be set only once. That is enough, because the second scan finds the scanner
      // gone and never reaches the engine.
      started->set_value();
      released.wait();
    }));
  } else {
    scanner->setBarcodeEngine(row.engine == EngineKind::kFinds
                                  ? FakeAdapter(QrUrlAndProduct)
                                  : nullptr);
  }
  // Drops what was logged while the scanner was being set up, so that a row sees only the lines of
  // its own call.
  logs.clear();
  const std::shared_ptr<const VRQObject> image = MakeImage(row.image);
  // Both are declared outside the try block, since callbacks still write to them while the code
  // after it runs.
  Completion completion;
  Completion blocker;
  try {
    switch (row.road) {
      case Road::kFactory:
        VRQBarcodeScanner::barcodeScannerWithOptions(nullptr);
        break;
      case Road::kSyncOnMain:
      case Road::kSync: {
        std::optional<VRQError> error;
        std::optional<VRQBarcodes> barcodes;
        if (row.road == Road::kSyncOnMain) {
          barcodes = scanner->resultsInImage(image, &error);
        } else {
          // Exceptions are raised on the calling thread; carry them back.
          std::exception_ptr raised;
          // The join makes the three variables written by the thread readable here. The exception
          // has to be caught inside, because one that leaves a thread's function ends the program.
          std::thread([&] {
            try {
              barcodes = scanner->resultsInImage(image, &error);
            } catch (...) {
              raised = std::current_exception();
            }
          }).join();
          // Rethrowing skips the lines below, so called stays false for a call that raised.
          if (raised) std::rethrow_exception(raised);
        }
        outcome.called = true;
        if (barcodes.has_value()) outcome.barcodes = barcodes->size();
        if (error.has_value())
          outcome.error = {{error->code(), error->localizedDescription()}};
        break;
      }
      case Road::kAsync: {
        // This scan occupies the queue first, so the one under test has to wait behind it.
        if (row.scannerGone)
          scanner->processImage(VisionImage(), blocker.callback());
        scanner->processImage(
            image, row.nilCompletion ? nullptr : completion.callback());
        if (row.scannerGone) {
          // The order of these three steps matters. Waiting for the first scan to reach the engine
          // makes sure that it still had its scanner. The scanner is then dropped while the second
          // scan is queued, and only after that may the first one finish. Released earlier, the
          // second scan could still find the scanner alive.
          scanStarted.wait();
          scanner.reset();
          release.set_value();
        }
        if (row.nilCompletion) {
          // With no completion to wait for, the logged event is the sign that the scan has ended.
          VRQRunMainQueueUntil(
              [&] { return !logger->detectionEvents().empty(); }, kWait);
        } else {
          VRQRunMainQueueUntil([&] { return completion.calls > 0; }, kWait);
          // Nothing more arrives later.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          VRQDrainMainQueue();
          // The pause and the drain before this give a second, unwanted call the time to show up.
          EXPECT_EQ(completion.calls, 1);
          EXPECT_FALSE(completion.offMain);
          outcome.called = completion.calls > 0;
          if (completion.barcodes.has_value())
            outcome.barcodes = completion.barcodes->size();
          if (completion.error.has_value()) {
            outcome.error = {{completion.error->code(),
                              completion.error->localizedDescription()}};
          }
        }
        break;
      }
    }
  } catch (const VRQException& exception) {
    // Joined in the form the table uses, such as "VRQInvalidOptions: Scanner options must not be
    // nil."
    outcome.exception = exception.name() + ": " + exception.reason();
  }
  if (row.scannerGone) {
    // The first scan's completion refers to blocker, a local variable, so it has to arrive before
    // this function returns.
    VRQRunMainQueueUntil([&] { return blocker.calls > 0; }, kWait);
  }
  outcome.logs = logs.lines();
  outcome.events = Summaries(*logger);
  return outcome;
}

// Invalid arguments of the caller, such as nil options, a wrong image class or a synchronous call
// on the main thread, raise an exception and leave no event. Failures of the scan itself return an
// error and log an event with code 9999. The class is checked before the thread: an image of
// another class on the main thread reports the class.
TEST_F(ScannerTest, FailureTable) {
  const std::string nilImage = "Input image must not be nil.";
  const std::string nilEngine = "Barcode engine is nil.";
  // The one failure that returns both a list and an error: the adapter reports this text, and the
  // scanner then logs the empty result as a second line and answers with an empty list.
  const std::string noData =
      "Failed to process image buffer data from barcode scanning.";
  const std::string emptyResult =
      "An empty result was returned from barcode detection engine in "
      "BarcodeScanner.";
  const EventSummary failedWithImage{9999, true, std::nullopt};
  const EventSummary failedWithoutImage{9999, false, std::nullopt};
  // 256 and 32 are the format bits 0x100 and 0x20 of QR Code and EAN-13, not their option codes 9
  // and 6.
  const EventSummary found{0, true, std::vector<int32_t>{256, 32}};
  const std::vector<FailureRow> rows = {
      {"options nil",
       Road::kFactory,
       Image::kVision,
       EngineKind::kFinds,
       false,
       false,
       {"VRQInvalidOptions: Scanner options must not be nil.",
        false,
        {},
        {},
        {},
        {}}},
      {"image of another class, asynchronous",
       Road::kAsync,
       Image::kOther,
       EngineKind::kFinds,
       false,
       false,
       {"VRQInvalidImageClass: Invalid input image class.",
        false,
        {},
        {},
        {},
        {}}},
      {"image of another class, synchronous",
       Road::kSync,
       Image::kOther,
       EngineKind::kFinds,
       false,
       false,
       {"VRQInvalidImageClass: Invalid input image class.",
        false,
        {},
        {},
        {},
        {}}},
      {"image of another class on the main thread",
       Road::kSyncOnMain,
       Image::kOther,
       EngineKind::kFinds,
       false,
       false,
       {"VRQInvalidImageClass: Invalid input image class.",
        false,
        {},
        {},
        {},
        {}}},
      {"synchronous call on the main thread",
       Road::kSyncOnMain,
       Image::kVision,
       EngineKind::kFinds,
       false,
       false,
       {"VRQCannotCallOnMainThread: This method must be called on a background "
        "thread.",
        false,
        {},
        {},
        {},
        {}}},
      {"completion nil",
       Road::kAsync,
       Image::kVision,
       EngineKind::kFinds,
       true,
       false,
       {{},
        false,
        {},
        {},
        {{4, 6000,
          "Completion handler was nil: processVisionImage:completion:."}},
        {failedWithImage}}},
      // The blocking scan that holds the queue sends its own event.
      {"scanner gone",
       Road::kAsync,
       Image::kVision,
       EngineKind::kFinds,
       false,
       true,
       {{},
        true,
        {},
        {{13, "Failed to run barcode scanner because self is nil."}},
        {},
        {{0, true, std::nullopt}}}},
      {"image nil, asynchronous",
       Road::kAsync,
       Image::kNone,
       EngineKind::kFinds,
       false,
       false,
       {{}, true, {}, {{3, nilImage}}, {}, {failedWithoutImage}}},
      {"image nil, synchronous",
       Road::kSync,
       Image::kNone,
       EngineKind::kFinds,
       false,
       false,
       {{}, true, {}, {{3, nilImage}}, {}, {failedWithoutImage}}},
      {"engine nil, asynchronous",
       Road::kAsync,
       Image::kVision,
       EngineKind::kNone,
       false,
       false,
       {{},
        true,
        {},
        {{13, nilEngine}},
        {{3, 6006, nilEngine}},
        {failedWithImage}}},
      {"engine nil, synchronous",
       Road::kSync,
       Image::kVision,
       EngineKind::kNone,
       false,
       false,
       {{},
        true,
        {},
        {{13, nilEngine}},
        {{3, 6006, nilEngine}},
        {failedWithImage}}},
      {"engine returns nil, asynchronous",
       Road::kAsync,
       Image::kNoPixels,
       EngineKind::kFinds,
       false,
       false,
       {{},
        true,
        0,
        {{3, noData}},
        {{3, 6005, noData}, {6, 6001, emptyResult}},
        {failedWithImage}}},
      {"engine returns nil, synchronous",
       Road::kSync,
       Image::kNoPixels,
       EngineKind::kFinds,
       false,
       false,
       {{},
        true,
        0,
        {{3, noData}},
        {{3, 6005, noData}, {6, 6001, emptyResult}},
        {failedWithImage}}},
      {"scan succeeds, asynchronous",
       Road::kAsync,
       Image::kVision,
       EngineKind::kFinds,
       false,
       false,
       {{}, true, 2, {}, {}, {found}}},
      {"scan succeeds, synchronous",
       Road::kSync,
       Image::kVision,
       EngineKind::kFinds,
       false,
       false,
       {{}, true, 2, {}, {}, {found}}},
      {"scan of the kit's image class",
       Road::kSync,
       Image::kMLImage,
       EngineKind::kFinds,
       false,
       false,
       {{}, true, 2, {}, {}, {found}}},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.situation);
    // Each row runs with its own scanner, logger and log sink, so rows do not affect one another.
    const Outcome outcome = RunRow(row);
    EXPECT_EQ(outcome.exception, row.expected.exception);
    EXPECT_EQ(outcome.called, row.expected.called);
    EXPECT_EQ(outcome.barcodes, row.expected.barcodes);
    EXPECT_EQ(outcome.error, row.expected.error);
    EXPECT_EQ(outcome.logs, row.expected.logs);
    EXPECT_EQ(outcome.events, row.expected.events);
  }
}

// One scanner goes through all three cases in turn. The nil image gives no list, the image without
// pixels an empty one, and the last scan must still find both barcodes. The null error pointer
// shows that a caller may leave the error out.
TEST_F(ScannerTest, FailedScansLeaveTheScannerUsable) {
  auto logger = std::make_shared<RecordingLogger>();
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(), logger);
  scanner->setBarcodeEngine(FakeAdapter(QrUrlAndProduct));
  std::thread([&] {
    EXPECT_FALSE(scanner->resultsInImage(nullptr, nullptr));
    EXPECT_TRUE(
        scanner->resultsInImage(MakeImage(Image::kNoPixels), nullptr)->empty());
    EXPECT_EQ(scanner->resultsInImage(VisionImage(), nullptr)->size(), 2u);
  }).join();
}

TEST_F(ScannerTest, FactoryCachesByContextNameAndMask) {
  std::atomic<int> creations{0};
  // Counts creation events, which shows whether the factory made a scanner or took one from the
  // cache.
  statsLogger()->setTransport([&](const auto&, int32_t name) {
    if (name == kVRQEventNameBarcodeScannerCreation) ++creations;
  });
  auto first = std::make_shared<VRQBarcodeScannerOptions>(0x101);
  // Equal in mask but a different object, so a cache hit proves that the mask is compared and not
  // the pointer.
  auto second = std::make_shared<VRQBarcodeScannerOptions>(0x101);
  auto scanner = VRQBarcodeScanner::barcodeScannerWithOptions(first);
  EXPECT_EQ(VRQBarcodeScanner::barcodeScannerWithOptions(second), scanner);
  // On a hit the scanner keeps the options it was made with, and those passed in later are not
  // adopted.
  EXPECT_EQ(scanner->options(), first);
  EXPECT_EQ(scanner->analyticsLogger(), statsLogger());
  EXPECT_EQ(creations, 1);

  auto all = VRQBarcodeScanner::barcodeScanner();
  // Default options carry the mask 0xFFFF, so they lead to the same cache entry as
  // barcodeScanner().
  EXPECT_EQ(VRQBarcodeScanner::barcodeScannerWithOptions(
                std::make_shared<VRQBarcodeScannerOptions>()),
            all);
  EXPECT_NE(all, scanner);
  EXPECT_EQ(creations, 2);

  EXPECT_THROW(VRQBarcodeScanner::barcodeScannerWithOptions(nullptr),
               VRQException);
  // The rejected nil options changed nothing: the cached scanner is still there and no new one was
  // counted.
  EXPECT_EQ(VRQBarcodeScanner::barcodeScannerWithOptions(second), scanner);
  EXPECT_EQ(creations, 2);

  VRQBarcodeScanner::clearBarcodeScannerInstances();
  auto renewed = VRQBarcodeScanner::barcodeScannerWithOptions(second);
  // The old scanner is still held here, so the new one cannot have the same address by chance.
  EXPECT_NE(renewed, scanner);
  EXPECT_EQ(renewed->options(), second);
  EXPECT_EQ(creations, 3);
  // The old scanner, still held, keeps scanning.
  std::thread([&] {
    // Tests that a list came back, not that it has entries; the fake engine finds nothing here.
    EXPECT_TRUE(scanner->resultsInImage(VisionImage(), nullptr));
  }).join();
}

TEST_F(ScannerTest, CacheKeys) {
  const VRQContext context("ctx");
  struct Row {
    int64_t mask;
    std::string key;
  };
  // The key is the context's name, a bar and the mask in hexadecimal without leading zeros. A
  // negative mask is printed as an unsigned 64-bit number, so -1 becomes sixteen f digits.
  const std::vector<Row> rows = {{0xFFFF, "ctx|ffff"},
                                 {0, "ctx|0"},
                                 {0x8100, "ctx|8100"},
                                 {-1, "ctx|ffffffffffffffff"}};
  for (const Row& row : rows) {
    EXPECT_EQ(VRQBarcodeScanner::keyForContext(
                  context, VRQBarcodeScannerOptions(row.mask)),
              row.key);
  }
}

TEST_F(ScannerTest, ColdCallFlag) {
  // The flag belongs to the whole process, so scans of earlier tests may have set it already.
  VRQResetScannerColdCallFlagForTesting();
  auto logger = std::make_shared<RecordingLogger>();
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(), logger);
  scanner->setBarcodeEngine(FakeAdapter());
  auto scanAsync = [&](std::shared_ptr<const VRQObject> image) {
    // Local to the lambda, so the wait below must see the call before the lambda returns.
    Completion completion;
    scanner->processImage(std::move(image), completion.callback());
    VRQRunMainQueueUntil([&] { return completion.calls > 0; }, kWait);
  };
  // A synchronous scan reports a cold call but does not clear that state for the scans after it.
  std::thread([&] { scanner->resultsInImage(VisionImage(), nullptr); }).join();
  scanAsync(nullptr);        // an early failure leaves the flag alone
  scanAsync(VisionImage());  // reports a cold call itself, then sets the flag
  // The flag is set on the scan queue right after the hand-over to the main
  // queue, so the completion may run first.
  ASSERT_TRUE(VRQRunMainQueueUntil(
      [] { return VRQScannerColdCallFlagForTesting(); }, kWait));
  std::thread([&] { scanner->resultsInImage(VisionImage(), nullptr); }).join();
  scanAsync(VisionImage());
  std::vector<bool> cold;
  for (const auto& entry : logger->detectionEvents()) {
    cold.push_back(entry.event->onDeviceBarcodeDetectionLogEvent
                       ->inferenceCommonLogEvent->isColdCall);
  }
  // In order: synchronous, nil image, first asynchronous scan, then one of each kind. The third
  // still counts as cold because its event is built before the flag is set; the last two come
  // after it.
  EXPECT_EQ(cold, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_TRUE(VRQScannerColdCallFlagForTesting());
}

TEST_F(ScannerTest, DetectionEventsAndAggregationKeys) {
  auto logger = std::make_shared<RecordingLogger>();
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(), logger);
  // Making the scanner logs this event, so it comes before any detection.
  const auto creation = logger->entries().at(0);
  EXPECT_EQ(creation.name, kVRQEventNameBarcodeScannerCreation);
  std::vector<int32_t> codes =
      creation.event->onDeviceBarcodeDetectionLogEvent->options->formatArray;
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes,
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

  scanner->setBarcodeEngine(FakeAdapter(QrUrlAndProduct));
  std::thread([&] { scanner->resultsInImage(VisionImage(), nullptr); }).join();
  // Replaces the engine on the same scanner, so that the second scan finds nothing while the
  // options stay the same.
  scanner->setBarcodeEngine(FakeAdapter());
  std::thread([&] { scanner->resultsInImage(VisionImage(), nullptr); }).join();
  const auto events = logger->detectionEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(logger->lastProvider(), scanner);

  const auto& withResults = *events[0].event->onDeviceBarcodeDetectionLogEvent;
  EXPECT_EQ(withResults.detectedBarcodeFormatsArray,
            (std::vector<int32_t>{256, 32}));
  // The codes for URL and product, in the same order as the formats above.
  EXPECT_EQ(withResults.detectedBarcodeValueTypesArray,
            (std::vector<int32_t>{8, 5}));
  EXPECT_EQ(withResults.inferenceCommonLogEvent->errorCode, 0);
  // Compares pointers: the event refers to the very object that the scanner's options hold.
  EXPECT_EQ(withResults.options,
            scanner->options()->barcodeInitializationOptions());
  const auto& empty = *events[1].event->onDeviceBarcodeDetectionLogEvent;
  // Nothing found means that the arrays are absent, not that they are present and empty.
  EXPECT_FALSE(empty.detectedBarcodeFormatsArray.has_value());
  EXPECT_FALSE(empty.detectedBarcodeValueTypesArray.has_value());

  auto keyOf = [&](const RecordingLogger::Entry& entry) {
    return std::dynamic_pointer_cast<const VRQAggregatedLogEventKey>(
        scanner->aggregatedLogEventKeyFromLogEvent(entry.event));
  };
  const auto found = keyOf(events[0]);
  const auto nothing = keyOf(events[1]);
  ASSERT_NE(found, nullptr);
  // The two events differ in whether anything was found, which alone has to keep their keys apart.
  EXPECT_TRUE(found->hasResult);
  EXPECT_FALSE(nothing->hasResult);
  EXPECT_EQ(found->errorCode, 0);
  EXPECT_EQ(found->options, nothing->options);
  EXPECT_EQ(scanner->durationMsFromLogEvent(events[0].event),
            withResults.inferenceCommonLogEvent->durationMs);

  auto stats = std::make_shared<VRQDurationStats>();
  const auto aggregate =
      scanner->aggregatedLogEventFromLogEventKey(found, 7, stats);
  ASSERT_NE(aggregate, nullptr);
  EXPECT_EQ(aggregate->eventName, kVRQEventNameAggregatedBarcodeDetection);
  // The same key object has to come back, as the provider passes it on without copying it.
  EXPECT_EQ(aggregate->aggregatedOnDeviceBarcodeDetectionLogEvent->logEventKey,
            found);
  EXPECT_EQ(aggregate->aggregatedOnDeviceBarcodeDetectionLogEvent->eventCount,
            7);
  EXPECT_EQ(aggregate->aggregatedOnDeviceBarcodeDetectionLogEvent
                ->inferenceDurationStats,
            stats);
}

TEST_F(ScannerTest, LoggerAggregatesDetectionEventsThroughTheScanner) {
  // With an interval of an hour, the events held back come out through the explicit flush() below
  // and not during the scans.
  auto logger =
      std::make_shared<VRQAnalyticsLogger>("6.0.0", 6, std::chrono::hours(1));
  std::vector<std::pair<std::shared_ptr<const VRQSdkLogEvent>, int32_t>> sent;
  std::mutex sentMutex;
  logger->setTransport([&](const auto& event, int32_t name) {
    std::lock_guard<std::mutex> lock(sentMutex);
    sent.emplace_back(event, name);
  });
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(), logger);
  scanner->setBarcodeEngine(FakeAdapter(QrUrlAndProduct));
  std::thread([&] {
    // Three scans with one outcome: the first passes, two are held back.
    for (int i = 0; i < 3; ++i) scanner->resultsInImage(VisionImage(), nullptr);
    // This failure has another error code and so another key, which is why it is sent at once and
    // not added to the two held back.
    scanner->resultsInImage(nullptr, nullptr);
  }).join();
  logger->flush();
  // Taken only after flush(), because the transport locks the same mutex and a thread that already
  // held it would block on itself.
  std::lock_guard<std::mutex> lock(sentMutex);
  // The creation, the first successful scan, the failed one, and a single aggregate for the two
  // successful scans held back.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].second, kVRQEventNameBarcodeScannerCreation);
  EXPECT_EQ(sent[1].second, kVRQEventNameBarcodeDetection);
  EXPECT_EQ(sent[2].second, kVRQEventNameBarcodeDetection);
  EXPECT_EQ(sent[3].second, kVRQEventNameAggregatedBarcodeDetection);
  const auto& aggregate =
      *sent[3].first->aggregatedOnDeviceBarcodeDetectionLogEvent;
  // Counts only the two scans held back, as the first was already sent by itself.
  EXPECT_EQ(aggregate.eventCount, 2);
  EXPECT_TRUE(aggregate.logEventKey->hasResult);
  EXPECT_EQ(aggregate.logEventKey->errorCode, 0);
  EXPECT_EQ(aggregate.inferenceDurationStats->count, 2);
}

TEST_F(ScannerTest, ProviderAnswersForMalformedEvents) {
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(),
      std::make_shared<RecordingLogger>());
  RecordingLogSink logs;
  const LogLine noCommon{3, 6002,
                         "Failed to parse a CVMLInferenceCommonLogEvent."};
  const LogLine notAKey{
      3, 6003,
      "Failed to parse a "
      "CVMLAggregatedOnDeviceBarcodeDetectionLogEvent_LogEventKey."};
  // This answer depends on no event, so null is accepted and adds no log line.
  EXPECT_EQ(scanner->aggregationEventNameFromCommonLogEvent(nullptr), 202);
  EXPECT_EQ(scanner->aggregatedLogEventKeyFromLogEvent(nullptr), nullptr);
  // Here the event exists but has no detection part, which must end the same way as the null event
  // above.
  EXPECT_EQ(scanner->durationMsFromLogEvent(std::make_shared<VRQSdkLogEvent>()),
            std::nullopt);
  EXPECT_EQ(scanner->aggregatedLogEventFromLogEventKey(nullptr, 1, nullptr),
            nullptr);
  // A proper message but not an aggregation key, so the cast inside gives null.
  EXPECT_EQ(scanner->aggregatedLogEventFromLogEventKey(
                std::make_shared<VRQSdkLogEvent>(), 1, nullptr),
            nullptr);
  // Four lines for five calls, in the order of the calls.
  EXPECT_EQ(logs.lines(),
            (std::vector<LogLine>{noCommon, noCommon, notAKey, notAKey}));
}

TEST_F(ScannerTest, AsynchronousScansRunInOrderOffTheMainThread) {
  auto logger = std::make_shared<RecordingLogger>();
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(), logger);
  scanner->setBarcodeEngine(FakeAdapter(QrUrlAndProduct));
  // Needs no lock, since the completions run on this same thread while it pumps the main queue.
  std::vector<int> order;
  constexpr int kScans = 20;
  for (int i = 0; i < kScans; ++i) {
    scanner->processImage(VisionImage(),
                          [&order, i](auto barcodes, auto error) {
                            EXPECT_TRUE(VRQIsMainThread());
                            EXPECT_EQ(barcodes->size(), 2u);
                            EXPECT_FALSE(error.has_value());
                            order.push_back(i);
                          });
  }
  ASSERT_TRUE(
      VRQRunMainQueueUntil([&] { return order.size() == kScans; }, kWait));
  // Each completion stored its own number, so equal positions prove that the scans finished in the
  // order they were started.
  for (int i = 0; i < kScans; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
