// The engine's events and results of one scan per image, to see which
// attempts ran and which of them read a symbol.
//
//   scan_events [--undecoded] IMAGE...
//   --undecoded  also lists the detections nothing was read from
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/real_tracer.h"
#include "platform/image_file.h"

// One engine serves the whole run, while each image gets a context and tracer of its own, so the
// events printed under an image come from its scan alone. An unreadable image or a failed scan is
// reported and skipped, and the exit status stays 0.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_events IMAGE...\n");
    return 2;
  }
  pelindor::RecognitionOptions options;
  int first = 1;
  // The switch counts only as the first argument and moves the first image to argv[2]; anywhere
  // later it would be taken for an image path.
  if (std::string_view(argv[1]) == "--undecoded") {
    options.output_unrecognized_barcodes = true;
    ++first;
  }
  pelindor::deep_learning::PelindorV3 engine;
  for (int i = first; i < argc; ++i) {
    absl::StatusOr<platform::GrayImage> image = platform::ReadGrayImage(argv[i]);
    if (!image.ok()) {
      std::fprintf(stderr, "scan_events: cannot read %s\n", argv[i]);
      continue;
    }
    pelindor::Context context(std::make_unique<pelindor::RealTracer>());
    const pelindor::Luminance luminance(image->pixels.data(), image->width, image->height);
    std::vector<pelindor::Barcode> barcodes;
    std::printf("%s %dx%d\n", argv[i], image->width, image->height);
    if (!engine.Recognize(context, luminance, options, &barcodes).ok()) {
      std::printf("  scan failed\n");
      continue;
    }
    for (const std::string& event : context.tracer->GetEvents()) {
      std::printf("  %s\n", event.c_str());
    }
    for (const pelindor::Barcode& barcode : barcodes) {
      // The line is left open so that the corner points follow on it; the decoded flag tells a
      // read symbol from a bare detection.
      std::printf("  -> format %d decoded %d score %.2f '%s'", barcode.format,
                  barcode.decoded ? 1 : 0, barcode.score, barcode.raw_value.c_str());
      for (const pelindor::Point& p : barcode.corner_point) std::printf(" (%.0f,%.0f)", p.x, p.y);
      std::printf("\n");
    }
  }
  return 0;
}
