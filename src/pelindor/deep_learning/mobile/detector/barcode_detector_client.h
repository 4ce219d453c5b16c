// Runs the learned barcode detector: a quantised single-shot detector whose
// box codes carry four corner keypoints. The client owns the interpreter
// (through the acceleration wrapper), scales each image to the model's
// input, turns the anchors whose class logits pass the threshold into
// detections and suppresses overlaps.
//
//   BarcodeDetectorClientOptions options;
//   LoadDetectorModel(&options);
//   ASSIGN_OR_RETURN(auto client,
//                    BarcodeDetectorClient::CreateFromOptions(std::move(options)));
//   DetectorResult result;
//   RETURN_IF_ERROR(client->Detect(pixels, width, height, recognition_options, &result));
//
// A model is refused at creation unless its input is uint8 [1, H, W, 1] and
// its outputs are uint8 rank-4 tensors with positive scales, box codes then
// class scores per anchor layer, on grids that the anchor strides reproduce.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_BARCODE_DETECTOR_CLIENT_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_BARCODE_DETECTOR_CLIENT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "intelligence/mobile_acceleration/support_library/tflite_interpreter_wrapper.h"
#include "absl/types/span.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/deep_learning/mobile/detector/detection_tiles.h"
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"
#include "pelindor/mobile/recognition_options.h"
#include "tflite/core/api/op_resolver.h"
#include "tflite/model_builder.h"

namespace pelindor::deep_learning {

class BarcodeDetectorClient {
 public:
  // Builds interpreters with the reduced operator set of the detector.
  BarcodeDetectorClient();
  explicit BarcodeDetectorClient(std::unique_ptr<tflite::OpResolver> op_resolver);
  BarcodeDetectorClient(const BarcodeDetectorClient&) = delete;
  BarcodeDetectorClient& operator=(const BarcodeDetectorClient&) = delete;
  virtual ~BarcodeDetectorClient();

  // A ready client: model loaded, interpreter built, contract checked.
  static absl::StatusOr<std::unique_ptr<BarcodeDetectorClient>> CreateFromOptions(
      BarcodeDetectorClientOptions&& options);

  // Finds barcodes in a gray image (row stride bytes_per_line) at the base
  // scale, which fits the longer side to the input size (enlarging a tiny
  // image at most ten times), and at the
  // options' extra detector scales (multiples of the base scale); a thin
  // one-dimensional detection is looked at again at a finer scale and takes
  // the two-dimensional detection that look sees whole on it (see
  // thin_detections.h). `result` is overwritten: the two-dimensional
  // detections, then the one-dimensional ones, in image pixels. Serialised
  // per client.
  absl::Status Detect(const uint8_t* pixels, int width, int height, int bytes_per_line,
                      const RecognitionOptions& options, DetectorResult* result);
  absl::Status Detect(const uint8_t* pixels, int width, int height,
                      const RecognitionOptions& options, DetectorResult* result);
  // One pass at `multiple` times the base scale alone, for images the base
  // pass found nothing readable in; `result` is overwritten as by Detect.
  // It finds nothing when that scale would enlarge the image beyond its own
  // size (it would see no more of a symbol than the base pass) or when the
  // delegate fixes the input size.
  absl::Status DetectFurther(const uint8_t* pixels, int width, int height,
                             int bytes_per_line, float multiple,
                             const RecognitionOptions& options, DetectorResult* result);

  // One pass at the image's own scale, for an image smaller than the
  // model's input, whose base pass enlarges it: the same pixels at a
  // fraction of the input, with the faint sightings of that pass. `result`
  // is overwritten as by Detect. It finds nothing where the base pass does
  // not enlarge the image or the delegate fixes the input size.
  absl::Status DetectAtOwnSize(const uint8_t* pixels, int width, int height,
                               int bytes_per_line, const RecognitionOptions& options,
                               DetectorResult* result);

  // Passes at `multiple` times the base scale (at most the image's own
  // scale) over tiles of the model's input size, one around each of
  // `centres` in order, at most `max_tiles`; `result` is overwritten as by
  // Detect, in image pixels. A look that is the price of a few base passes
  // rather than of the whole image at the finer scale. Nothing where the
  // scale would be under twice the base scale or the delegate fixes the
  // input.
  absl::Status DetectAround(const uint8_t* pixels, int width, int height,
                            int bytes_per_line, float multiple,
                            absl::Span<const Point> centres, size_t max_tiles,
                            const RecognitionOptions& options, DetectorResult* result);

  virtual absl::Status InitializeTfliteRuntime(BarcodeDetectorClientOptions&& options);
  // Runs the interpreter and dequantises the class scores.
  virtual absl::Status Inference();
  // Shapes the interpreter for a width x height input (unless the delegate
  // fixes the input) and sizes the score rows.
  virtual absl::Status SetInputDims(int width, int height);
  // One pass at one scale; appends the thresholded, decoded detections.
  virtual absl::Status DetectBarcodes(const uint8_t* pixels, int width, int height,
                                      int bytes_per_line, float scale,
                                      DetectorResult* barcodes);
  // Decodes one anchor's box code into a box and keypoints, times `scale`.
  virtual absl::Status DecodeBarcode(const float* locations, float anchor_x, float anchor_y,
                                     float anchor_width, float anchor_height, float scale,
                                     Detection* detection);

  // Every anchor and class whose logit reaches the threshold, decoded and
  // multiplied by `scale`, in the order layer, row, column, anchor, class.
  absl::Status DecodeThresholdedBarcodes(DetectorResult* barcodes, float scale);
  // The dequantised box code of one anchor of one layer.
  std::vector<float> CalculateLocations(int layer, int anchor) const;

  // Observers.
  const BarcodeDetectorClientOptions& options() const { return options_; }
  int input_width() const { return input_width_; }
  int input_height() const { return input_height_; }
  int input_depth() const { return input_depth_; }
  bool fixed_input_size() const { return fixed_input_size_; }
  bool scores_without_background() const { return scores_without_background_; }
  double score_threshold_logit() const { return score_threshold_logit_; }
  const std::vector<std::vector<float>>& output_scores() const { return output_scores_; }
  const std::vector<int>& output_scores_sizes() const { return output_scores_sizes_; }
  // The interpreter in use; null before creation succeeded.
  tflite::Interpreter* interpreter() const { return interpreter_.get(); }
  // The input tensor's bytes (input_width() x input_height() x depth).
  uint8_t* input_tensor() const { return input_tensor_; }

 protected:
  absl::Status SetOptions(BarcodeDetectorClientOptions&& options);
  absl::Status InitializeTfliteRuntime();
  absl::Status InitializeTfliteInterpreterAndDelegate();

 private:
  absl::Status BuildDetectorInterpreter(
      const acceleration::regular::InterpreterCreationResources& resources,
      std::unique_ptr<tflite::Interpreter>* interpreter_out);
  // One detection pass: a scale and the part of the image it runs over.
  struct Pass {
    float scale = 0;
    TileRect region;
  };
  // The scale that fits the longer side to the input size, enlarging at
  // most ten times.
  float BaseScale(int width, int height) const;
  // The passes (in ascending scale order) and their suppression into
  // `result`; the faint detections of the pass at `faint_scale`, if any,
  // into result->faint. With `add_enclosing` each kept two-dimensional
  // detection is preceded by the best candidate that encloses it
  // (AddEnclosingDetections). `mutex_` held.
  absl::Status DetectPasses(const uint8_t* pixels, int bytes_per_line,
                            const std::vector<Pass>& ascending, float faint_scale,
                            bool add_enclosing, const RecognitionOptions& options,
                            DetectorResult* result);
  // The thin one-dimensional detections of `result` (see
  // thin_detections.h) looked at again at a finer scale over a crop around
  // each; those the look sees as two-dimensional clearly take its class.
  // `mutex_` held.
  absl::Status LookCloserAtThin(const uint8_t* pixels, int width, int height, int bytes_per_line,
                                float base_scale, const RecognitionOptions& options,
                                DetectorResult* result);
  // DetectBarcodes, with the anchors that fell a little short of the
  // threshold decoded into `faint` when it is given.
  absl::Status DetectPass(const uint8_t* pixels, int width, int height, int bytes_per_line,
                          float scale, DetectorResult* barcodes, DetectorResult* faint);
  // DecodeThresholdedBarcodes, with the faint anchors into `faint` when given.
  absl::Status DecodeAnchors(DetectorResult* barcodes, DetectorResult* faint, float scale);
  // The tensor types the decoding reads, checked once per model.
  absl::Status CheckTensorContract() const;
  // Every layer's output grid against its anchors at the current input.
  absl::Status CheckOutputGrids() const;

  absl::Mutex mutex_;
  BarcodeDetectorClientOptions options_;
  int input_size_ = 0;
  int input_bytes_ = 0;
  int input_width_ = 0;
  int input_height_ = 0;
  int input_depth_ = 1;
  int num_classes_ = 0;
  int num_keypoints_ = 0;
  int code_size_ = 4;
  std::vector<std::vector<float>> output_scores_;
  int num_output_layers_ = 0;
  int output_scores_size_ = 0;
  std::vector<int> output_scores_sizes_;
  std::vector<int> location_zero_points_;
  std::vector<float> location_scales_;
  std::vector<int> score_zero_points_;
  std::vector<float> score_scales_;
  const std::array<float, 4> box_coder_scales_ = {10, 10, 5, 5};
  const std::array<float, 2> keypoint_coder_scales_ = {10, 10};
  const int max_decoded_layers_ = 6;
  uint8_t* input_tensor_ = nullptr;
  bool scores_without_background_ = true;
  bool input_dims_set_ = false;
  bool fixed_input_size_ = false;
  // The model's own input shape has been read (from the first interpreter).
  bool model_shape_known_ = false;
  double score_threshold_logit_ = 0;
  std::unique_ptr<tflite::FlatBufferModel> model_;
  acceleration::regular::TfLiteInterpreterWrapper interpreter_;
  std::unique_ptr<tflite::OpResolver> op_resolver_;
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_DETECTOR_BARCODE_DETECTOR_CLIENT_H_
