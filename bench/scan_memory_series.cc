// Resident memory of a process that scans the same images again and again:
// scans every IMAGE once per pass, through one scanner, and prints the
// resident set size after each pass. A steady state shows as equal figures
// after the first pass.
//
//   scan_memory_series PASSES IMAGE...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/vrq_barcode_scanner.h"
#include "platform/image_file.h"

namespace {

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PASSES IMAGE...\n", argv[0]);
    return 2;
  }
  const int passes = std::atoi(argv[1]);
  const std::vector<std::string> files(argv + 2, argv + argc);
  std::printf("pass 0 (loaded): %ld kB\n", ResidentKilobytes());
  auto scanner = VRQBarcodeScanner::barcodeScanner();
  int failed = 0;
  std::thread([&] {
    for (int pass = 1; pass <= passes; ++pass) {
      size_t found = 0;
      for (const std::string& file : files) {
        auto gray = platform::ReadGrayImage(file);
        if (!gray.ok()) {
          ++failed;
          continue;
        }
        auto image = std::make_shared<VRQVisionImage>(std::make_shared<VRQStillImage>(
            gray->width, gray->height, 1, std::move(gray->pixels), VRQColorModel::kMonochrome));
        std::optional<VRQError> error;
        auto barcodes = scanner->resultsInImage(image, &error);
        if (barcodes) found += barcodes->size();
      }
      std::printf("pass %d: %ld kB, %zu barcodes\n", pass, ResidentKilobytes(), found);
      std::fflush(stdout);
    }
  }).join();
  return failed == 0 ? 0 : 1;
}
