#include "pelindor/deep_learning/mobile/decoder/oned_decoder_client.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "base/logging.h"
#include "pelindor/deep_learning/mobile/decoder/oned_token_assembly.h"
#include "pelindor/deep_learning/mobile/decoder/strip_row_numbers.h"
#include "pelindor/mobile/barcode_format.h"
#include "tflite/interpreter_builder.h"
#include "tflite/kernels/register.h"
#include "util/task/contrib/status_macros/ret_check.h"

namespace pelindor::deep_learning {
namespace {

constexpr int kMaxTokens = 40;

int Dim(const TfLiteTensor* tensor, int index) {
  if (tensor == nullptr || tensor->dims == nullptr || index >= tensor->dims->size) return -1;
  return tensor->dims->data[index];
}

bool HasShape(const TfLiteTensor* tensor, std::initializer_list<int> dims) {
  if (tensor == nullptr || tensor->dims == nullptr) return false;
  if (tensor->dims->size != static_cast<int>(dims.size())) return false;
  int i = 0;
  for (const int d : dims) {
    if (d >= 0 ? tensor->dims->data[i] != d : tensor->dims->data[i] < 1) return false;
    ++i;
  }
  return true;
}

bool IsUsableScale(float scale) { return std::isfinite(scale) && scale > 0; }

absl::Status ContractError(absl::string_view what) {
  return absl::FailedPreconditionError(
      absl::StrCat("1-D decoder model does not meet the tensor contract: ", what));
}

}  // namespace

OnedDecoderClient::OnedDecoderClient()
    : extractor_op_resolver_(std::make_unique<tflite::ops::builtin::BuiltinOpResolver>()),
      auto_regressor_op_resolver_(std::make_unique<tflite::ops::builtin::BuiltinOpResolver>()) {}

OnedDecoderClient::~OnedDecoderClient() = default;

absl::StatusOr<std::unique_ptr<OnedDecoderClient>> OnedDecoderClient::CreateFromOptions(
    const OnedDecoderClientOptions& options) {
  auto client = std::make_unique<OnedDecoderClient>();
  RET_CHECK_OK(client->InitializeTfliteRuntime(options));
  return client;
}

absl::Status OnedDecoderClient::InitializeTfliteRuntime(const OnedDecoderClientOptions& options) {
  options_.Clear();
  options_.MergeFrom(options);
  RET_CHECK_OK(BuildFeatureExtractorModel());
  RET_CHECK_OK(BuildAutoRegressorModel());
  RET_CHECK_OK(InitializeTfliteRuntime());
  return absl::OkStatus();
}

absl::Status OnedDecoderClient::BuildFeatureExtractorModel() {
  const std::string& buffer = options_.feature_extractor_model_buffer();
  if (!buffer.empty()) {
    extractor_model_ = tflite::FlatBufferModel::BuildFromBuffer(buffer.data(), buffer.size());
  } else {
    const std::string& model_file = options_.feature_extractor_model_file();
    RET_CHECK(!model_file.empty());
    extractor_model_ = tflite::FlatBufferModel::BuildFromFile(model_file.c_str());
  }
  RET_CHECK(extractor_model_ != nullptr) << "the feature extractor is not a valid model";
  return absl::OkStatus();
}

absl::Status OnedDecoderClient::BuildAutoRegressorModel() {
  const std::string& buffer = options_.auto_regressor_model_buffer();
  if (!buffer.empty()) {
    auto_regressor_model_ = tflite::FlatBufferModel::BuildFromBuffer(buffer.data(), buffer.size());
  } else {
    const std::string& model_file = options_.auto_regressor_model_file();
    RET_CHECK(!model_file.empty());
    auto_regressor_model_ = tflite::FlatBufferModel::BuildFromFile(model_file.c_str());
  }
  RET_CHECK(auto_regressor_model_ != nullptr) << "the token model is not a valid model";
  return absl::OkStatus();
}

absl::Status OnedDecoderClient::InitializeTfliteRuntime() {
  RET_CHECK(extractor_model_ != nullptr && auto_regressor_model_ != nullptr);
  {
    absl::MutexLock lock(&extractor_mutex_);
    TfLiteStatus status = tflite::InterpreterBuilder(*extractor_model_, *extractor_op_resolver_)(
        &extractor_interpreter_);
    RET_CHECK(status == kTfLiteOk);
    RET_CHECK_NE(extractor_interpreter_, nullptr);
    status = extractor_interpreter_->AllocateTensors();
    RET_CHECK(status == kTfLiteOk);
  }
  {
    absl::MutexLock lock(&auto_regressor_mutex_);
    TfLiteStatus status = tflite::InterpreterBuilder(
        *auto_regressor_model_, *auto_regressor_op_resolver_)(&auto_regressor_interpreter_);
    RET_CHECK(status == kTfLiteOk);
    RET_CHECK_NE(auto_regressor_interpreter_, nullptr);
    status = auto_regressor_interpreter_->AllocateTensors();
    RET_CHECK(status == kTfLiteOk);
    // The image features stay the same over a strip's token steps: the
    // nodes that depend on them alone run once a strip.
    auto_regressor_interpreter_->SetSkipUnchangedNodes(true);
  }
  return CheckTensorContract();
}

// Every byte the client copies into or reads out of a tensor is sized by
// these checks, so a model of other types, shapes or quantisation is refused
// here instead of overrunning a tensor later.
absl::Status OnedDecoderClient::CheckTensorContract() {
  absl::MutexLock extractor_lock(&extractor_mutex_);
  tflite::Interpreter& ext = *extractor_interpreter_;
  if (ext.inputs().empty() || ext.outputs().empty()) {
    return ContractError("the feature extractor needs an input and an output");
  }
  const TfLiteTensor* image = ext.input_tensor(0);
  const TfLiteTensor* features = ext.output_tensor(0);
  if (image->type != kTfLiteUInt8 || !HasShape(image, {1, -1, -1, 1})) {
    return ContractError("the strip input must be uint8 [1, height, width, 1]");
  }
  if (features->type != kTfLiteUInt8 || !HasShape(features, {1, -1, -1})) {
    return ContractError("the feature output must be uint8 [1, rows, size]");
  }
  input_height_ = Dim(image, 1);
  input_width_ = Dim(image, 2);
  num_feature_rows_ = Dim(features, 1);
  feature_size_ = Dim(features, 2);

  absl::MutexLock regressor_lock(&auto_regressor_mutex_);
  tflite::Interpreter& ar = *auto_regressor_interpreter_;
  if (ar.inputs().size() < 2 || ar.outputs().size() < 2) {
    return ContractError("the token model needs two inputs and two outputs");
  }
  const TfLiteTensor* rows = ar.input_tensor(0);
  const TfLiteTensor* window = ar.input_tensor(1);
  const TfLiteTensor* logits = ar.output_tensor(0);
  const TfLiteTensor* direction = ar.output_tensor(1);
  if (rows->type != kTfLiteUInt8 || !HasShape(rows, {1, num_feature_rows_, feature_size_})) {
    return ContractError("the token model's feature input must match the extractor's output");
  }
  // The rows are copied byte for byte, so both sides must mean the same.
  if (rows->params.scale != features->params.scale ||
      rows->params.zero_point != features->params.zero_point) {
    return ContractError("the feature quantisations of the two models differ");
  }
  if (window->type != kTfLiteInt32 || !HasShape(window, {1, -1})) {
    return ContractError("the token window must be int32 [1, n]");
  }
  if (logits->type != kTfLiteUInt8 || !HasShape(logits, {1, 1, kVocabularySize}) ||
      !IsUsableScale(logits->params.scale)) {
    return ContractError("the logits must be uint8 [1, 1, 242] with a positive scale");
  }
  if (direction->type != kTfLiteUInt8 || !HasShape(direction, {1, 1, 2})) {
    return ContractError("the direction output must be uint8 [1, 1, 2]");
  }
  num_previous_tokens_ = Dim(window, 1);
  return absl::OkStatus();
}

absl::Status OnedDecoderClient::FeatureExtractorInference() {
  RET_CHECK_EQ(extractor_interpreter_->Invoke(), kTfLiteOk);
  return absl::OkStatus();
}

absl::Status OnedDecoderClient::AutoRegressInference() {
  RET_CHECK_EQ(auto_regressor_interpreter_->Invoke(), kTfLiteOk);
  return absl::OkStatus();
}

absl::Status OnedDecoderClient::ExtractImageFeatures(const uint8_t* pixels) {
  absl::MutexLock lock(&extractor_mutex_);
  uint8_t* input = extractor_interpreter_->typed_input_tensor<uint8_t>(0);
  std::memcpy(input, pixels, static_cast<size_t>(input_width_) * input_height_);
  RET_CHECK_OK(FeatureExtractorInference());
  const uint8_t* output = extractor_interpreter_->typed_output_tensor<uint8_t>(0);
  image_features_.assign(output,
                         output + static_cast<size_t>(num_feature_rows_) * feature_size_);
  return absl::OkStatus();
}

std::vector<std::vector<uint8_t>> OnedDecoderClient::image_features() const {
  absl::MutexLock lock(&extractor_mutex_);
  std::vector<std::vector<uint8_t>> rows;
  for (size_t start = 0; start < image_features_.size(); start += feature_size_) {
    rows.emplace_back(image_features_.begin() + static_cast<ptrdiff_t>(start),
                      image_features_.begin() + static_cast<ptrdiff_t>(start + feature_size_));
  }
  return rows;
}

float OnedDecoderClient::GetTokenThreshold(int token) const {
  if (token >= kEanCodesStart && token <= kEanCodesEnd) return options_.ean_token_threshold();
  if (token >= kCode128Start && token <= kCode128End) return options_.code128_token_threshold();
  return options_.other_token_threshold();
}

absl::Status OnedDecoderClient::Decode(const uint8_t* pixels,
                                       const RecognitionOptions& recognition_options,
                                       OnedDecoderResult* result) {
  CHECK(pixels != nullptr);
  result->format = 0;
  result->confidence = 0;
  result->text.clear();
  result->last_tokens_alike = false;
  RET_CHECK_OK(ExtractImageFeatures(pixels));
  RET_CHECK_OK(AutoRegress(recognition_options, result));
  if (result->confidence > 0 &&
      (result->format & (EAN_13 | EAN_8 | UPC_A | UPC_E | CODE_128 | CODE_39 | ITF | CODE_93)) !=
          0) {
    RET_CHECK_OK(ConfirmByReversedRead(
        pixels, recognition_options,
        /*silence_confirms=*/result->format == CODE_93 && !result->last_tokens_alike, result));
  }
  // Both ends can agree on a misread all the same: a strip seen in steep
  // perspective read "3377344860131" from each end for "3687344860131", two
  // digits slipped by amounts the check digit does not see. Where a row of
  // the strip, read by the classical row reader, passes the check digit with
  // another number, the decoder's number is declined and the classical
  // readers get the detection.
  if (result->confidence > 0 && (result->format & (EAN_13 | UPC_A)) != 0 &&
      StripRowsReadAnotherNumber(pixels, input_width_, input_height_,
                                 result->format == UPC_A ? "0" + result->text : result->text)) {
    result->confidence = 0;
    result->text.clear();
  }
  // EAN-8 and UPC-E the same way, by the full row read: a small, fine UPC-E
  // strip with leaning bars read "04496738" for "04493838" from both ends,
  // two digits each taken for another of the same set; its rows read the
  // right number. On 8192 held-out strips this declined 2 right texts.
  if (result->confidence > 0 && (result->format & (EAN_8 | UPC_E)) != 0 &&
      StripRowsReadAnotherShortNumber(pixels, input_width_, input_height_, result->format,
                                      result->text)) {
    result->confidence = 0;
    result->text.clear();
  }
  return absl::OkStatus();
}

// An EAN/UPC number has a single mod-10 check digit, so about one confident
// misread in ten passes it. Read from its other end, the strip takes the
// token loop through other windows (the digits come in the other order), and
// a misread seldom repeats there: on photographed-like strips this declined
// 30 of the 31 wrong numbers that passed the check digit, at the cost of an
// eighth of the right ones, which the classical readers still get to read.
// A Code 128 text is confirmed the same way: its mod-103 check character
// lets a misread of several symbols through now and then (a blurred strip
// under falling light read "-ot yWg2934" for "Lot 4471/B", every token over
// its threshold), and the classical reader still gets the strips it declines.
// ITF and Code 39 texts carry no check character at all, so a confident
// misread ending in a confident stop has nothing else to stop it (a blurred
// ITF strip read "43597084" for "43597080"; read from its other end it
// stops at the first step). The models read no rendered ITF strip from its
// far end, right or wrong, so in effect ITF is left to the classical reader,
// which read every image of the benchmark sets the decoder's ITF texts read.
// Code 93's two check characters guard it better, but a loop that reads its
// last check character twice passes the first check (the two checks weigh
// a text of up to 14 characters alike), and the second one time in 47: a steep strip read "4TZESM6" for "4TZESM"
// (the doubled token at 0.56 against its 0.5), while from its other end it
// reads "4TZESM". Asking both ends to agree cost 8-14 points of Code 93 on
// 8192 held-out strips (asked only where a token lay within 0.1 of its
// threshold, it still lost blurred, dim strips whose other end reads
// nothing), so a Code 93 text is declined where the other end reads another
// text (`silence_confirms`), and only where its two check characters are
// alike, as a doubled one leaves them, must both ends agree.
absl::Status OnedDecoderClient::ConfirmByReversedRead(
    const uint8_t* pixels, const RecognitionOptions& recognition_options, bool silence_confirms,
    OnedDecoderResult* result) {
  // Every byte is written below: no zero fill first.
  const auto reversed = std::make_unique_for_overwrite<uint8_t[]>(
      static_cast<size_t>(input_width_) * input_height_);
  for (int y = 0; y < input_height_; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * input_width_;
    std::reverse_copy(row, row + input_width_,
                      reversed.get() + static_cast<ptrdiff_t>(y) * input_width_);
  }
  RET_CHECK_OK(ExtractImageFeatures(reversed.get()));
  OnedDecoderResult again;
  RET_CHECK_OK(AutoRegress(recognition_options, &again));
  if (again.confidence == 0 && silence_confirms) return absl::OkStatus();
  if (again.confidence > 0 && again.text == result->text && again.format == result->format &&
      again.is_supplement == result->is_supplement) {
    return absl::OkStatus();
  }
  result->confidence = 0;
  result->text.clear();
  return absl::OkStatus();
}

absl::Status OnedDecoderClient::AutoRegress(const RecognitionOptions& recognition_options,
                                            OnedDecoderResult* result) {
  // The rows are taken from the extractor's side first, so that the two
  // locks are never held together.
  std::vector<uint8_t> rows;
  {
    absl::MutexLock lock(&extractor_mutex_);
    rows = image_features_;
  }
  absl::MutexLock lock(&auto_regressor_mutex_);
  tokens_fifo_.assign(num_previous_tokens_ - 1, kPadToken);
  tokens_fifo_.push_back(kStartToken);
  std::vector<int32_t> tokens;
  int votes = 0;
  int steps = 0;

  tflite::Interpreter& ar = *auto_regressor_interpreter_;
  const uint8_t* output_logits = ar.typed_output_tensor<uint8_t>(0);
  CHECK(output_logits != nullptr);
  const uint8_t* direction_logits = ar.typed_output_tensor<uint8_t>(1);
  CHECK(direction_logits != nullptr);
  uint8_t* features_input = ar.typed_input_tensor<uint8_t>(0);
  int32_t* tokens_input = ar.typed_input_tensor<int32_t>(1);
  const TfLiteTensor* logits_tensor = ar.output_tensor(0);
  const int vocabulary = Dim(logits_tensor, 2);
  const float scale = logits_tensor->params.scale;
  const int32_t zero_point = logits_tensor->params.zero_point;

  if (rows.size() != static_cast<size_t>(num_feature_rows_) * feature_size_ || rows.empty()) {
    return absl::FailedPreconditionError("no feature rows were extracted");
  }
  std::memcpy(features_input, rows.data(), rows.size());

  while (true) {
    std::memcpy(tokens_input, tokens_fifo_.data(), sizeof(int32_t) * num_previous_tokens_);
    RET_CHECK_OK(AutoRegressInference());
    int best = 0;
    for (int i = 1; i < vocabulary; ++i) {
      if (output_logits[i] > output_logits[best]) best = i;
    }
    // The softmax in double, relative to the largest logit: no overflow to
    // infinity for large logit scales, and a probability that still comes
    // out non-finite rejects the token.
    // The logits are bytes, most of them repeats of a few values: each
    // value's term is computed once and the terms are added in the same
    // order as ever, so the sum is the same to the last bit.
    const double top = (static_cast<double>(output_logits[best]) - zero_point) * scale;
    std::array<double, 256> terms;
    std::bitset<256> known;
    double sum = 0;
    for (int i = 0; i < vocabulary; ++i) {
      const uint8_t logit = output_logits[i];
      if (!known[logit]) {
        terms[logit] = std::exp((static_cast<double>(logit) - zero_point) * scale - top);
        known.set(logit);
      }
      sum += terms[logit];
    }
    const double probability = 1.0 / sum;
    if (!std::isfinite(probability)) return absl::OkStatus();

    if (best == kStopToken) {
      if (probability >= options_.stop_token_threshold()) break;
      return absl::OkStatus();
    }
    if (probability < GetTokenThreshold(best)) return absl::OkStatus();
    // A text is read only up to a confident stop. A loop that has lost its
    // place in the bars can go on repeating a stretch of them (an ITF strip
    // whose digits hold "4949" read as "0275724949494949..." up to the last
    // step): without the stop the symbol's end was never seen.
    if (steps == kMaxTokens) return absl::OkStatus();
    if (tokens.empty()) {
      if (best < kEanCodesStart || best >= kStopToken) return absl::OkStatus();
      result->format = DecodeBarcodeFormat(best);
      if (!FamilyAdmitted(result->format, recognition_options)) return absl::OkStatus();
    }
    tokens.push_back(best);
    if (direction_logits[1] > direction_logits[0]) ++votes;
    tokens_fifo_.push_back(best);
    tokens_fifo_.erase(tokens_fifo_.begin());
    CHECK(tokens_fifo_.size() == static_cast<size_t>(num_previous_tokens_));
    ++steps;
  }

  const int n = static_cast<int>(tokens.size());
  result->reversed = votes >= std::max(n, 1);
  if (result->reversed) std::reverse(tokens.begin(), tokens.end());
  if (tokens.empty()) return absl::OkStatus();
  result->last_tokens_alike = n >= 3 && tokens[n - 2] == tokens[n - 3];
  AssembleTokens(tokens, recognition_options, result);
  return absl::OkStatus();
}

}  // namespace pelindor::deep_learning
