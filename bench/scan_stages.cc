// Where the time of a scan goes, stage by stage, from the engine's own
// latency scopes: every image of a corpus directory is scanned `--rounds`
// times (the fastest round counts), and the scopes are summed over the
// images whose whole scan lies between the 25th and 75th percentile, the
// typical small images that set the median.
//
//   scan_stages /work/shared/corpus/dev [--rounds N] [--per-image]
//
// With --per-image, each image's own scopes and events come first (its
// fastest round), fastest image first, the typical ones marked.
//
// Scopes nest (a crop's readers run inside its "RecognizeInternal_*"
// scope, the binarizers' passes inside "BarcodeRecognizer_Recognize"), so
// the shares add up per level, not over the whole table. Pin the run to one
// core with taskset.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/time/time.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/real_tracer.h"
#include "platform/image_file.h"

namespace {

constexpr char kScanScope[] = "PelindorV3::Recognize";

bool IsImage(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

// Milliseconds and calls per scope name of one scan.
struct Stage {
  double ms = 0;
  int calls = 0;
};
using Stages = std::map<std::string, Stage>;

struct Scanned {
  std::string path;
  Stages stages;
  std::vector<std::string> events;
};

Scanned Scan(pelindor::deep_learning::PelindorV3& engine, const platform::GrayImage& image) {
  pelindor::Context context(std::make_unique<pelindor::RealTracer>());
  std::vector<pelindor::Barcode> barcodes;
  const pelindor::Luminance luminance(image.pixels.data(), image.width, image.height);
  Scanned scanned;
  if (!engine.Recognize(context, luminance, pelindor::RecognitionOptions(), &barcodes).ok()) {
    return scanned;
  }
  for (const pelindor::LatencyEntry& entry : context.tracer->GetLatencyLogs()) {
    Stage& stage = scanned.stages[entry.name];
    stage.ms += absl::ToDoubleMilliseconds(entry.duration);
    ++stage.calls;
  }
  const absl::Span<const std::string> events = context.tracer->GetEvents();
  scanned.events.assign(events.begin(), events.end());
  return scanned;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_stages CORPUS_DIR [--rounds N] [--per-image]\n");
    return 2;
  }
  int rounds = 3;
  bool per_image = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc &&
        absl::SimpleAtoi(argv[i + 1], &rounds) && rounds >= 1) {
      ++i;
    } else if (std::string(argv[i]) == "--per-image") {
      per_image = true;
    } else {
      std::fprintf(stderr, "scan_stages: bad argument %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (entry.is_regular_file() && IsImage(entry.path())) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());

  pelindor::deep_learning::PelindorV3 engine;
  std::vector<Scanned> fastest;
  for (const std::filesystem::path& path : paths) {
    absl::StatusOr<platform::GrayImage> image = platform::ReadGrayImage(path.string());
    if (!image.ok()) continue;
    Scanned best;
    for (int round = 0; round < rounds; ++round) {
      Scanned scanned = Scan(engine, *image);
      if (best.stages.empty() ||
          scanned.stages[kScanScope].ms < best.stages[kScanScope].ms) {
        best = std::move(scanned);
      }
    }
    best.path = path.string();
    fastest.push_back(std::move(best));
  }
  if (fastest.empty()) {
    std::fprintf(stderr, "scan_stages: no images in %s\n", argv[1]);
    return 1;
  }
  std::sort(fastest.begin(), fastest.end(), [](Scanned& a, Scanned& b) {
    return a.stages[kScanScope].ms < b.stages[kScanScope].ms;
  });
  const size_t begin = fastest.size() / 4;
  const size_t end = std::max(begin + 1, fastest.size() * 3 / 4);
  if (per_image) {
    for (size_t i = 0; i < fastest.size(); ++i) {
      const Scanned& scanned = fastest[i];
      std::printf("%s%s\n", scanned.path.c_str(), i >= begin && i < end ? " (typical)" : "");
      for (const auto& [name, stage] : scanned.stages) {
        std::printf("  %-44s %9.3f ms %4d\n", name.c_str(), stage.ms, stage.calls);
      }
      for (const std::string& event : scanned.events) std::printf("  event %s\n", event.c_str());
    }
    std::printf("\n");
  }
  Stages sum;
  for (size_t i = begin; i < end; ++i) {
    for (const auto& [name, stage] : fastest[i].stages) {
      sum[name].ms += stage.ms;
      sum[name].calls += stage.calls;
    }
  }
  const double images = static_cast<double>(end - begin);
  const double scan = sum[kScanScope].ms / images;
  std::printf("%zu images; the %zu between the 25th and 75th percentile of the scan time:\n",
              fastest.size(), end - begin);
  std::printf("median scan %.3f ms\n\n", fastest[fastest.size() / 2].stages[kScanScope].ms);
  std::printf("%-44s %12s %8s %14s\n", "scope", "ms / image", "share", "calls / image");
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [name, stage] : sum) rows.emplace_back(stage.ms / images, name);
  std::sort(rows.rbegin(), rows.rend());
  for (const auto& [ms, name] : rows) {
    std::printf("%-44s %12.3f %7.1f%% %14.1f\n", name.c_str(), ms, 100 * ms / scan,
                sum[name].calls / images);
  }
  return 0;
}
