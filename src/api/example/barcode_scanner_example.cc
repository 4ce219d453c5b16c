// Typical use of the scanning interface: scan image files for barcodes and
// print what was found.
//
//   barcode_scanner_example [--sync] IMAGE...
//
// By default each image is scanned on the scanner's queue and the results
// arrive on the main thread, which runs the main queue until every scan has
// answered. With --sync the scans run on a worker thread instead. Exits 1
// when an image could not be read or scanned, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/vrq_barcode_scanner.h"
#include "platform/image_file.h"

namespace {

// Prints one scan's answer; answers whether the scan succeeded.
bool PrintBarcodes(const std::string& name,
                   const std::optional<VRQBarcodes>& barcodes,
                   const std::optional<VRQError>& error) {
  if (error.has_value()) {
    // Code 3: the image was unusable; code 13: the engine failed.
    std::fprintf(stderr, "%s: error %d: %s\n", name.c_str(), error->code(),
                 error->localizedDescription().c_str());
  }
  if (!barcodes.has_value()) return false;
  std::printf("%s: %zu barcode(s)\n", name.c_str(), barcodes->size());
  for (const auto& barcode : *barcodes) {
    const VRQRect frame = barcode->frame();
    std::printf("  format %lld, value type %lld, frame (%g, %g) %gx%g\n",
                static_cast<long long>(barcode->format()),
                static_cast<long long>(barcode->valueType()), frame.origin.x,
                frame.origin.y, frame.size.width, frame.size.height);
    if (barcode->rawValue().has_value()) {
      std::printf("  raw value: %s\n", barcode->rawValue()->c_str());
    } else {
      std::printf("  raw data: %zu bytes\n", barcode->rawData()->size());
    }
    if (barcode->URL() != nullptr && barcode->URL()->url().has_value()) {
      std::printf("  URL: %s\n", barcode->URL()->url()->c_str());
    }
    if (barcode->wifi() != nullptr && barcode->wifi()->ssid().has_value()) {
      std::printf("  Wi-Fi network: %s\n", barcode->wifi()->ssid()->c_str());
    }
  }
  return !error.has_value();
}

// The image file as the kit's vision image, or null when it cannot be read.
std::shared_ptr<VRQVisionImage> LoadImage(const std::string& path) {
  auto gray = platform::ReadGrayImage(path);
  if (!gray.ok()) {
    std::fprintf(stderr, "%s\n", std::string(gray.status().message()).c_str());
    return nullptr;
  }
  auto still = std::make_shared<VRQStillImage>(gray->width, gray->height, 1,
                                               std::move(gray->pixels),
                                               VRQColorModel::kMonochrome);
  return std::make_shared<VRQVisionImage>(std::move(still));
}

}  // namespace

int main(int argc, char** argv) {
  bool synchronous = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sync") == 0) {
      synchronous = true;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: %s [--sync] IMAGE...\n", argv[0]);
    return 2;
  }

  // One cached scanner for the formats wanted; the same options mask gives
  // the same scanner (and loaded engine) anywhere in the application.
  auto options = std::make_shared<VRQBarcodeScannerOptions>(
      VRQBarcodeFormatQRCode | VRQBarcodeFormatDataMatrix |
      VRQBarcodeFormatEAN13 | VRQBarcodeFormatCode128 | VRQBarcodeFormatPDF417 |
      VRQBarcodeFormatAztec);
  std::shared_ptr<VRQBarcodeScanner> scanner =
      VRQBarcodeScanner::barcodeScannerWithOptions(options);

  bool all_scanned = true;
  if (synchronous) {
    // The synchronous road refuses the main thread.
    std::thread worker([&] {
      for (const std::string& path : paths) {
        std::shared_ptr<VRQVisionImage> image = LoadImage(path);
        if (image == nullptr) {
          all_scanned = false;
          continue;
        }
        std::optional<VRQError> error;
        auto barcodes = scanner->resultsInImage(image, &error);
        all_scanned &= PrintBarcodes(path, barcodes, error);
      }
    });
    worker.join();
    return all_scanned ? 0 : 1;
  }

  size_t submitted = 0;
  size_t answered = 0;
  for (const std::string& path : paths) {
    std::shared_ptr<VRQVisionImage> image = LoadImage(path);
    if (image == nullptr) {
      all_scanned = false;
      continue;
    }
    ++submitted;
    scanner->processImage(image, [&, path](auto barcodes, auto error) {
      // Runs on the main thread.
      all_scanned &= PrintBarcodes(path, barcodes, error);
      ++answered;
    });
  }
  // The application's main loop: here, run the main queue until done.
  // Without it (or VRQDrainMainQueue, or a host set with
  // VRQSetMainQueueHost) no completion would ever run.
  VRQRunMainQueueUntil([&] { return answered == submitted; },
                       std::chrono::minutes(5));
  return all_scanned && answered == submitted ? 0 : 1;
}
