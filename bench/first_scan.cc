// The cost of a process's first scan: creates a scanner (which builds the
// recognition engine) and scans one image, and prints one JSON line with
// the engine creation and first scan times in milliseconds. Image decoding
// happens before the clock starts. Meant to be started afresh each time
// (tools/bench/first_scan.py does that), since only the first scan of a
// process pays for creating the engine and touching its code and tables.
//
//   first_scan IMAGE

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "api/vrq_barcode_scanner.h"
#include "api/vrq_barcode_scanner_options.h"
#include "platform/image_file.h"
#include "platform/vision_image.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

int Run(const std::string& file) {
  absl::StatusOr<platform::GrayImage> gray = platform::ReadGrayImage(file);
  if (!gray.ok()) {
    std::fprintf(stderr, "first_scan: %s\n", std::string(gray.status().message()).c_str());
    return 1;
  }
  const int width = gray->width;
  const int height = gray->height;
  auto image = std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
      width, height, 1, std::move(gray->pixels), VRQColorModel::kMonochrome));

  const Clock::time_point start = Clock::now();
  std::shared_ptr<VRQBarcodeScanner> scanner = VRQBarcodeScanner::initWithOptions(
      std::make_shared<VRQBarcodeScannerOptions>(VRQBarcodeFormatAll), nullptr);
  const Clock::time_point created = Clock::now();
  std::optional<VRQError> error;
  std::optional<VRQBarcodes> barcodes = scanner->resultsInImage(image, &error);
  const Clock::time_point scanned = Clock::now();
  if (error) {
    std::fprintf(stderr, "first_scan: %s\n", error->localizedDescription().c_str());
    return 1;
  }
  std::printf("{\"engine_ms\": %.3f, \"first_scan_ms\": %.3f, \"total_ms\": %.3f, "
              "\"barcodes\": %zu}\n",
              Milliseconds(start, created), Milliseconds(created, scanned),
              Milliseconds(start, scanned), barcodes ? barcodes->size() : size_t{0});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: first_scan IMAGE\n");
    return 2;
  }
  // The synchronous scan refuses the application's main thread.
  int status = 1;
  std::thread worker([&] { status = Run(argv[1]); });
  worker.join();
  return status;
}
