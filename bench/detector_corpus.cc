// Detector quality on a corpus directory laid out as <category>/<image>:
// the share of barcode images with at least one detection of the category's
// class (two-dimensional for QR Code, Data Matrix and Aztec, one-dimensional
// for the linear formats and PDF417), and the share of images in
// "falsepositives-*" categories with any detection.
//
//   detector_corpus /work/shared/corpus/dev [--verbose] [--input-size N]
//       [--extra-scales S1,S2,...] [--model FILE.tflite]
//
// --input-size sets the client's input side (default 320) and --extra-scales
// the detection scales beyond the base one, as multiples of it. --model runs
// another detector file (same anchors) in place of the embedded one, so that
// a training candidate is measured before it is embedded. --verbose lists
// every image and, under it, each detection's class, logit and box.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/deep_learning/mobile/detector/detector_model.h"
#include "platform/image_file.h"

namespace {

using pelindor::deep_learning::Detection;

bool IsImage(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

Detection::BarcodeType ClassOf(const std::string& category) {
  for (const char* two_d : {"qrcode", "datamatrix", "aztec"}) {
    if (absl::StartsWith(category, two_d)) return Detection::TWO_D;
  }
  return Detection::ONE_D;
}

struct Tally {
  int images = 0;
  int hits = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: %s CORPUS_DIR [--verbose] [--input-size N] [--extra-scales S1,S2,...] "
      "[--model FILE.tflite]\n";
  if (argc < 2) {
    std::fprintf(stderr, usage, argv[0]);
    return 2;
  }
  bool verbose = false;
  int input_size = 320;
  std::string model_path;
  pelindor::RecognitionOptions recognition;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--input-size" && has_value && absl::SimpleAtoi(argv[i + 1], &input_size) &&
               input_size > 0) {
      ++i;
    } else if (arg == "--model" && has_value) {
      model_path = argv[++i];
    } else if (arg == "--extra-scales" && has_value) {
      for (const absl::string_view item : absl::StrSplit(argv[++i], ',', absl::SkipEmpty())) {
        float scale = 0;
        if (!absl::SimpleAtof(item, &scale)) {
          std::fprintf(stderr, usage, argv[0]);
          return 2;
        }
        recognition.multi_scale_detection_options.extra_scales.push_back(scale);
      }
    } else {
      std::fprintf(stderr, usage, argv[0]);
      return 2;
    }
  }
  pelindor::deep_learning::BarcodeDetectorClientOptions options;
  pelindor::deep_learning::LoadDetectorModel(&options);
  // The options only reference the model bytes, so they live until the end.
  std::string model_bytes;
  if (!model_path.empty()) {
    std::ifstream file(model_path, std::ios::binary);
    model_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file || model_bytes.empty()) {
      std::fprintf(stderr, "cannot read %s\n", model_path.c_str());
      return 1;
    }
    options.set_model_buffer_view(model_bytes);
  }
  options.set_input_size(input_size);
  auto client = pelindor::deep_learning::BarcodeDetectorClient::CreateFromOptions(
      std::move(options));
  if (!client.ok()) {
    std::fprintf(stderr, "%s\n", client.status().ToString().c_str());
    return 1;
  }
  std::vector<std::filesystem::path> categories;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.is_directory()) categories.push_back(entry.path());
  }
  std::sort(categories.begin(), categories.end());
  Tally barcodes, negatives;
  for (const auto& dir : categories) {
    const std::string category = dir.filename().string();
    const bool negative = absl::StartsWith(category, "falsepositives");
    std::vector<std::filesystem::path> images;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file() && IsImage(entry.path())) images.push_back(entry.path());
    }
    std::sort(images.begin(), images.end());
    Tally tally;
    for (const auto& path : images) {
      auto image = platform::ReadGrayImage(path.string());
      if (!image.ok()) {
        std::fprintf(stderr, "%s\n", image.status().ToString().c_str());
        continue;
      }
      pelindor::deep_learning::DetectorResult result;
      const absl::Status status = (*client)->Detect(image->pixels.data(), image->width,
                                                     image->height, recognition, &result);
      if (!status.ok()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), status.ToString().c_str());
        continue;
      }
      bool hit = !result.detections.empty();
      if (!negative) {
        hit = std::any_of(result.detections.begin(), result.detections.end(),
                          [&](const Detection& d) { return d.barcode_type == ClassOf(category); });
      }
      ++tally.images;
      tally.hits += hit ? 1 : 0;
      if (verbose) {
        std::printf("%s %s %zu detections%s\n", category.c_str(), path.filename().c_str(),
                    result.detections.size(), hit ? " *" : "");
        // One line per detection (class, logit, box in image pixels), so that
        // a script can tell a miss with no detection from a wrong class or a
        // detection elsewhere in the frame.
        for (const Detection& d : result.detections) {
          std::printf("  %s %.3f %.1f %.1f %.1f %.1f\n",
                      d.barcode_type == Detection::TWO_D ? "2d" : "1d", d.raw_score,
                      d.bounding_box.xmin, d.bounding_box.ymin, d.bounding_box.xmax,
                      d.bounding_box.ymax);
        }
      }
    }
    std::printf("%-22s %3d / %3d\n", category.c_str(), tally.hits, tally.images);
    Tally& total = negative ? negatives : barcodes;
    total.images += tally.images;
    total.hits += tally.hits;
  }
  std::printf("barcode images with a detection of the right class: %d / %d (%.1f %%)\n",
              barcodes.hits, barcodes.images,
              barcodes.images > 0 ? 100.0 * barcodes.hits / barcodes.images : 0.0);
  std::printf("barcode-free images with any detection: %d / %d (%.1f %%)\n", negatives.hits,
              negatives.images,
              negatives.images > 0 ? 100.0 * negatives.hits / negatives.images : 0.0);
  return 0;
}
