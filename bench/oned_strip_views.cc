// What the neural 1-D decoder makes of the strips the engine gave it (the
// N.pgm files of oned_engine_scan --dump-strips), to say why a strip is not
// read:
//   --steps   the token loop followed to its end whatever the thresholds,
//             from each end of the strip: each step's arg-max token and its
//             probability, and whether every step passes the client's
//             thresholds;
//   --views   the client's Decode (its thresholds and its confirmation from
//             the other end) on views of each strip the engine could cut
//             instead: the strip zoomed about its middle (a box longer or
//             shorter at both ends), moved along itself (one end cut, the
//             other widened) and sharpened along its rows, as the classical
//             readers' further attempts cut their crops; every view that
//             gives a text is printed.
// --models=DIR reads the two models from DIR (as oned_export.py writes them).
//
//   oned_strip_views --models=DIR (--steps | --views) STRIP.pgm...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"
#include "pelindor/deep_learning/mobile/decoder/oned_token_assembly.h"
#include "pelindor/deep_learning/mobile/row_sharpening.h"
#include "tflite/interpreter_builder.h"
#include "tflite/kernels/register.h"
#include "tflite/model_builder.h"

namespace pelindor::deep_learning {
namespace {

constexpr int kMaxSteps = 40;

struct Strip {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

bool ReadPgm(const std::string& path, Strip* strip) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max_value = 0;
  in >> magic >> strip->width >> strip->height >> max_value;
  in.get();
  if (magic != "P5" || strip->width <= 0 || strip->height <= 0 || max_value != 255) return false;
  strip->pixels.resize(static_cast<size_t>(strip->width) * strip->height);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(strip->pixels.data()), strip->pixels.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each row read from its other end.
std::vector<uint8_t> Reversed(const Strip& strip) {
  std::vector<uint8_t> out = strip.pixels;
  for (int y = 0; y < strip.height; ++y) {
    std::reverse(out.begin() + static_cast<ptrdiff_t>(y) * strip.width,
                 out.begin() + static_cast<ptrdiff_t>(y + 1) * strip.width);
  }
  return out;
}

// The strip zoomed by `zoom` about its middle and moved by `shift` of its
// width (positive: the view starts further along), the end pixels repeated
// beyond it as the engine's warp repeats the image's.
std::vector<uint8_t> View(const std::vector<uint8_t>& pixels, int width, int height, float zoom,
                          float shift) {
  std::vector<uint8_t> out(pixels.size());
  const float middle = width / 2.0f;
  for (int x = 0; x < width; ++x) {
    const float from = std::clamp((x - middle) / zoom + middle + shift * width, 0.0f,
                                  static_cast<float>(width - 1));
    const int left = std::min(static_cast<int>(from), width - 2);
    const float t = from - left;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = pixels.data() + static_cast<size_t>(y) * width;
      out[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(std::lround(row[left] * (1 - t) + row[left + 1] * t));
    }
  }
  return out;
}

class TokenSteps {
 public:
  bool Build(const std::string& models) {
    extractor_bytes_ = ReadFile(models + "/oned_feature_extractor_mobile.tflite");
    token_bytes_ = ReadFile(models + "/oned_auto_regressor_mobile.tflite");
    extractor_model_ =
        tflite::FlatBufferModel::BuildFromBuffer(extractor_bytes_.data(), extractor_bytes_.size());
    token_model_ =
        tflite::FlatBufferModel::BuildFromBuffer(token_bytes_.data(), token_bytes_.size());
    if (extractor_model_ == nullptr || token_model_ == nullptr) return false;
    tflite::ops::builtin::BuiltinOpResolver resolver;
    return tflite::InterpreterBuilder(*extractor_model_, resolver)(&extractor_) == kTfLiteOk &&
           tflite::InterpreterBuilder(*token_model_, resolver)(&tokens_) == kTfLiteOk &&
           extractor_->AllocateTensors() == kTfLiteOk && tokens_->AllocateTensors() == kTfLiteOk;
  }

  // Prints the loop's steps over `pixels`; the thresholds are the client's
  // defaults.
  void Print(const std::vector<uint8_t>& pixels, const OnedDecoderClientOptions& thresholds) {
    std::copy(pixels.begin(), pixels.end(), extractor_->typed_input_tensor<uint8_t>(0));
    if (extractor_->Invoke() != kTfLiteOk) return;
    const TfLiteTensor* rows = extractor_->output_tensor(0);
    std::copy(rows->data.uint8, rows->data.uint8 + rows->bytes,
              tokens_->typed_input_tensor<uint8_t>(0));
    const int window = tokens_->input_tensor(1)->dims->data[1];
    std::vector<int32_t> fifo(window - 1, kPadToken);
    fifo.push_back(kStartToken);
    const TfLiteTensor* logits = tokens_->output_tensor(0);
    const int vocabulary = logits->dims->data[2];
    bool passes = true;
    for (int step = 0; step < kMaxSteps; ++step) {
      std::copy(fifo.begin(), fifo.end(), tokens_->typed_input_tensor<int32_t>(1));
      if (tokens_->Invoke() != kTfLiteOk) return;
      const uint8_t* out = logits->data.uint8;
      const int best = static_cast<int>(std::max_element(out, out + vocabulary) - out);
      double sum = 0;
      for (int i = 0; i < vocabulary; ++i) {
        sum += std::exp((static_cast<double>(out[i]) - out[best]) * logits->params.scale);
      }
      const double probability = 1 / sum;
      std::printf(" %d(%.2f)", best, probability);
      if (best == kPadToken) passes = false;
      if (best == kStopToken) {
        passes = passes && probability >= thresholds.stop_token_threshold();
        break;
      }
      const float threshold =
          best >= kEanCodesStart && best <= kEanCodesEnd ? thresholds.ean_token_threshold()
          : best >= kCode128Start && best <= kCode128End ? thresholds.code128_token_threshold()
                                                         : thresholds.other_token_threshold();
      passes = passes && probability >= threshold;
      if (best == kPadToken) break;
      fifo.push_back(best);
      fifo.erase(fifo.begin());
    }
    std::printf("%s\n", passes ? "  passes" : "");
  }

 private:
  std::string extractor_bytes_, token_bytes_;
  std::unique_ptr<tflite::FlatBufferModel> extractor_model_, token_model_;
  std::unique_ptr<tflite::Interpreter> extractor_, tokens_;
};

int Main(int argc, char** argv) {
  std::string models;
  bool steps = false;
  bool views = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, 9) == "--models=") {
      models = std::string(arg.substr(9));
    } else if (arg == "--steps") {
      steps = true;
    } else if (arg == "--views") {
      views = true;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (models.empty() || steps == views || paths.empty()) {
    std::fprintf(stderr, "usage: oned_strip_views --models=DIR (--steps | --views) STRIP.pgm...\n");
    return 2;
  }
  OnedDecoderClientOptions options;
  options.set_feature_extractor_model_file(models + "/oned_feature_extractor_mobile.tflite");
  options.set_auto_regressor_model_file(models + "/oned_auto_regressor_mobile.tflite");
  auto client = OnedDecoderClient::CreateFromOptions(options);
  TokenSteps token_steps;
  if (!client.ok() || !token_steps.Build(models)) {
    std::fprintf(stderr, "the models in %s do not build\n", models.c_str());
    return 1;
  }
  const RecognitionOptions recognition;
  for (const std::string& path : paths) {
    Strip strip;
    if (!ReadPgm(path, &strip) || strip.width != (*client)->input_width() ||
        strip.height != (*client)->input_height()) {
      std::fprintf(stderr, "%s: not a strip of the decoder's size\n", path.c_str());
      continue;
    }
    if (steps) {
      std::printf("%s from the left: ", path.c_str());
      token_steps.Print(strip.pixels, options);
      std::printf("%s from the right:", path.c_str());
      token_steps.Print(Reversed(strip), options);
      continue;
    }
    int count = 0;
    for (const float sigma : {0.0f, 1.0f, 2.0f, 3.0f}) {
      const std::vector<uint8_t> sharpened =
          sigma > 0 ? SharpenedAlongRows(Luminance(strip.pixels.data(), strip.width, strip.height),
                                         sigma, std::min(sigma, 2.0f))
                    : strip.pixels;
      for (const float zoom : {0.9f, 1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 1.25f, 1.3f}) {
        for (int moved = -6; moved <= 6; ++moved) {
          const float shift = 0.02f * moved;
          const std::vector<uint8_t> view =
              View(sharpened, strip.width, strip.height, zoom, shift);
          OnedDecoderResult result;
          if (!(*client)->Decode(view.data(), recognition, &result).ok()) return 1;
          ++count;
          if (result.confidence > 0) {
            std::printf("%s sharpened %.0f zoom %.2f moved %+.2f: format %d text %s\n",
                        path.c_str(), sigma, zoom, shift, result.format, result.text.c_str());
          }
        }
      }
    }
    std::printf("%s: %d views\n", path.c_str(), count);
  }
  return 0;
}

}  // namespace
}  // namespace pelindor::deep_learning

int main(int argc, char** argv) { return pelindor::deep_learning::Main(argc, argv); }
