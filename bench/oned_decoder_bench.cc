// The neural 1-D decoder with its embedded models on held-out synthetic
// strips (written by tools/train/oned_heldout_dump.py): full-sequence
// accuracy per symbology, the wrong-text rate and the time per strip, then
// the Google Benchmark timings of one Decode and of one step of the token
// model (BM_TokenModelStep/1 leaves out the work on the unchanged feature
// rows, /0 does it at every step). --models=DIR reads the two
// models from DIR (as tools/train/oned_export.py writes them) instead of the
// embedded ones, to weigh a candidate before it is embedded.
// --outputs=FILE writes every strip's result (format, confidence, add-on and
// direction flags, text) one a line, so that two builds whose results must
// not differ (a faster kernel) can be compared with cmp. --verdicts=FILE
// writes per strip whether its true tokens assemble into a text, whether the
// decoder returned one and whether that was the right one (three 0/1 flags),
// for tools/train/oned_loss_ladder.py.
// --no-confirmation keeps an EAN/UPC text without reading the strip from its
// other end; --no-thresholds sets the token loop's thresholds to zero, so the
// loop follows the arg-max to the stop token: together they show what the
// int8 models read before the client's safeguards decline anything.
//
//   oned_decoder_bench --heldout=DIR [--models=DIR] [--outputs=FILE] [--verdicts=FILE]
//       [--no-confirmation] [--no-thresholds] [benchmark flags]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_models.h"
#include "pelindor/deep_learning/mobile/decoder/oned_token_assembly.h"
#include "tflite/interpreter_builder.h"
#include "tflite/kernels/register.h"

namespace pelindor::deep_learning {
namespace {

constexpr size_t kStripBytes = 704 * 32;

struct Strip {
  std::string symbology;
  std::vector<int32_t> tokens;  // reading order
  std::vector<uint8_t> pixels;
};

std::vector<Strip> LoadHeldout(const std::string& dir) {
  std::vector<Strip> strips;
  std::ifstream labels(dir + "/labels.txt");
  std::ifstream pixels(dir + "/strips.bin", std::ios::binary);
  std::string line;
  while (std::getline(labels, line)) {
    std::istringstream in(line);
    Strip s;
    int reversed = 0;
    int n = 0;
    in >> s.symbology >> reversed >> n;
    s.tokens.resize(n);
    for (int& t : s.tokens) in >> t;
    s.pixels.resize(kStripBytes);
    if (!pixels.read(reinterpret_cast<char*>(s.pixels.data()), kStripBytes)) break;
    strips.push_back(std::move(s));
  }
  return strips;
}

std::string* g_models = nullptr;
std::string* g_outputs = nullptr;
std::string* g_verdicts = nullptr;
bool g_confirm = true;
bool g_thresholds = true;

std::unique_ptr<OnedDecoderClient> MakeClient() {
  OnedDecoderClientOptions options;
  if (g_models != nullptr) {
    options.set_feature_extractor_model_file(*g_models + "/oned_feature_extractor_mobile.tflite");
    options.set_auto_regressor_model_file(*g_models + "/oned_auto_regressor_mobile.tflite");
  } else {
    LoadOnedDecoderModel(&options);
  }
  if (!g_thresholds) {
    options.set_ean_token_threshold(0);
    options.set_code128_token_threshold(0);
    options.set_other_token_threshold(0);
    options.set_stop_token_threshold(0);
  }
  auto client = OnedDecoderClient::CreateFromOptions(options);
  if (!client.ok()) {
    std::cerr << client.status() << "\n";
    std::exit(1);
  }
  return std::move(*client);
}

// `result` starts empty: the token loop alone only fills it in.
absl::Status DecodeStrip(OnedDecoderClient& client, const uint8_t* pixels,
                         const RecognitionOptions& options, OnedDecoderResult* result) {
  if (g_confirm) return client.Decode(pixels, options, result);
  if (absl::Status status = client.ExtractImageFeatures(pixels); !status.ok()) return status;
  return client.AutoRegress(options, result);
}

struct Tally {
  int strips = 0;
  int readable = 0;  // the true tokens assemble into a text
  int correct = 0;
  int wrong = 0;  // a text returned that differs from the truth
  std::vector<double> ms;  // decode time of each strip
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

void Report(const std::vector<Strip>& strips) {
  auto client = MakeClient();
  const RecognitionOptions options;
  std::map<std::string, Tally> tallies;
  Tally all;
  double total_ms = 0;
  std::vector<double> times;
  std::ofstream outputs;
  if (g_outputs != nullptr) outputs.open(*g_outputs);
  std::ofstream verdicts;
  if (g_verdicts != nullptr) verdicts.open(*g_verdicts);
  for (const Strip& s : strips) {
    OnedDecoderResult truth;
    AssembleTokens(s.tokens, options, &truth);
    OnedDecoderResult got;
    const auto start = std::chrono::steady_clock::now();
    const absl::Status status = DecodeStrip(*client, s.pixels.data(), options, &got);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!status.ok()) {
      std::cerr << status << "\n";
      std::exit(1);
    }
    total_ms += ms;
    times.push_back(ms);
    if (outputs.is_open()) {
      outputs << got.format << ' ' << got.confidence << ' ' << got.is_supplement << ' '
              << got.reversed << ' ' << got.text << '\n';
    }
    const bool readable = truth.confidence > 0;
    const bool returned = got.confidence > 0 && got.format != 0;
    const bool right = readable && returned && got.text == truth.text && got.format == truth.format;
    if (verdicts.is_open()) verdicts << readable << ' ' << returned << ' ' << right << '\n';
    for (Tally* t : {&tallies[s.symbology], &all}) {
      ++t->strips;
      t->readable += readable;
      t->correct += right;
      t->wrong += returned && !right;
      t->ms.push_back(ms);
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%-8s %7s %8s %9s %9s %10s %10s\n", "format", "strips", "readable", "correct",
              "accuracy", "wrong_text", "median_ms");
  auto line = [](const std::string& name, const Tally& t) {
    std::printf("%-8s %7d %8d %9d %8.2f%% %9.3f%% %10.2f\n", name.c_str(), t.strips, t.readable,
                t.correct, t.readable ? 100.0 * t.correct / t.readable : 0.0,
                t.strips ? 100.0 * t.wrong / t.strips : 0.0, Median(t.ms));
  };
  for (const auto& [name, t] : tallies) line(name, t);
  line("all", all);
  Tally checked;
  for (const auto& [name, t] : tallies) {
    if (name == "itf" || name == "code39") continue;
    checked.strips += t.strips;
    checked.wrong += t.wrong;
  }
  std::printf("wrong-text rate with check characters: %.3f%% (ITF and Code 39 above)\n",
              checked.strips ? 100.0 * checked.wrong / checked.strips : 0.0);
  if (!times.empty()) {
    std::printf("decode time per strip: mean %.2f ms, median %.2f ms, p95 %.2f ms\n",
                total_ms / times.size(), times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 95 / 100)]);
  }
}

std::vector<Strip>* g_strips = nullptr;

void BM_OnedDecode(benchmark::State& state) {
  auto client = MakeClient();
  const RecognitionOptions options;
  std::vector<uint8_t> blank(kStripBytes, 200);
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& pixels =
        g_strips != nullptr && !g_strips->empty() ? (*g_strips)[i++ % g_strips->size()].pixels
                                                  : blank;
    OnedDecoderResult result;
    benchmark::DoNotOptimize(client->Decode(pixels.data(), options, &result));
  }
}
BENCHMARK(BM_OnedDecode)->Unit(benchmark::kMillisecond);

// One step of the token loop: the embedded token model over the feature
// rows of one strip with a new token window each time, with the nodes that
// depend on the rows alone left out (1) or run at every step (0).
void BM_TokenModelStep(benchmark::State& state) {
  OnedDecoderClientOptions options;
  LoadOnedDecoderModel(&options);
  tflite::ops::builtin::BuiltinOpResolver resolver;
  const std::string& extractor_bytes = options.feature_extractor_model_buffer();
  const std::string& token_bytes = options.auto_regressor_model_buffer();
  auto extractor_model =
      tflite::FlatBufferModel::BuildFromBuffer(extractor_bytes.data(), extractor_bytes.size());
  auto token_model = tflite::FlatBufferModel::BuildFromBuffer(token_bytes.data(), token_bytes.size());
  std::unique_ptr<tflite::Interpreter> extractor, tokens;
  if (tflite::InterpreterBuilder(*extractor_model, resolver)(&extractor) != kTfLiteOk ||
      tflite::InterpreterBuilder(*token_model, resolver)(&tokens) != kTfLiteOk ||
      extractor->AllocateTensors() != kTfLiteOk || tokens->AllocateTensors() != kTfLiteOk) {
    state.SkipWithError("the embedded models do not build");
    return;
  }
  tokens->SetSkipUnchangedNodes(state.range(0) != 0);
  const std::vector<uint8_t>& strip =
      g_strips != nullptr && !g_strips->empty() ? g_strips->front().pixels
                                                : std::vector<uint8_t>(kStripBytes, 200);
  std::copy(strip.begin(), strip.end(), extractor->typed_input_tensor<uint8_t>(0));
  if (extractor->Invoke() != kTfLiteOk) {
    state.SkipWithError("the extractor failed");
    return;
  }
  const TfLiteTensor* rows = extractor->output_tensor(0);
  std::copy(rows->data.uint8, rows->data.uint8 + rows->bytes, tokens->typed_input_tensor<uint8_t>(0));
  int32_t* window = tokens->typed_input_tensor<int32_t>(1);
  int step = 0;
  for (auto _ : state) {
    for (int k = 0; k < 9; ++k) window[k] = (step * 37 + k * 11) % 240;
    ++step;
    benchmark::DoNotOptimize(tokens->Invoke());
  }
}
BENCHMARK(BM_TokenModelStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelindor::deep_learning

int main(int argc, char** argv) {
  std::string heldout;
  std::string models;
  std::string outputs;
  std::string verdicts;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--heldout=", 10) == 0) {
      heldout = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--models=", 9) == 0) {
      models = argv[i] + 9;
      pelindor::deep_learning::g_models = &models;
    } else if (std::strncmp(argv[i], "--outputs=", 10) == 0) {
      outputs = argv[i] + 10;
      pelindor::deep_learning::g_outputs = &outputs;
    } else if (std::strncmp(argv[i], "--verdicts=", 11) == 0) {
      verdicts = argv[i] + 11;
      pelindor::deep_learning::g_verdicts = &verdicts;
    } else if (std::strcmp(argv[i], "--no-confirmation") == 0) {
      pelindor::deep_learning::g_confirm = false;
    } else if (std::strcmp(argv[i], "--no-thresholds") == 0) {
      pelindor::deep_learning::g_thresholds = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::vector<pelindor::deep_learning::Strip> strips;
  if (!heldout.empty()) {
    strips = pelindor::deep_learning::LoadHeldout(heldout);
    pelindor::deep_learning::Report(strips);
    pelindor::deep_learning::g_strips = &strips;
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
