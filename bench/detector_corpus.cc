// Detector quality on a corpus directory laid out as <category>/<image>:
// the share of barcode images with at least one detection of the category's
// class (two-dimensional for QR Code, Data Matrix and Aztec, one-dimensional
// for the linear formats and PDF417), and the share of images in
// categories whose name holds "falsepositives" with any detection.
//
//   detector_corpus /work/shared/corpus/dev [--verbose] [--input-size N]
//       [--extra-scales S1,S2,...] [--model FILE.tflite] [--engine-passes]
//       [--placements FILE] [--faint]
//
// --input-size sets the client's input side (default 320) and --extra-scales
// the detection scales beyond the base one, as multiples of it. --model runs
// another detector file (same anchors) in place of the embedded one, so that
// a training candidate is measured before it is embedded. --verbose lists
// every image and, under it, each detection's class, logit and box.
//
// --engine-passes also runs the passes the engine adds on an image it read
// nothing from (the whole image at the further scale, then tiles around the
// base pass's detections and faint spots, keeping what lies on a spot or
// on a detection of the further pass) and
// reports the shares after the base pass, after the further pass and after
// all of them: what the detector offers the readers at most. --placements
// takes the placements.tsv that tools/bench/camera_frames.py writes: a
// barcode image then counts only with a right-class detection on the pasted
// image (most of its box inside), not anywhere in the frame. --faint (with
// --verbose) also lists the base pass's faint detections, the ones under the
// threshold that the engine reads beside what it read, as the client keeps
// them after suppressing them among themselves; their lines end with "faint".
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/deep_learning/mobile/detector/detector_model.h"
#include "pelindor/deep_learning/mobile/further_detection.h"
#include "platform/image_file.h"

namespace {

using pelindor::deep_learning::Detection;
using pelindor::deep_learning::kFurtherDetectionScale;
using pelindor::deep_learning::kMaxDetectionTiles;
using pelindor::deep_learning::kTilesDetectionScale;
using pelindor::deep_learning::OnSpot;
using pelindor::deep_learning::TileCentres;
using pelindor::deep_learning::TileSpots;
using pelindor::deep_learning::TileTargets;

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

// The engine's passes in the order it runs them; each tally counts an
// image once any pass up to it has a hit.
enum PassLevel { kBase, kFurther, kAllPasses, kPassLevels };
const char* const kPassNames[kPassLevels] = {"base", "further", "tiles"};

struct Tally {
  int images = 0;
  int hits[kPassLevels] = {};
};

// Where camera_frames.py pasted each image: "category/name" to x, y, width,
// height in frame pixels.
struct Placement {
  float x = 0, y = 0, width = 0, height = 0;
};

bool ReadPlacements(const std::string& path, std::map<std::string, Placement>* placements) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string key;
    Placement place;
    if (!(fields >> key >> place.x >> place.y >> place.width >> place.height)) return false;
    (*placements)[key] = place;
  }
  return !placements->empty();
}

// Most of the detection's box inside the pasted image.
bool LiesOn(const Detection& d, const Placement& place) {
  const auto& box = d.bounding_box;
  const float ix = std::max(0.0f, std::min(box.xmax, place.x + place.width) -
                                      std::max(box.xmin, place.x));
  const float iy = std::max(0.0f, std::min(box.ymax, place.y + place.height) -
                                      std::max(box.ymin, place.y));
  const float area = (box.xmax - box.xmin) * (box.ymax - box.ymin);
  return ix * iy > 0.3f * std::max(1e-6f, area);
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: %s CORPUS_DIR [--verbose] [--input-size N] [--extra-scales S1,S2,...] "
      "[--model FILE.tflite] [--engine-passes] [--placements FILE] [--faint]\n";
  if (argc < 2) {
    std::fprintf(stderr, usage, argv[0]);
    return 2;
  }
  bool verbose = false;
  bool engine_passes = false;
  bool list_faint = false;
  int input_size = 320;
  std::string model_path;
  std::map<std::string, Placement> placements;
  pelindor::RecognitionOptions recognition;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--faint") {
      list_faint = true;
    } else if (arg == "--engine-passes") {
      engine_passes = true;
    } else if (arg == "--placements" && has_value) {
      if (!ReadPlacements(argv[++i], &placements)) {
        std::fprintf(stderr, "cannot read placements from %s\n", argv[i]);
        return 1;
      }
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
    const bool negative = absl::StrContains(category, "falsepositives");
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
      const uint8_t* pixels = image->pixels.data();
      pelindor::deep_learning::DetectorResult passes[kPassLevels];
      absl::Status status = (*client)->Detect(pixels, image->width, image->height, recognition,
                                               &passes[kBase]);
      if (status.ok() && engine_passes) {
        status = (*client)->DetectFurther(pixels, image->width, image->height, image->width,
                                          kFurtherDetectionScale, recognition,
                                          &passes[kFurther]);
        const std::vector<const Detection*> spots = TileSpots(passes[kBase]);
        if (status.ok()) {
          status = (*client)->DetectAround(pixels, image->width, image->height, image->width,
                                           kTilesDetectionScale, TileCentres(spots),
                                           kMaxDetectionTiles, recognition,
                                           &passes[kAllPasses]);
        }
        const std::vector<const Detection*> targets = TileTargets(spots, passes[kFurther]);
        std::vector<Detection>& found = passes[kAllPasses].detections;
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&](const Detection& d) { return !OnSpot(d, targets); }),
                    found.end());
      }
      if (!status.ok()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), status.ToString().c_str());
        continue;
      }
      const std::string key = category + "/" + path.filename().string();
      const auto place = placements.find(key);
      if (!negative && !placements.empty() && place == placements.end()) {
        std::fprintf(stderr, "%s: no placement\n", key.c_str());
      }
      const auto counts = [&](const Detection& d) {
        if (negative) return true;
        if (d.barcode_type != ClassOf(category)) return false;
        return place == placements.end() || LiesOn(d, place->second);
      };
      ++tally.images;
      bool hit = false;
      for (int level = kBase; level < kPassLevels; ++level) {
        const std::vector<Detection>& found = passes[level].detections;
        hit = hit || std::any_of(found.begin(), found.end(), counts);
        tally.hits[level] += hit ? 1 : 0;
      }
      if (verbose) {
        const std::vector<Detection>& base = passes[kBase].detections;
        const bool base_hit = std::any_of(base.begin(), base.end(), counts);
        std::printf("%s %s %zu detections%s\n", category.c_str(), path.filename().c_str(),
                    base.size(), base_hit ? " *" : "");
        // One line per detection (class, logit, box in image pixels), so that
        // a script can tell a miss with no detection from a wrong class or a
        // detection elsewhere in the frame; the engine's further passes' lines
        // end with the pass's name.
        for (int level = kBase; level < kPassLevels; ++level) {
          for (const Detection& d : passes[level].detections) {
            std::printf("  %s %.3f %.1f %.1f %.1f %.1f%s%s\n",
                        d.barcode_type == Detection::TWO_D ? "2d" : "1d", d.raw_score,
                        d.bounding_box.xmin, d.bounding_box.ymin, d.bounding_box.xmax,
                        d.bounding_box.ymax, level == kBase ? "" : " ",
                        level == kBase ? "" : kPassNames[level]);
          }
        }
        if (list_faint) {
          for (const Detection& d : passes[kBase].faint) {
            std::printf("  %s %.3f %.1f %.1f %.1f %.1f faint\n",
                        d.barcode_type == Detection::TWO_D ? "2d" : "1d", d.raw_score,
                        d.bounding_box.xmin, d.bounding_box.ymin, d.bounding_box.xmax,
                        d.bounding_box.ymax);
          }
        }
      }
    }
    std::printf("%-22s %3d / %3d", category.c_str(), tally.hits[kBase], tally.images);
    if (engine_passes) {
      std::printf("   further %3d, tiles %3d", tally.hits[kFurther], tally.hits[kAllPasses]);
    }
    std::printf("\n");
    Tally& total = negative ? negatives : barcodes;
    total.images += tally.images;
    for (int level = kBase; level < kPassLevels; ++level) total.hits[level] += tally.hits[level];
  }
  const auto share = [](const Tally& tally, int level) {
    return tally.images > 0 ? 100.0 * tally.hits[level] / tally.images : 0.0;
  };
  std::printf("barcode images with a detection of the right class: %d / %d (%.1f %%)\n",
              barcodes.hits[kBase], barcodes.images, share(barcodes, kBase));
  std::printf("barcode-free images with any detection: %d / %d (%.1f %%)\n",
              negatives.hits[kBase], negatives.images, share(negatives, kBase));
  if (engine_passes) {
    for (int level : {kFurther, kAllPasses}) {
      const char* passes = level == kFurther ? "base and further passes" : "every engine pass";
      std::printf("%s: barcode images with a detection of the right class: %d / %d (%.1f %%)\n",
                  passes, barcodes.hits[level], barcodes.images, share(barcodes, level));
      std::printf("%s: barcode-free images with any detection: %d / %d (%.1f %%)\n", passes,
                  negatives.hits[level], negatives.images, share(negatives, level));
    }
  }
  return 0;
}
