// The scan tool's output (see cli/scan.cc) from an engine whose neural 1-D
// decoder can be made to decline every strip, so that the corpus scorer can
// measure what the decoder adds to the engine: run it once as is and once
// with --decline-oned, in the same run of the scorer. --models=DIR reads the
// decoder's two models from DIR (as tools/train/oned_export.py writes them)
// instead of the embedded ones, so a candidate can be weighed against both.
// --dump-strips=DIR writes every strip the decoder is given as DIR/N.pgm and
// a line "N accepted format text" to DIR/strips.txt, to see on real images
// what the decoder is asked and what it answers.
//
//   oned_engine_scan [--decline-oned | --models=DIR] [--dump-strips=DIR] [--json] IMAGE...
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/recognition_engine.h"
#include "cli/scan_files.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_models.h"
#include "pelindor/deep_learning/mobile/engine_clients.h"
#include "pelindor/deep_learning/mobile/pelindor_v3.h"

namespace {

using pelindor::deep_learning::EngineOnedDecoder;
using pelindor::deep_learning::OnedDecoderResult;
using pelindor::deep_learning::PelindorV3;

// Takes every strip and reads nothing from it, as a decoder that is never
// sure enough would; the engine goes on to the classical readers.
class DecliningOnedDecoder : public EngineOnedDecoder {
 public:
  DecliningOnedDecoder(int width, int height) : width_(width), height_(height) {}
  absl::Status Decode(const uint8_t*, const pelindor::RecognitionOptions&,
                      OnedDecoderResult* result) override {
    *result = OnedDecoderResult();
    return absl::OkStatus();
  }
  int input_width() const override { return width_; }
  int input_height() const override { return height_; }

 private:
  int width_;
  int height_;
};

// Passes every strip to `decoder` and writes the strip and the answer into
// `dir`.
class DumpingOnedDecoder : public EngineOnedDecoder {
 public:
  DumpingOnedDecoder(std::unique_ptr<EngineOnedDecoder> decoder, std::string dir)
      : decoder_(std::move(decoder)), dir_(std::move(dir)), log_(dir_ + "/strips.txt") {}
  absl::Status Decode(const uint8_t* pixels, const pelindor::RecognitionOptions& options,
                      OnedDecoderResult* result) override {
    absl::Status status = decoder_->Decode(pixels, options, result);
    const int n = count_++;
    std::ofstream strip(dir_ + "/" + std::to_string(n) + ".pgm", std::ios::binary);
    strip << "P5\n" << input_width() << " " << input_height() << "\n255\n";
    strip.write(reinterpret_cast<const char*>(pixels),
                static_cast<std::streamsize>(input_width()) * input_height());
    const bool accepted = result->format != 0 && result->confidence > 0;
    log_ << n << " " << accepted << " " << result->format << " " << result->text << "\n";
    log_.flush();
    return status;
  }
  int input_width() const override { return decoder_->input_width(); }
  int input_height() const override { return decoder_->input_height(); }

 private:
  std::unique_ptr<EngineOnedDecoder> decoder_;
  std::string dir_;
  std::ofstream log_;
  int count_ = 0;
};

// The engine with the embedded or given models, built the same way in every
// arm.
class Engine : public VRQRecognitionEngine {
 public:
  Engine(bool decline_oned, const std::string& models, const std::string& dump) {
    namespace dl = pelindor::deep_learning;
    dl::BarcodeDetectorClientOptions detector_options;
    dl::LoadEngineDetectorModel(&detector_options);
    absl::StatusOr<std::unique_ptr<dl::EngineDetector>> detector =
        dl::CreateEngineDetector(std::move(detector_options));
    dl::OnedDecoderClientOptions decoder_options;
    if (models.empty()) {
      dl::LoadOnedDecoderModel(&decoder_options);
    } else {
      decoder_options.set_feature_extractor_model_file(models +
                                                       "/oned_feature_extractor_mobile.tflite");
      decoder_options.set_auto_regressor_model_file(models + "/oned_auto_regressor_mobile.tflite");
    }
    absl::StatusOr<std::unique_ptr<EngineOnedDecoder>> decoder =
        dl::CreateEngineOnedDecoder(decoder_options);
    if (!detector.ok() || !decoder.ok()) {
      std::fprintf(stderr, "oned_engine_scan: %s %s\n", detector.status().ToString().c_str(),
                   decoder.status().ToString().c_str());
      return;
    }
    if (decline_oned) {
      *decoder = std::make_unique<DecliningOnedDecoder>((*decoder)->input_width(),
                                                        (*decoder)->input_height());
    }
    if (!dump.empty()) {
      *decoder = std::make_unique<DumpingOnedDecoder>(*std::move(decoder), dump);
    }
    engine_ = std::make_unique<PelindorV3>(*std::move(detector), *std::move(decoder));
  }
  void Recognize(const pelindor::Context& context, int width, int height,
                 const uint8_t* luminance, const pelindor::RecognitionOptions& options,
                 lumora_vision_pelindor::PelindorResponse* response) override {
    if (engine_ == nullptr) {
      response->set_status(lumora_vision_pelindor::ENGINE_ERROR);
      return;
    }
    engine_->Recognize(context, width, height, luminance, options, response);
  }

 private:
  std::unique_ptr<PelindorV3> engine_;
};

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool decline_oned = false;
  std::string models;
  std::string dump;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--decline-oned") {
      decline_oned = true;
    } else if (arg.starts_with("--models=")) {
      models = arg.substr(9);
    } else if (arg.starts_with("--dump-strips=")) {
      dump = arg.substr(14);
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr,
                   "usage: oned_engine_scan [--decline-oned | --models=DIR] [--dump-strips=DIR] "
                   "[--json] IMAGE...\n");
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  VRQSetRecognitionEngineFactory(
      [decline_oned, models, dump] {
        return std::make_unique<Engine>(decline_oned, models, dump);
      });
  bool all_ok = false;
  std::thread worker([&] { all_ok = scan_tool::ScanFiles(files, 0, json); });
  worker.join();
  return all_ok ? 0 : 1;
}
