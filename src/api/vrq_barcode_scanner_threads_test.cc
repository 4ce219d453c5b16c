// Eight threads scanning rendered symbols through the default engine, on one
// shared scanner and on a scanner each, by both roads, get exactly what one
// thread gets. Meant to run under ThreadSanitizer too, so each thread scans
// only a few small images: the test stays short on a loaded two-core machine.
#include <zint.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/vrq_barcode_scanner.h"
#include "gtest/gtest.h"
#include "pelindor/testing/zint_render.h"

namespace {

// Twice the number of images, so with a start at image t modulo 4, threads 0 and 4 begin on the
// same image and threads 0 to 3 on different ones.
constexpr int kThreads = 8;

// The order of the list is the index order of images_ and expected_, so answer i belongs to symbol
// i.
std::vector<std::shared_ptr<const VRQObject>> Images() {
  const std::pair<int, const char*> symbols[] = {
      {BARCODE_QRCODE, "https://example.com/threads"},
      {BARCODE_EANX, "400638133393"},
      {BARCODE_CODE128, "THREADS-128"},
      {BARCODE_DATAMATRIX, "matrix of threads"},
  };
  std::vector<std::shared_ptr<const VRQObject>> images;
  for (const auto& [symbology, text] : symbols) {
    auto gray = pelindor::testing::RenderZint(symbology, text);
    EXPECT_TRUE(gray.ok()) << gray.status();
    images.push_back(std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
        gray->width, gray->height, 1, gray->pixels, VRQColorModel::kMonochrome)));
  }
  return images;
}

// Everything a scan answered, as text to compare.
std::string Describe(const std::optional<VRQBarcodes>& barcodes,
                     const std::optional<VRQError>& error) {
  // The text keeps the order of the barcodes and their corner points, so a result that is merely
  // reordered or shifted counts as different. An empty array without an error gives an empty
  // string, which SetUp rejects because it has no space.
  std::ostringstream out;
  if (error) out << "error " << error->code() << ": " << error->localizedDescription() << "\n";
  if (!barcodes) return out.str() + "no array\n";
  for (const auto& barcode : *barcodes) {
    out << barcode->format() << " " << barcode->valueType() << " "
        << std::string(barcode->rawData()->begin(), barcode->rawData()->end());
    for (const VRQPoint& point : barcode->cornerPoints()) {
      out << " (" << point.x << "," << point.y << ")";
    }
    out << "\n";
  }
  return out.str();
}

// SetUp records the single-threaded answers in expected_ before a test body runs. After that the
// tests only read images_ and expected_, so their threads need no lock for them.
class ScannerThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_ = Images();
    options_ = std::make_shared<VRQBarcodeScannerOptions>();
    shared_ = VRQBarcodeScanner::initWithOptions(options_, nullptr);
    // What one thread gets.
    std::thread([&] {
      for (const auto& image : images_) {
        std::optional<VRQError> error;
        auto barcodes = shared_->resultsInImage(image, &error);
        expected_.push_back(Describe(barcodes, error));
      }
    }).join();
    // A fatal failure here keeps the test body from running, so the threads are not compared with
    // a baseline that found nothing.
    for (const std::string& answer : expected_) {
      ASSERT_NE(answer.find(' '), std::string::npos) << "nothing found: " << answer;
      ASSERT_EQ(answer.find("error"), std::string::npos) << answer;
    }
  }

  // Runs kThreads threads; thread t scans every image, starting at image t,
  // on scanner_for(t), and checks each answer.
  template <typename ScannerFor>
  void ScanFromThreads(ScannerFor scanner_for) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it; the rest may be references
      // since the joins below come before this function returns.
      threads.emplace_back([&, t] {
        std::shared_ptr<VRQBarcodeScanner> scanner = scanner_for(t);
        for (size_t k = 0; k < images_.size(); ++k) {
          // Thread 5 with 4 images scans 1, 2, 3, 0, so different images are in work at the same
          // moment.
          const size_t i = (t + k) % images_.size();
          std::optional<VRQError> error;
          auto barcodes = scanner->resultsInImage(images_[i], &error);
          EXPECT_EQ(Describe(barcodes, error), expected_[i]) << "thread " << t << ", image " << i;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }

  std::vector<std::shared_ptr<const VRQObject>> images_;
  std::shared_ptr<VRQBarcodeScannerOptions> options_;
  std::shared_ptr<VRQBarcodeScanner> shared_;
  std::vector<std::string> expected_;
};

TEST_F(ScannerThreadsTest, OneSharedScanner) {
  ScanFromThreads([&](int) { return shared_; });
}

TEST_F(ScannerThreadsTest, AScannerPerThread) {
  // The lambda runs inside each thread, so the scanners are also created concurrently, from one
  // shared options object.
  ScanFromThreads([&](int) { return VRQBarcodeScanner::initWithOptions(options_, nullptr); });
}

TEST_F(ScannerThreadsTest, AsynchronousScansFromManyThreads) {
  std::mutex mutex;
  // One slot for each scan: thread 2, image 3 writes slot 2 * 4 + 3 = 11, and 11 % 4 leads back to
  // image 3.
  std::vector<std::string> answers(kThreads * images_.size());
  std::atomic<size_t> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < images_.size(); ++i) {
        shared_->processImage(images_[i], [&, t, i](auto barcodes, auto error) {
          EXPECT_TRUE(VRQIsMainThread());
          std::lock_guard<std::mutex> lock(mutex);
          answers[t * images_.size() + i] = Describe(barcodes, error);
          // Counted after the slot is written, so a full count means that all answers are in
          // place.
          ++answered;
        });
      }
    });
  }
  // The joins show only that the calls were made; the answers arrive on the main thread, which has
  // to run its queue below to receive them.
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(VRQRunMainQueueUntil([&] { return answered == answers.size(); },
                                   std::chrono::minutes(5)));
  for (size_t k = 0; k < answers.size(); ++k) {
    EXPECT_EQ(answers[k], expected_[k % images_.size()]) << "scan " << k;
  }
}

}  // namespace
