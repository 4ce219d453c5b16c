// Scans from many threads on several scanners at once, both roads, while
// the cache is cleared and properties are replaced. Meant to run under
// ThreadSanitizer as well.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "api/scanner_test_support.h"
#include "api/vrq_barcode_scanner.h"
#include "api/vrq_vision_pelindor_v3_engine.h"
#include "gtest/gtest.h"

namespace {

using vrq_testing::AddResult;
using vrq_testing::FakeRecognitionEngine;

std::shared_ptr<VRQVisionImage> VisionImage(uint8_t gray) {
  return std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
      16, 8, 1, std::vector<uint8_t>(16 * 8, gray),
      VRQColorModel::kMonochrome));
}

// Eight threads make 40 scans each, alternating roads: 160 synchronous and 160 asynchronous. Each
// fake recognition adds exactly one barcode, so any other count, or an error, is a failure.
TEST(VRQBarcodeScannerConcurrencyTest, ManyThreadsOnSeveralScanners) {
  std::atomic<int> engines{0};
  // Raw pointers to engines owned elsewhere. They may be read only while the scanners in held are
  // alive.
  std::vector<FakeRecognitionEngine*> made;
  std::mutex madeMutex;
  VRQSetRecognitionEngineFactory([&] {
    auto engine = std::make_unique<FakeRecognitionEngine>(
        [](lumora_vision_pelindor::PelindorResponse* response) {
          AddResult(response, lumora_vision_pelindor::QR_CODE,
                    lumora_vision_pelindor::URL, "https://example.com");
        });
    // Different threads may create scanners at the same time, so the factory guards the vector
    // itself.
    std::lock_guard<std::mutex> lock(madeMutex);
    made.push_back(engine.get());
    ++engines;
    return engine;
  });
  // Drops scanners cached earlier, which might not use the fake engines.
  VRQBarcodeScanner::clearBarcodeScannerInstances();

  const std::vector<int64_t> masks = {0xFFFF, 0x100, 0x20, 0x101};
  constexpr int kThreads = 8;
  constexpr int kScansPerThread = 40;
  std::atomic<int> completions{0};
  std::atomic<int> asyncScans{0};
  std::atomic<int> failures{0};
  std::vector<std::shared_ptr<VRQBarcodeScanner>> held;
  std::mutex heldMutex;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kScansPerThread; ++i) {
        // Shifts the choice by thread and round, so threads share some scanners and differ on
        // others: thread 1 in round 3 takes masks[(1 + 3) % 4], which is 0xFFFF.
        const int64_t mask = masks[(t + i) % masks.size()];
        auto scanner = VRQBarcodeScanner::barcodeScannerWithOptions(
            std::make_shared<VRQBarcodeScannerOptions>(mask));
        {
          // Held to the end: a scanner that is gone before its queued scan
          // runs rightly fails that scan, and its engine is checked below.
          std::lock_guard<std::mutex> lock(heldMutex);
          held.push_back(scanner);
        }
        // Happens in rounds 5, 15, 25 and 35 of thread 0. Later requests then create new scanners
        // beside those still held.
        if (t == 0 && i % 10 == 5)
          VRQBarcodeScanner::clearBarcodeScannerInstances();
        if (t == 1 && i % 7 == 3) {
          // The new options carry the same mask, so the scanner still matches its cache key while
          // the pointer is replaced under running scans.
          scanner->setOptions(std::make_shared<VRQBarcodeScannerOptions>(mask));
        }
        if (i % 2 == 0) {
          std::optional<VRQError> error;
          auto barcodes =
              scanner->resultsInImage(VisionImage(uint8_t(i)), &error);
          if (!barcodes.has_value() || barcodes->size() != 1 ||
              error.has_value()) {
            ++failures;
          }
        } else {
          ++asyncScans;
          scanner->processImage(
              VisionImage(uint8_t(i)), [&](auto barcodes, auto error) {
                if (!VRQIsMainThread() || !barcodes.has_value() ||
                    barcodes->size() != 1 || error.has_value()) {
                  ++failures;
                }
                ++completions;
              });
        }
      }
    });
  }
  // The main thread drains completions while the others scan.
  for (auto& thread : threads) thread.join();
  // With the workers joined, asyncScans has its final value of 160, so the condition cannot come
  // true while scans are still to be queued. The completions refer to locals of this test, so they
  // must have run before it ends.
  ASSERT_TRUE(VRQRunMainQueueUntil([&] { return completions == asyncScans; },
                                   std::chrono::seconds(60)));
  EXPECT_EQ(failures, 0);
  {
    std::lock_guard<std::mutex> lock(madeMutex);
    for (const FakeRecognitionEngine* engine : made)
      EXPECT_FALSE(engine->overlapped());
  }
  VRQBarcodeScanner::clearBarcodeScannerInstances();
  // Releases the last references the test holds, so the pointers in made must not be used from
  // here on.
  held.clear();
  // The factory lambda refers to locals of this test and must not stay installed after it returns.
  VRQSetRecognitionEngineFactory(nullptr);
  // A lower bound only: four masks need at least four engines, and each clearing can lead to more.
  EXPECT_GE(engines.load(), static_cast<int>(masks.size()));
}

TEST(VRQBarcodeScannerConcurrencyTest, OneScannerSharedByBothRoads) {
  auto engine = std::make_unique<FakeRecognitionEngine>();
  // Ownership moves into the adapter below; the raw pointer stays usable because the scanner holds
  // that adapter to the end of the test.
  FakeRecognitionEngine* fake = engine.get();
  auto scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(),
      std::make_shared<vrq_testing::RecordingLogger>());
  // The engine is swapped in before the threads start, so every scan reaches the same fake.
  scanner->setBarcodeEngine(
      std::make_shared<VRQVisionPelindorV3Engine>(std::move(engine)));
  std::atomic<int> completions{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        scanner->processImage(VisionImage(1),
                              [&](auto, auto) { ++completions; });
        // This road returns only after its scan, so each thread waits here while its queued scan
        // may still be pending.
        EXPECT_TRUE(
            scanner->resultsInImage(VisionImage(2), nullptr).has_value());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(VRQRunMainQueueUntil([&] { return completions == 200; },
                                   std::chrono::seconds(60)));
  // The adapter lets one recognition run at a time.
  EXPECT_FALSE(fake->overlapped());
  // Four threads with 50 rounds of one scan per road give 4 x 50 x 2 = 400 recognitions; a lost or
  // repeated scan would change the count.
  EXPECT_EQ(fake->calls().size(), 400u);
}

}  // namespace
