/*
 * Loads the detector model, builds its interpreter and keeps the input shape, the anchors and the
 * output tensors in agreement. CreateFromOptions stores the options, loads the model from them,
 * has the acceleration wrapper build the interpreter and refuses a model whose outputs do not fit
 * the anchor layers. SetInputDims then shapes the input for an image and sizes the score rows; it
 * has to succeed before input_tensor_ and output_scores_ can be used. Outputs come in pairs, boxes
 * at 2 * i and scores at 2 * i + 1 for anchor layer i, and the checks and sizes here rest on that
 * order.
 */
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "tflite/interpreter_builder.h"
#include "tflite/kernels/pelindor_op_resolver.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_macros.h"

namespace pelindor::deep_learning {
namespace {

using acceleration::regular::InterpreterCreationResources;

// Keypoints a detection record can hold.
constexpr int kMaxKeypoints = 4;

// Rounds up, so that a partial cell at the image's edge counts: 300 pixels at stride 16 give 315 /
// 16 = 19 cells. The divisor must be at least 1, which CheckOutputGrids verifies first.
int CeilDiv(int value, int divisor) { return (value + divisor - 1) / divisor; }

// Guards the reads of dims->data[0] to data[3] elsewhere in this file, which would run past the
// array of a tensor of lower rank.
bool IsRank4Uint8(const TfLiteTensor* tensor) {
  return tensor != nullptr && tensor->type == kTfLiteUInt8 && tensor->dims != nullptr &&
         tensor->dims->size == 4;
}

// Multiplies in 64 bits, since a product of int dimensions may not fit an int. A tensor without
// dimensions counts as one element.
int64_t ElementCount(const TfLiteTensor* tensor) {
  int64_t count = 1;
  for (int i = 0; i < tensor->dims->size; ++i) count *= tensor->dims->data[i];
  return count;
}

// True for the delegates that run at the model's own input shape. SetInputDims then leaves the
// interpreter's shape alone.
bool SelectsFixedInputDelegate(const acceleration::Acceleration& settings) {
  const auto delegate = settings.tflite_settings().delegate();
  return delegate == acceleration::KESTRIX || delegate == acceleration::NEXQUILL;
}

// The default anchors of options that bring none: one small square and two
// elongated anchors at stride 16, then six anchors per layer at five scales.
void AddDefaultAnchorLayers(int input_size, AnchorLayers* layers) {
  // The elongated pair keeps the area of a square of 0.2 of the input and has width to height
  // ratios of 2 and 1/2. At input 320 the anchors are 32 x 32, about 45 high by 91 wide, and about
  // 91 high by 45 wide.
  const double side = input_size;
  AnchorLayer* first = layers->add_anchor_layer();
  first->set_stride_y(16);
  first->set_stride_x(16);
  const float small = static_cast<float>(0.1 * side);
  const float medium = static_cast<float>(0.2 * side);
  const float first_heights[] = {small, medium / 1.4142135f, medium / 0.70710677f};
  const float first_widths[] = {small, medium * 1.4142135f, medium * 0.70710677f};
  for (int j = 0; j < 3; ++j) {
    first->add_anchor_height(first_heights[j]);
    first->add_anchor_width(first_widths[j]);
  }
  constexpr int kScales = 5;
  constexpr float kAspects[] = {1, 2, 0.5f, 3, 0.33333334f};
  const float size = static_cast<float>(input_size);
  float scales[kScales];
  for (int i = 0; i < kScales; ++i) {
    // Gives 0.35, 0.5, 0.65, 0.8 and 0.95 of the input size; at 320 that is 112, 160, 208, 256 and
    // 304 pixels.
    scales[i] = size * ((static_cast<float>(i) + 1) * 0.75f / kScales + 0.2f);
  }
  // Strides double per layer from 32 to 512. With the stride 16 layer this makes six layers, so a
  // model used with the default anchors needs twelve outputs.
  uint32_t stride = 32;
  for (int i = 0; i < kScales; ++i, stride *= 2) {
    AnchorLayer* layer = layers->add_anchor_layer();
    layer->set_stride_y(stride);
    layer->set_stride_x(stride);
    // Dividing the height and multiplying the width by the same root keeps the area at the scale
    // squared, with the aspect as width over height.
    for (const float aspect : kAspects) {
      layer->add_anchor_height(scales[i] / std::sqrt(aspect));
      layer->add_anchor_width(scales[i] * std::sqrt(aspect));
    }
    // The sixth anchor is a square at the geometric mean of this scale and the next, about 134
    // pixels between 112 and 160. The last layer has no next scale and uses the whole input size.
    const float next = i + 1 < kScales ? scales[i + 1] : size;
    const float between = std::sqrt(scales[i] * next);
    layer->add_anchor_height(between);
    layer->add_anchor_width(between);
  }
}

}  // namespace

BarcodeDetectorClient::BarcodeDetectorClient()
    : BarcodeDetectorClient(std::make_unique<tflite::ops::pelindor::PelindorOpResolver>()) {}

BarcodeDetectorClient::BarcodeDetectorClient(std::unique_ptr<tflite::OpResolver> op_resolver)
    : interpreter_(acceleration::EVENT_TYPE_BARCODE_DETECTION),
      op_resolver_(std::move(op_resolver)) {}

BarcodeDetectorClient::~BarcodeDetectorClient() = default;

absl::StatusOr<std::unique_ptr<BarcodeDetectorClient>> BarcodeDetectorClient::CreateFromOptions(
    BarcodeDetectorClientOptions&& options) {
  auto client = std::make_unique<BarcodeDetectorClient>();
  // Raw scores are logits: comparing them with the threshold's logit equals
  // comparing probabilities with the threshold.
  const float threshold = options.score_threshold();
  // A threshold of 0.5 becomes logit 0. The floor on the denominator keeps a threshold of 1 from
  // dividing by zero; it becomes about 18.4. The threshold has to be read before the options are
  // moved from below.
  client->score_threshold_logit_ = std::log(threshold / std::max(1 - threshold, 1e-8f));
  RET_CHECK_OK(client->InitializeTfliteRuntime(std::move(options)));
  RET_CHECK_EQ(client->interpreter_->SetNumThreads(client->options_.num_threads()), kTfLiteOk);
  return client;
}

absl::Status BarcodeDetectorClient::InitializeTfliteRuntime(
    BarcodeDetectorClientOptions&& options) {
  RET_CHECK_OK(SetOptions(std::move(options)));
  if (!options_.model_buffer().empty()) {
    // The model refers to these bytes without copying them. They are read from options_, which
    // lives as long as the client, and not from the argument; replacing the buffer later would
    // leave the model dangling.
    model_ = tflite::FlatBufferModel::BuildFromBuffer(options_.model_buffer().data(),
                                                      options_.model_buffer().size(),
                                                      tflite::DefaultErrorReporter());
  } else {
    RET_CHECK(!options_.model_file().empty());
    model_ = tflite::FlatBufferModel::BuildFromFile(options_.model_file().c_str(),
                                                    tflite::DefaultErrorReporter());
  }
  if (model_ == nullptr) {
    return absl::InvalidArgumentError("The detector model could not be loaded");
  }
  return InitializeTfliteRuntime();
}

// Takes over the options and derives the sizes that decoding uses. It has to run before the model
// is loaded, because the buffer or path is read from options_.
absl::Status BarcodeDetectorClient::SetOptions(BarcodeDetectorClientOptions&& options) {
  // Heights and widths are parallel lists, one pair per anchor; CheckOutputGrids later counts
  // anchors by the widths alone.
  for (const AnchorLayer& layer : options.anchor_layers().anchor_layer()) {
    RET_CHECK_EQ(layer.anchor_width_size(), layer.anchor_height_size());
  }
  // Swapping avoids copying a model buffer that may be large, but is kept to messages on the same
  // arena. After either branch the argument must not be read: a swap leaves the previous options
  // in it.
  if (options_.GetArena() == options.GetArena()) {
    options_.Swap(&options);
  } else {
    options_.CopyFrom(options);
  }
  input_size_ = options_.input_size();
  num_keypoints_ = options_.num_keypoints();
  num_classes_ = options_.num_classes();
  // Decoding writes this many keypoints into a record of four and reads this
  // many score rows.
  RET_CHECK(num_keypoints_ >= 0 && num_keypoints_ <= kMaxKeypoints) << num_keypoints_;
  RET_CHECK_GE(num_classes_, 1);
  RET_CHECK_GE(input_size_, 1);
  // Four numbers for the box and two for each keypoint: 12 with four keypoints.
  code_size_ = 2 * num_keypoints_ + 4;
  // Tests whether the field is set, not whether it holds layers: a set but empty list gets no
  // defaults.
  if (options_.has_anchor_layers()) return absl::OkStatus();
  AddDefaultAnchorLayers(input_size_, options_.mutable_anchor_layers());
  return absl::OkStatus();
}

// Called back by the acceleration wrapper, possibly more than once in the client's life. It builds
// from model_ and op_resolver_, which therefore have to be in place before the wrapper is
// initialised.
absl::Status BarcodeDetectorClient::BuildDetectorInterpreter(
    const InterpreterCreationResources& resources,
    std::unique_ptr<tflite::Interpreter>* interpreter_out) {
  tflite::InterpreterBuilder interpreter_builder(*model_, *op_resolver_);
  resources.ApplyTo(&interpreter_builder);
  RET_CHECK(interpreter_builder(interpreter_out) == kTfLiteOk);
  tflite::Interpreter* interpreter = interpreter_out->get();
  RET_CHECK(interpreter != nullptr);
  RET_CHECK(!interpreter->inputs().empty());
  const TfLiteTensor* input = interpreter->input_tensor(0);
  RET_CHECK(IsRank4Uint8(input)) << "the detector input must be a uint8 [1, H, W, 1] tensor";
  // Later builds (the cache's or a fallback's) start at the model's shape
  // while the client may already work at another; the resize that follows
  // them applies the client's current shape.
  if (!model_shape_known_) {
    input_height_ = input->dims->data[1];
    input_width_ = input->dims->data[2];
    input_depth_ = input->dims->data[3];
    input_bytes_ = input_width_ * input_height_ * input_depth_;
    model_shape_known_ = true;
  }
  return absl::OkStatus();
}

absl::Status BarcodeDetectorClient::InitializeTfliteInterpreterAndDelegate() {
  const acceleration::Acceleration& settings = options_.has_compute_settings()
                                                   ? options_.compute_settings()
                                                   : acceleration::Acceleration::default_instance();
  // The callback holds `this`, which stays valid because the wrapper is a member and the client
  // can be neither copied nor assigned.
  RETURN_IF_ERROR(interpreter_.InitializeWithFallback(
      [this](const InterpreterCreationResources& resources,
             std::unique_ptr<tflite::Interpreter>* interpreter_out) {
        return BuildDetectorInterpreter(resources, interpreter_out);
      },
      settings));
  RET_CHECK(interpreter_.get() != nullptr);
  fixed_input_size_ = SelectsFixedInputDelegate(settings);
  return absl::OkStatus();
}

// Has to pass before CheckOutputGrids, which indexes four dimensions of each output without
// looking at the rank.
absl::Status BarcodeDetectorClient::CheckTensorContract() const {
  const tflite::Interpreter* interpreter = interpreter_.get();
  const TfLiteTensor* input = interpreter->tensor(interpreter->inputs()[0]);
  RET_CHECK(IsRank4Uint8(input) && input->dims->data[0] == 1 && input->dims->data[3] == 1)
      << "the detector input must be a uint8 [1, H, W, 1] tensor";
  for (const int index : interpreter->outputs()) {
    const TfLiteTensor* output = interpreter->tensor(index);
    RET_CHECK(IsRank4Uint8(output) && output->dims->data[0] == 1)
        << "detector output " << index << " must be a uint8 [1, R, C, N] tensor";
    // Quantised values are multiplied by the scale: zero would flatten an output to one value, and
    // NaN or infinity would spread into the results.
    RET_CHECK(std::isfinite(output->params.scale) && output->params.scale > 0)
        << "detector output " << index << " has no usable scale";
  }
  return absl::OkStatus();
}

// Compares each layer's outputs with the cells and anchors expected at the current input_width_
// and input_height_, so those have to be up to date. Run at creation and again after each resize.
absl::Status BarcodeDetectorClient::CheckOutputGrids() const {
  const tflite::Interpreter* interpreter = interpreter_.get();
  for (int i = 0; i < num_output_layers_; ++i) {
    const AnchorLayer& layer = options_.anchor_layers().anchor_layer(i);
    RET_CHECK(layer.stride_y() >= 1 && layer.stride_x() >= 1 && layer.anchor_width_size() >= 1)
        << "anchor layer " << i << " needs strides and anchors";
    const int rows = CeilDiv(input_height_, static_cast<int>(layer.stride_y()));
    const int columns = CeilDiv(input_width_, static_cast<int>(layer.stride_x()));
    const int anchors = layer.anchor_width_size();
    const TfLiteIntArray* boxes = interpreter->tensor(interpreter->outputs()[2 * i])->dims;
    const TfLiteIntArray* scores = interpreter->tensor(interpreter->outputs()[2 * i + 1])->dims;
    const bool grid_matches = boxes->data[1] == rows && boxes->data[2] == columns &&
                              scores->data[1] == rows && scores->data[2] == columns;
    // Scores may come with or without a background class. With 3 anchors, 4 keypoints and 2
    // classes the boxes need 3 * 12 = 36 channels and the scores 9 or 6.
    const bool depth_matches = boxes->data[3] == anchors * code_size_ &&
                               (scores->data[3] == anchors * (num_classes_ + 1) ||
                                scores->data[3] == anchors * num_classes_);
    RET_CHECK(grid_matches && depth_matches)
        << absl::StrFormat(
               "layer %d: outputs [%d, %d, %d] and [%d, %d, %d] do not fit %d x %d cells of "
               "%d anchors at input %d x %d",
               i, boxes->data[1], boxes->data[2], boxes->data[3], scores->data[1],
               scores->data[2], scores->data[3], rows, columns, anchors, input_width_,
               input_height_);
  }
  return absl::OkStatus();
}

// The steps build on one another: the interpreter first, then the pairing of outputs with anchor
// layers, then the tensor types, then the grids that index them.
absl::Status BarcodeDetectorClient::InitializeTfliteRuntime() {
  RET_CHECK_OK(InitializeTfliteInterpreterAndDelegate());
  num_output_layers_ = static_cast<int>(interpreter_->outputs().size()) / 2;
  RET_CHECK(num_output_layers_ == options_.anchor_layers().anchor_layer_size());
  // The halving above drops a remainder: five outputs would pass as two layers and leave one
  // unused.
  RET_CHECK_EQ(interpreter_->outputs().size() % 2, 0u);
  RETURN_IF_ERROR(CheckTensorContract());
  RETURN_IF_ERROR(CheckOutputGrids());
  location_zero_points_.resize(num_output_layers_);
  location_scales_.resize(num_output_layers_);
  score_zero_points_.resize(num_output_layers_);
  score_scales_.resize(num_output_layers_);
  output_scores_sizes_.resize(num_output_layers_);
  for (int i = 0; i < num_output_layers_; ++i) {
    const TfLiteTensor* boxes = interpreter_->output_tensor(2 * i);
    const TfLiteTensor* scores = interpreter_->output_tensor(2 * i + 1);
    // A stored byte q stands for scale * (q - zero_point). These belong to the model and do not
    // change with the input shape, so they are read once here.
    location_zero_points_[i] = boxes->params.zero_point;
    location_scales_[i] = boxes->params.scale;
    score_zero_points_[i] = scores->params.zero_point;
    score_scales_[i] = scores->params.scale;
  }
  return absl::OkStatus();
}

// With a fixed input the requested size is ignored and input_width_ and input_height_ keep the
// model's values; the score rows are still sized from the output tensors.
absl::Status BarcodeDetectorClient::SetInputDims(int width, int height) {
  if (width == input_width_ && height == input_height_ && input_dims_set_) {
    return absl::OkStatus();
  }
  RET_CHECK(width >= 1 && height >= 1) << width << " x " << height;
  // Until this call succeeds the interpreter and the score rows may not
  // match any size: the next call must not take the shortcut above.
  input_dims_set_ = false;
  if (!fixed_input_size_) {
    input_width_ = width;
    input_height_ = height;
    input_bytes_ = width * height * input_depth_;
    // The shape travels by value: the wrapper may build a new interpreter
    // before it calls the function. The wrapper allocates the tensors after
    // every call of it: allocating here too prepared every layer twice.
    const std::vector<int> shape = {1, input_height_, input_width_, input_depth_};
    RET_CHECK_OK(interpreter_.ResizeAndAllocateTensorsWithFallback(
        absl::StrCat(input_height_, ":", input_width_, ":", input_depth_),
        [shape](tflite::Interpreter* interpreter) -> absl::Status {
          RET_CHECK(interpreter->ResizeInputTensor(interpreter->inputs()[0], shape) ==
                    kTfLiteOk);
          return absl::OkStatus();
        }));
    // The model's layers may not all follow the new shape the way the
    // anchors expect; decoding must never index past an output.
    RETURN_IF_ERROR(CheckOutputGrids());
  }
  output_scores_size_ = 0;
  output_scores_.resize(num_classes_);
  for (int i = 0; i < num_output_layers_; ++i) {
    const int64_t locations_size = ElementCount(interpreter_->output_tensor(2 * i));
    int64_t scores_size = ElementCount(interpreter_->output_tensor(2 * i + 1));
    // Both sides are the anchor count times the same factors if the scores include a background.
    // For 19 x 19 cells of 3 anchors, 1083 in all, with 12 numbers per box and one class: 12996 *
    // 2 = 2166 * 12. Dividing the scores by 2 then gives back 1083. Cross-multiplying avoids a
    // division that could hide a remainder.
    if (locations_size * (num_classes_ + 1) == scores_size * code_size_) {
      scores_without_background_ = false;
      scores_size /= num_classes_ + 1;
    } else {
      RET_CHECK(locations_size * num_classes_ == scores_size * code_size_);
      scores_size /= num_classes_;
    }
    output_scores_sizes_[i] = static_cast<int>(scores_size);
    output_scores_size_ += output_scores_sizes_[i];
  }
  // One row per class, each holding the anchors of all layers one layer after another;
  // output_scores_sizes_ gives the length of each layer's part.
  for (std::vector<float>& row : output_scores_) row.resize(output_scores_size_);
  // Fetched again after each resize, because allocation may move the tensor and a fallback may
  // have replaced the interpreter, leaving the old pointer stale.
  input_tensor_ = interpreter_->typed_input_tensor<uint8_t>(0);
  // Set last, so that an error return on the way here leaves the shortcut closed and the next call
  // does the work again.
  input_dims_set_ = true;
  return absl::OkStatus();
}

}  // namespace pelindor::deep_learning
