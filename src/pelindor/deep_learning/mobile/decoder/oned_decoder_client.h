// The neural 1-D decoder: a feature extractor turns a rectified strip into
// feature rows, and an auto-regressive token model emits the barcode's tokens
// one at a time; the tokens are then assembled into the symbology's text.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_DECODER_CLIENT_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_DECODER_CLIENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "pelindor/deep_learning/mobile/proto/oned_decoder_client_options.pb.h"
#include "pelindor/mobile/recognition_options.h"
#include "tflite/core/api/op_resolver.h"
#include "tflite/interpreter.h"
#include "tflite/model_builder.h"

namespace pelindor::deep_learning {

struct OnedDecoderResult {
  // 1.0 when a text was assembled, otherwise 0.
  float confidence = 0;
  std::string text;
  // A BarcodeFormat bit: the family of the first accepted token, then the
  // assembled format. May be set while `confidence` is 0.
  int32_t format = 0;
  // The tokens form a five-digit EAN add-on (never reported on its own).
  bool is_supplement = false;
  // The direction vote reversed the token sequence.
  bool reversed = false;
  // The two tokens before the last one are the same: in Code 93, whose last
  // token is its stop character, the two check characters, which a loop that
  // read the last one twice would pass as well.
  bool last_tokens_alike = false;
};

class OnedDecoderClient {
 public:
  OnedDecoderClient();
  OnedDecoderClient(const OnedDecoderClient&) = delete;
  OnedDecoderClient& operator=(const OnedDecoderClient&) = delete;
  virtual ~OnedDecoderClient();

  static absl::StatusOr<std::unique_ptr<OnedDecoderClient>> CreateFromOptions(
      const OnedDecoderClientOptions& options);

  // Takes the options and builds both models and interpreters.
  virtual absl::Status InitializeTfliteRuntime(const OnedDecoderClientOptions& options);
  // Builds both interpreters over the models already built and checks that
  // their tensors have the types, shapes and quantisation the client copies
  // into and reads.
  virtual absl::Status InitializeTfliteRuntime();

  // Reads one strip of input_width() x input_height() bytes (row stride
  // input_width()). An OK status means the decoding ran; `confidence` tells
  // whether it produced a text. An EAN/UPC, Code 128, ITF or Code 39 text
  // counts only when the strip read from its other end gives the same text,
  // a Code 93 text unless that end reads another one (or, where its two
  // check characters are alike, the same).
  absl::Status Decode(const uint8_t* pixels, const RecognitionOptions& recognition_options,
                      OnedDecoderResult* result);

  // The token loop and text assembly over the rows of the last extraction.
  absl::Status AutoRegress(const RecognitionOptions& recognition_options,
                           OnedDecoderResult* result);
  // Runs the feature extractor over one strip and keeps its rows.
  absl::Status ExtractImageFeatures(const uint8_t* pixels);

  // The acceptance threshold of a token other than the stop token.
  float GetTokenThreshold(int token) const;

  int input_width() const { return input_width_; }
  int input_height() const { return input_height_; }
  int num_feature_rows() const { return num_feature_rows_; }
  int feature_size() const { return feature_size_; }
  int num_previous_tokens() const { return num_previous_tokens_; }
  // The feature rows of the last extraction (after Decode reads a text,
  // those of the reversed strip).
  std::vector<std::vector<uint8_t>> image_features() const;

 private:
  absl::Status BuildFeatureExtractorModel();
  absl::Status BuildAutoRegressorModel();
  absl::Status FeatureExtractorInference();
  absl::Status AutoRegressInference();
  absl::Status CheckTensorContract();
  // Declines `result` unless the strip, each row reversed, reads the same
  // (or, with `silence_confirms`, reads nothing).
  absl::Status ConfirmByReversedRead(const uint8_t* pixels,
                                     const RecognitionOptions& recognition_options,
                                     bool silence_confirms, OnedDecoderResult* result);

  mutable absl::Mutex extractor_mutex_;
  std::unique_ptr<tflite::FlatBufferModel> extractor_model_;
  std::unique_ptr<tflite::Interpreter> extractor_interpreter_;
  std::unique_ptr<tflite::OpResolver> extractor_op_resolver_;
  // The rows one after another, num_feature_rows_ x feature_size_ bytes:
  // one buffer, reused from strip to strip.
  std::vector<uint8_t> image_features_;
  int32_t num_feature_rows_ = 0;
  int32_t feature_size_ = 0;
  int32_t input_width_ = 0;
  int32_t input_height_ = 0;

  absl::Mutex auto_regressor_mutex_;
  std::unique_ptr<tflite::FlatBufferModel> auto_regressor_model_;
  std::unique_ptr<tflite::Interpreter> auto_regressor_interpreter_;
  std::unique_ptr<tflite::OpResolver> auto_regressor_op_resolver_;
  int32_t num_previous_tokens_ = 0;
  std::vector<int32_t> tokens_fifo_;

  OnedDecoderClientOptions options_;
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DECODER_ONED_DECODER_CLIENT_H_
