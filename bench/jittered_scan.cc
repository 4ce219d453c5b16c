// Scans images with every detection box moved a little, to find the reads
// that hang on where the detector put a box: a camera frame a pixel further
// on moves every box by about as much. The engine runs unchanged; only the
// detector it is given is wrapped, so that each of its detections (the
// faint ones too) is shifted by up to --shift pixels along each axis and
// scaled about its centre by up to --scale (a fraction), drawn per image and
// seed. Seed 0 leaves the boxes as they are.
//
//   jittered_scan [--seeds 0,1,2,3] [--shift 2] [--scale 0.03] [--events 1] IMAGE...
//
// One line per image and seed: path, seed, then each decoded text as
// format:hex, tab-separated (tools/bench/box_jitter.py compares them);
// with --events 1 the engine's events of each scan follow it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_models.h"
#include "pelindor/deep_learning/mobile/engine_clients.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/real_tracer.h"
#include "platform/image_file.h"

namespace {

using pelindor::deep_learning::Detection;
using pelindor::deep_learning::DetectorResult;
using pelindor::deep_learning::EngineDetector;
using pelindor::deep_learning::Point;

struct Jitter {
  float shift = 2;
  float scale = 0.03f;
};

// The real detector, its every detection moved by a draw of `random`.
class JitteredDetector : public EngineDetector {
 public:
  JitteredDetector(std::unique_ptr<EngineDetector> detector, Jitter jitter)
      : detector_(std::move(detector)), jitter_(jitter) {}

  // The draws of the next image; seed 0 moves nothing.
  void Reseed(uint32_t seed, const std::string& image) {
    seed_ = seed;
    random_.seed(seed * 2654435761u ^ static_cast<uint32_t>(std::hash<std::string>{}(image)));
  }

  absl::Status Detect(const uint8_t* data, int width, int height, int row_stride,
                      const pelindor::RecognitionOptions& options,
                      DetectorResult* result) override {
    return Moved(detector_->Detect(data, width, height, row_stride, options, result), result);
  }
  absl::Status DetectFurther(const uint8_t* data, int width, int height, int row_stride,
                             float multiple, const pelindor::RecognitionOptions& options,
                             DetectorResult* result) override {
    return Moved(
        detector_->DetectFurther(data, width, height, row_stride, multiple, options, result),
        result);
  }
  absl::Status DetectAtOwnSize(const uint8_t* data, int width, int height, int row_stride,
                               const pelindor::RecognitionOptions& options,
                               DetectorResult* result) override {
    return Moved(detector_->DetectAtOwnSize(data, width, height, row_stride, options, result),
                 result);
  }
  absl::Status DetectAround(const uint8_t* data, int width, int height, int row_stride,
                            float multiple, absl::Span<const Point> centres, size_t max_tiles,
                            const pelindor::RecognitionOptions& options,
                            DetectorResult* result) override {
    return Moved(detector_->DetectAround(data, width, height, row_stride, multiple, centres,
                                         max_tiles, options, result),
                 result);
  }
  int num_keypoints() const override { return detector_->num_keypoints(); }

 private:
  absl::Status Moved(absl::Status status, DetectorResult* result) {
    if (!status.ok() || seed_ == 0) return status;
    for (std::vector<Detection>* list : {&result->detections, &result->faint}) {
      for (Detection& detection : *list) Move(detection);
    }
    return status;
  }

  void Move(Detection& detection) {
    std::uniform_real_distribution<float> shift(-jitter_.shift, jitter_.shift);
    std::uniform_real_distribution<float> scale(1 - jitter_.scale, 1 + jitter_.scale);
    const float dx = shift(random_);
    const float dy = shift(random_);
    const float factor = scale(random_);
    Point centre;
    for (const Point& p : detection.keypoints) {
      centre.x += p.x / 4;
      centre.y += p.y / 4;
    }
    for (Point& p : detection.keypoints) {
      p.x = centre.x + (p.x - centre.x) * factor + dx;
      p.y = centre.y + (p.y - centre.y) * factor + dy;
    }
    detection.UpdateBoundingBox();
  }

  std::unique_ptr<EngineDetector> detector_;
  Jitter jitter_;
  uint32_t seed_ = 0;
  std::mt19937 random_;
};

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

int Usage() {
  std::fprintf(stderr,
               "usage: jittered_scan [--seeds 0,1,2,3] [--shift PIXELS] [--scale FRACTION] "
               "[--events 1] IMAGE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> seeds = {0, 1, 2, 3};
  Jitter jitter;
  bool events = false;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    const std::string_view option = argv[first];
    const char* value = argv[first + 1];
    if (option == "--seeds") {
      seeds.clear();
      for (absl::string_view part : absl::StrSplit(value, ',')) {
        uint32_t seed = 0;
        if (!absl::SimpleAtoi(part, &seed)) return Usage();
        seeds.push_back(seed);
      }
    } else if (option == "--shift") {
      if (!absl::SimpleAtof(value, &jitter.shift)) return Usage();
    } else if (option == "--scale") {
      if (!absl::SimpleAtof(value, &jitter.scale)) return Usage();
    } else if (option == "--events") {
      events = std::string_view(value) == "1";
    } else {
      break;
    }
  }
  if (first >= argc || seeds.empty()) return Usage();

  pelindor::deep_learning::BarcodeDetectorClientOptions detector_options;
  pelindor::deep_learning::LoadEngineDetectorModel(&detector_options);
  auto detector = pelindor::deep_learning::CreateEngineDetector(std::move(detector_options));
  pelindor::deep_learning::OnedDecoderClientOptions decoder_options;
  pelindor::deep_learning::LoadOnedDecoderModel(&decoder_options);
  auto decoder = pelindor::deep_learning::CreateEngineOnedDecoder(decoder_options);
  if (!detector.ok() || !decoder.ok()) {
    std::fprintf(stderr, "jittered_scan: cannot create the models\n");
    return 1;
  }
  auto jittered = std::make_unique<JitteredDetector>(*std::move(detector), jitter);
  JitteredDetector* moves = jittered.get();
  pelindor::deep_learning::PelindorV3 engine(std::move(jittered), *std::move(decoder));

  const pelindor::RecognitionOptions options;
  for (int i = first; i < argc; ++i) {
    absl::StatusOr<platform::GrayImage> image = platform::ReadGrayImage(argv[i]);
    if (!image.ok()) {
      std::fprintf(stderr, "jittered_scan: cannot read %s\n", argv[i]);
      continue;
    }
    const pelindor::Luminance luminance(image->pixels.data(), image->width, image->height);
    for (uint32_t seed : seeds) {
      moves->Reseed(seed, argv[i]);
      pelindor::Context context = events
                                      ? pelindor::Context(std::make_unique<pelindor::RealTracer>())
                                      : pelindor::Context();
      std::vector<pelindor::Barcode> barcodes;
      const bool ok = engine.Recognize(context, luminance, options, &barcodes).ok();
      std::printf("%s\t%u", argv[i], seed);
      if (!ok) std::printf("\tfailed");
      for (const pelindor::Barcode& barcode : barcodes) {
        if (barcode.decoded) std::printf("\t%d:%s", barcode.format, Hex(barcode.raw_value).c_str());
      }
      std::printf("\n");
      if (!events) continue;
      for (const std::string& event : context.tracer->GetEvents()) {
        std::printf("  %s\n", event.c_str());
      }
    }
    std::fflush(stdout);
  }
  return 0;
}
