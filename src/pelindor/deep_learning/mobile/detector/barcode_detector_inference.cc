// Detection passes of the barcode detector client: scaling into the model's
// input, inference, thresholding in logit space, anchor decoding and the
// suppression of overlaps within and across scales.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "absl/strings/str_cat.h"
#include "base/logging.h"
#include "libyuv/scale.h"
#include "lumora_vision/image/gray_buffer.h"
#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/deep_learning/mobile/detector/barcode_detector_client.h"
#include "pelindor/deep_learning/mobile/detector/detection_nms.h"
#include "pelindor/deep_learning/mobile/detector/thin_detections.h"
#include "pelindor/mobile/luminance.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_macros.h"

namespace pelindor::deep_learning {
namespace {

// Detections per scale that enter suppression in class-agnostic mode.
constexpr size_t kMaxClassAgnosticCandidates = 15;
// Beyond this side a scaled image is not run: the input tensor's byte count
// must stay far inside int.
constexpr float kMaxScaledSide = 16384;
// The least multiple of the base scale at which tiles are worth their
// passes.
constexpr float kMinTileGain = 2.0f;
// How far below the threshold (in logits) an anchor still counts as a faint
// sight of a symbol: a symbol of a few input pixels scores a few logits
// below the symbols the model was trained to report.
constexpr double kFaintLogitMargin = 3;
// The most the base pass enlarges an image. Fitted to the whole input, an
// image of a few tens of pixels would pay the full input's pass where each
// of its pixels is already a block of ten by ten input pixels: a 19-pixel
// image runs at 190 x 190, about a third of the pass. Measured on rendered
// and degraded symbols of 30-40 pixels: no read lost at ten times, one at
// eight.
constexpr float kMaxBaseEnlargement = 10;
// The most further looks at the stretches a closer look leaves unseen. On
// rendered eight-row rectangles a second one moved three more symbols (the
// first look's part and the rest's together fell short of the length), a
// third none.
constexpr int kMaxStretchLooks = 2;

// The arguments a pass over a caller's image needs; `result` is emptied
// when they are sound.
absl::Status StartPass(const char* name, const uint8_t* pixels, int width, int height,
                       int bytes_per_line, DetectorResult* result) {
  if (pixels == nullptr || result == nullptr || width < 1 || height < 1 ||
      bytes_per_line < width) {
    return absl::InvalidArgumentError(absl::StrCat(
        name, " needs pixels, a result and a positive size within the row stride"));
  }
  result->detections.clear();
  result->faint.clear();
  result->tiles.clear();
  return absl::OkStatus();
}

DetectorResult ExtractBarcodes(const DetectorResult& detections, Detection::BarcodeType type) {
  DetectorResult extracted;
  for (const Detection& detection : detections.detections) {
    if (detection.barcode_type == type) extracted.detections.push_back(detection);
  }
  return extracted;
}

// The side of a scaled image as the detection pass rounds it (kept in float:
// an absurd scale must not overflow an int).
float ScaledSize(int size, float scale) {
  return std::round(static_cast<float>(size) * scale);
}

void Append(const DetectorResult& from, DetectorResult* to) {
  to->detections.insert(to->detections.end(), from.detections.begin(), from.detections.end());
}

}  // namespace

absl::Status BarcodeDetectorClient::Detect(const uint8_t* pixels, int width, int height,
                                           const RecognitionOptions& options,
                                           DetectorResult* result) {
  return Detect(pixels, width, height, width, options, result);
}

absl::Status BarcodeDetectorClient::Detect(const uint8_t* pixels, int width, int height,
                                           int bytes_per_line, const RecognitionOptions& options,
                                           DetectorResult* result) {
  absl::MutexLock lock(&mutex_);
  if (pixels == nullptr || result == nullptr || width < 1 || height < 1 ||
      bytes_per_line < width) {
    return absl::InvalidArgumentError(
        "Detect needs pixels, a result and a positive size within the row stride");
  }
  result->detections.clear();
  const float base_scale = BaseScale(width, height);
  std::set<float> scales = {base_scale};
  const bool kestrix = options_.compute_settings().tflite_settings().delegate() ==
                       acceleration::KESTRIX;
  if (!kestrix) {
    for (const float extra : options.multi_scale_detection_options.extra_scales) {
      if (extra > 0 && std::isfinite(extra)) scales.insert(extra * base_scale);
    }
  }
  CHECK(scales.size() >= 1);
  result->faint.clear();
  result->tiles.clear();
  std::vector<Pass> passes;
  for (const float scale : scales) passes.push_back({scale, {0, 0, width, height}});
  RETURN_IF_ERROR(
      DetectPasses(pixels, bytes_per_line, passes, base_scale, false, options, result));
  return LookCloserAtThin(pixels, width, height, bytes_per_line, base_scale, options, result);
}

absl::Status BarcodeDetectorClient::LookCloserAtThin(const uint8_t* pixels, int width,
                                                     int height, int bytes_per_line,
                                                     float base_scale,
                                                     const RecognitionOptions& options,
                                                     DetectorResult* result) {
  // A delegate's fixed input cannot take the crop's shape.
  if (fixed_input_size_ || options.use_qr_mobilenet_v3) return absl::OkStatus();
  bool changed = false;
  std::vector<uint8_t> upright;
  // The look's detections, in the image's pixels.
  const auto look_at = [&](const CloserLook& look, DetectorResult* seen) -> absl::Status {
    if (!look.upright_to_image.has_value()) {
      return DetectPasses(pixels, bytes_per_line, {{look.scale, look.region}}, 0, false, options,
                          seen);
    }
    const TileRect& crop = look.region;
    upright.resize(static_cast<size_t>(crop.width) * static_cast<size_t>(crop.height));
    Luminance source(pixels, width, height);
    source.row_stride = bytes_per_line;
    Luminance destination(upright.data(), crop.width, crop.height);
    Warp(source, *look.upright_to_image, false, &destination);
    RETURN_IF_ERROR(
        DetectPasses(upright.data(), crop.width, {{look.scale, crop}}, 0, false, options, seen));
    for (Detection& d : seen->detections) d = OnImage(d, *look.upright_to_image);
    return absl::OkStatus();
  };
  const float clear_logit = static_cast<float>(score_threshold_logit_);
  for (Detection& detection : result->detections) {
    const std::optional<CloserLook> look = CloserLookAt(detection, width, height, base_scale);
    if (!look.has_value()) continue;
    DetectorResult seen;
    RET_CHECK_OK(look_at(*look, &seen));
    std::optional<Detection> reading =
        TwoDimensionalReading(detection, seen.detections, clear_logit);
    // A long rectangle outgrows the look's largest anchors: the look may see
    // one end of it clearly two-dimensional and take the rest for bars. The
    // rest, looked at on its own, is seen at a scale that fits it; where
    // that look too sees a part and leaves a stretch, the stretch gets one.
    std::vector<Detection> known = seen.detections;
    std::vector<Detection> rest;
    for (int i = 0; i < kMaxStretchLooks && !reading.has_value(); ++i) {
      const std::optional<Detection> unseen = UnseenStretch(detection, known, clear_logit);
      const std::optional<CloserLook> further =
          unseen.has_value() ? CloserLookAt(*unseen, width, height, base_scale) : std::nullopt;
      if (!further.has_value()) break;
      DetectorResult stretch;
      RET_CHECK_OK(look_at(*further, &stretch));
      rest.insert(rest.end(), stretch.detections.begin(), stretch.detections.end());
      reading = ReadingWithTheRest(detection, seen.detections, rest, clear_logit);
      // A look that sees no part there would leave the same stretch.
      if (!SeesAPart(detection, stretch.detections, clear_logit)) break;
      known.insert(known.end(), stretch.detections.begin(), stretch.detections.end());
    }
    if (!reading.has_value()) continue;
    detection = *std::move(reading);
    changed = true;
  }
  if (changed) {
    std::stable_partition(result->detections.begin(), result->detections.end(),
                          [](const Detection& d) { return d.barcode_type != Detection::ONE_D; });
  }
  return absl::OkStatus();
}

absl::Status BarcodeDetectorClient::DetectFurther(const uint8_t* pixels, int width, int height,
                                                  int bytes_per_line, float multiple,
                                                  const RecognitionOptions& options,
                                                  DetectorResult* result) {
  absl::MutexLock lock(&mutex_);
  RETURN_IF_ERROR(StartPass("DetectFurther", pixels, width, height, bytes_per_line, result));
  const float base_scale = BaseScale(width, height);
  const float scale = multiple * base_scale;
  // Beyond the image's own size the pass would only see interpolated
  // pixels; a delegate's fixed input cannot take the larger image at all.
  if (fixed_input_size_ || !(scale > base_scale && scale <= 1)) return absl::OkStatus();
  // At the finer scale a large symbol is covered by anchors that each see
  // a part of it, and a part may outscore the anchor that sees it whole.
  // Its faint sightings mark symbols still too small for it (a few tens of
  // frame pixels), which the base pass saw nothing of at all.
  return DetectPasses(pixels, bytes_per_line, {{scale, {0, 0, width, height}}}, scale, true,
                      options, result);
}

absl::Status BarcodeDetectorClient::DetectAtOwnSize(const uint8_t* pixels, int width,
                                                    int height, int bytes_per_line,
                                                    const RecognitionOptions& options,
                                                    DetectorResult* result) {
  absl::MutexLock lock(&mutex_);
  RETURN_IF_ERROR(StartPass("DetectAtOwnSize", pixels, width, height, bytes_per_line, result));
  if (fixed_input_size_ || !(BaseScale(width, height) > 1)) return absl::OkStatus();
  return DetectPasses(pixels, bytes_per_line, {{1.0f, {0, 0, width, height}}}, 1.0f, false,
                      options, result);
}

absl::Status BarcodeDetectorClient::DetectAround(const uint8_t* pixels, int width, int height,
                                                 int bytes_per_line, float multiple,
                                                 absl::Span<const Point> centres,
                                                 size_t max_tiles,
                                                 const RecognitionOptions& options,
                                                 DetectorResult* result) {
  absl::MutexLock lock(&mutex_);
  RETURN_IF_ERROR(StartPass("DetectAround", pixels, width, height, bytes_per_line, result));
  const float base_scale = BaseScale(width, height);
  // Past the image's own scale a tile would hold interpolated pixels only.
  const float scale = std::min(multiple * base_scale, 1.0f);
  // Where that cap leaves the tiles under twice the base scale (an image
  // not much larger than the model's input), they would see the spots at
  // about the resolution of a whole-image pass at 1.5 times the base scale,
  // for the price of several passes.
  if (fixed_input_size_ || !(scale >= kMinTileGain * base_scale) || input_size_ < 1) {
    return absl::OkStatus();
  }
  // The tile's side in image pixels, so that its scaled side fits the input.
  const float side = std::floor(static_cast<float>(input_size_) / scale);
  std::vector<Pass> passes;
  for (const TileRect& tile :
       TilesAround(width, height, static_cast<int>(side), centres, max_tiles)) {
    passes.push_back({scale, tile});
    result->tiles.push_back({static_cast<float>(tile.x), static_cast<float>(tile.y),
                             static_cast<float>(tile.x + tile.width),
                             static_cast<float>(tile.y + tile.height)});
  }
  if (passes.empty()) return absl::OkStatus();
  return DetectPasses(pixels, bytes_per_line, passes, 0, false, options, result);
}

float BarcodeDetectorClient::BaseScale(int width, int height) const {
  return std::min(static_cast<float>(input_size_) / static_cast<float>(std::max(width, height)),
                  kMaxBaseEnlargement);
}

absl::Status BarcodeDetectorClient::DetectPasses(const uint8_t* pixels, int bytes_per_line,
                                                 const std::vector<Pass>& ascending,
                                                 float faint_scale, bool add_enclosing,
                                                 const RecognitionOptions& options,
                                                 DetectorResult* result) {
  const bool sorting_break_tie_with_area_score = ascending.size() > 1;

  // The interpreter keeps the input shape of the last pass, and reshaping
  // it costs about as much as a small pass. When the previous call ended on
  // this call's last pass's shape (the frames of a camera have one size),
  // the passes run last first, so that a stream of frames reshapes once per
  // frame rather than once per pass. The per-pass results are merged in
  // ascending order whichever order they ran in. Class-agnostic mode keeps
  // the last pass's suppression, so it always ends on the largest scale.
  std::vector<size_t> order(ascending.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const Pass& last = ascending.back();
  if (!options.use_qr_mobilenet_v3 && ascending.size() > 1 && input_dims_set_ &&
      ScaledSize(last.region.width, last.scale) == static_cast<float>(input_width_) &&
      ScaledSize(last.region.height, last.scale) == static_cast<float>(input_height_)) {
    std::reverse(order.begin(), order.end());
  }

  std::vector<DetectorResult> oned_per_scale(ascending.size());
  std::vector<DetectorResult> twod_per_scale(ascending.size());
  std::vector<DetectorResult> dovra_per_scale(ascending.size());
  DetectorResult twod_candidates;
  for (const size_t index : order) {
    const Pass& pass = ascending[index];
    const TileRect& region = pass.region;
    const uint8_t* origin =
        pixels + static_cast<size_t>(region.y) * static_cast<size_t>(bytes_per_line) +
        static_cast<size_t>(region.x);
    DetectorResult thresholded_barcodes;
    DetectorResult faint;
    const bool wants_faint = pass.scale == faint_scale && !options.use_qr_mobilenet_v3;
    RET_CHECK_OK(DetectPass(origin, region.width, region.height, bytes_per_line, pass.scale,
                            &thresholded_barcodes, wants_faint ? &faint : nullptr));
    ShiftDetections(static_cast<float>(region.x), static_cast<float>(region.y),
                    &thresholded_barcodes.detections);
    if (options.use_qr_mobilenet_v3) {
      std::vector<Detection>& list = thresholded_barcodes.detections;
      std::sort(list.begin(), list.end(), [](const Detection& a, const Detection& b) {
        return a.raw_score > b.raw_score;
      });
      list.resize(std::min(list.size(), kMaxClassAgnosticCandidates));
      for (Detection& detection : list) detection.SortKeypoints();
      const bool area_score_override = false;
      RET_CHECK_OK(PerformNms(thresholded_barcodes, options_, area_score_override,
                              sorting_break_tie_with_area_score, result));
      continue;
    }
    for (Detection& detection : thresholded_barcodes.detections) detection.SortKeypoints();
    if (add_enclosing) {
      for (const Detection& detection : thresholded_barcodes.detections) {
        if (detection.barcode_type != Detection::ONE_D) {
          twod_candidates.detections.push_back(detection);
        }
      }
    }
    const bool area_score_override = false;
    DetectorResult nms_result;
    RET_CHECK_OK(PerformNms(thresholded_barcodes, options_, area_score_override,
                            sorting_break_tie_with_area_score, &nms_result));
    if (wants_faint) {
      ShiftDetections(static_cast<float>(region.x), static_cast<float>(region.y),
                      &faint.detections);
      for (Detection& detection : faint.detections) detection.SortKeypoints();
      // A symbol whose detection lost to its neighbour's of the other
      // family is seen nowhere else: it joins the faint sightings (and,
      // scored above them, leads them), so the reads beside others still
      // reach it.
      for (Detection& detection : SuppressedAcrossFamilies(
               thresholded_barcodes, nms_result, options_.nms_overlap_threshold())) {
        faint.detections.push_back(std::move(detection));
      }
      // Within each family only: a faint sighting of one family over a
      // symbol must not hide one of the other family beside it when a
      // model's logits move by a step.
      DetectorResult kept;
      RET_CHECK_OK(PerformNmsWithinFamilies(
          faint, {options_.max_detections(), options_.nms_overlap_threshold()}, &kept));
      result->faint = std::move(kept.detections);
    }
    oned_per_scale[index] = ExtractBarcodes(nms_result, Detection::ONE_D);
    twod_per_scale[index] = ExtractBarcodes(nms_result, Detection::TWO_D);
    dovra_per_scale[index] = ExtractBarcodes(nms_result, Detection::DOVRA);
  }
  if (options.use_qr_mobilenet_v3) return absl::OkStatus();

  DetectorResult twod_barcodes;
  for (size_t i = 0; i < ascending.size(); ++i) {
    Append(twod_per_scale[i], &twod_barcodes);
    Append(dovra_per_scale[i], &twod_barcodes);
  }
  std::vector<Detection> faint = std::move(result->faint);
  RET_CHECK_OK(PerformNms(twod_barcodes, options_, false, sorting_break_tie_with_area_score,
                          result));
  if (add_enclosing) AddEnclosingDetections(twod_candidates, result);
  DetectorResult oned_barcodes;
  for (const DetectorResult& list : oned_per_scale) Append(list, &oned_barcodes);
  DetectorResult nms_oned_barcodes;
  RET_CHECK_OK(PerformNms(oned_barcodes, options_, true, sorting_break_tie_with_area_score,
                          &nms_oned_barcodes));
  Append(nms_oned_barcodes, result);
  result->faint = std::move(faint);
  return absl::OkStatus();
}

absl::Status BarcodeDetectorClient::DetectBarcodes(const uint8_t* pixels, int width, int height,
                                                   int bytes_per_line, float scale,
                                                   DetectorResult* barcodes) {
  return DetectPass(pixels, width, height, bytes_per_line, scale, barcodes, nullptr);
}

absl::Status BarcodeDetectorClient::DetectPass(const uint8_t* pixels, int width, int height,
                                               int bytes_per_line, float scale,
                                               DetectorResult* barcodes, DetectorResult* faint) {
  lumora_vision::image::GrayBuffer image(const_cast<uint8_t*>(pixels), bytes_per_line, height,
                                         bytes_per_line);
  if (bytes_per_line != width) {
    CHECK(image.Crop(0, 0, width - 1, height - 1));
  }
  const float scaled_width_f = ScaledSize(width, scale);
  const float scaled_height_f = ScaledSize(height, scale);
  // A scale that leaves no pixel in one direction, or an absurdly large one,
  // has nothing the model could run on: the pass is skipped.
  if (!(scaled_width_f >= 1 && scaled_height_f >= 1 && scaled_width_f <= kMaxScaledSide &&
        scaled_height_f <= kMaxScaledSide)) {
    VLOG(1) << "Detector pass skipped: " << width << " x " << height << " at scale " << scale;
    return absl::OkStatus();
  }
  const int scaled_width = static_cast<int>(scaled_width_f);
  const int scaled_height = static_cast<int>(scaled_height_f);
  RET_CHECK_OK(SetInputDims(scaled_width, scaled_height));
  RET_CHECK(input_tensor_ != nullptr);
  if (fixed_input_size_) {
    // An accelerator's input cannot grow; a scale that does not fit is left
    // out rather than cut.
    if (scaled_width > input_width_ || scaled_height > input_height_) {
      VLOG(1) << "Detector pass skipped: " << scaled_width << " x " << scaled_height
              << " exceeds the fixed input " << input_width_ << " x " << input_height_;
      return absl::OkStatus();
    }
    std::memset(input_tensor_, 0, static_cast<size_t>(input_bytes_));
    libyuv::ScalePlane(pixels, bytes_per_line, width, height, input_tensor_, input_width_,
                       scaled_width, scaled_height, libyuv::kFilterBilinear);
  } else {
    lumora_vision::image::GrayBuffer input(input_tensor_, scaled_width, scaled_height,
                                           scaled_width);
    // The resize kernel refuses some extreme shapes; the input then holds
    // no image and the pass is not run.
    if (!image.Resize(&input)) {
      VLOG(1) << "Detector pass skipped: the resize refused " << width << " x " << height
              << " to " << scaled_width << " x " << scaled_height;
      return absl::OkStatus();
    }
  }
  RET_CHECK_OK(Inference());
  RET_CHECK_OK(DecodeAnchors(barcodes, faint, 1 / scale));
  return absl::OkStatus();
}

absl::Status BarcodeDetectorClient::Inference() {
  RET_CHECK(input_dims_set_);
  RET_CHECK(interpreter_->Invoke() == kTfLiteOk);
  int current_scores_index = 0;
  const int columns = scores_without_background_ ? num_classes_ : num_classes_ + 1;
  const int first_class = scores_without_background_ ? 0 : 1;
  for (int i = 0; i < num_output_layers_; ++i) {
    const uint8_t* scores = interpreter_->typed_output_tensor<uint8_t>(2 * i + 1);
    RET_CHECK(scores != nullptr);
    const int zero_point = score_zero_points_[i];
    const float scale = score_scales_[i];
    for (int a = 0; a < output_scores_sizes_[i]; ++a, ++current_scores_index) {
      const uint8_t* row = scores + static_cast<size_t>(a) * columns + first_class;
      for (int c = 0; c < num_classes_; ++c) {
        output_scores_[c][current_scores_index] =
            static_cast<float>(static_cast<int>(row[c]) - zero_point) * scale;
      }
    }
  }
  RET_CHECK_EQ(current_scores_index, output_scores_size_);
  return absl::OkStatus();
}

std::vector<float> BarcodeDetectorClient::CalculateLocations(int layer, int anchor) const {
  const uint8_t* boxes = interpreter_->typed_output_tensor<uint8_t>(2 * layer);
  std::vector<float> locations(code_size_);
  const uint8_t* code = boxes + static_cast<size_t>(anchor) * code_size_;
  for (int k = 0; k < code_size_; ++k) {
    locations[k] = static_cast<float>(static_cast<int>(code[k]) - location_zero_points_[layer]) *
                   location_scales_[layer];
  }
  return locations;
}

absl::Status BarcodeDetectorClient::DecodeThresholdedBarcodes(DetectorResult* barcodes,
                                                              float scale) {
  return DecodeAnchors(barcodes, nullptr, scale);
}

absl::Status BarcodeDetectorClient::DecodeAnchors(DetectorResult* barcodes,
                                                  DetectorResult* faint, float scale) {
  const double faint_floor = score_threshold_logit_ - kFaintLogitMargin;
  int current_scores_index = 0;
  const int layers = std::min(num_output_layers_, max_decoded_layers_);
  for (int k = 0; k < layers; ++k) {
    const AnchorLayer& layer = options_.anchor_layers().anchor_layer(k);
    const int stride_y = static_cast<int>(layer.stride_y());
    const int stride_x = static_cast<int>(layer.stride_x());
    const int rows = (input_height_ + stride_y - 1) / stride_y;
    const int columns = (input_width_ + stride_x - 1) / stride_x;
    const int anchors_per_cell = layer.anchor_width_size();
    int layer_anchor_index = 0;
    for (int r = 0; r < rows; ++r) {
      const float anchor_y = static_cast<float>(r * stride_y + static_cast<int>(layer.offset_y()));
      for (int c = 0; c < columns; ++c) {
        const float anchor_x =
            static_cast<float>(c * stride_x + static_cast<int>(layer.offset_x()));
        for (int j = 0; j < anchors_per_cell; ++j) {
          for (int m = 0; m < num_classes_; ++m) {
            const float s = output_scores_[m][current_scores_index];
            DetectorResult* into = barcodes;
            if (!(static_cast<double>(s) >= score_threshold_logit_)) {
              if (faint == nullptr || !(static_cast<double>(s) >= faint_floor)) continue;
              into = faint;
            }
            Detection detection{};
            detection.raw_score = s;
            detection.score = static_cast<float>(1 / (1 + std::exp(-static_cast<double>(s))));
            detection.barcode_type = static_cast<Detection::BarcodeType>(m);
            const std::vector<float> locations = CalculateLocations(k, layer_anchor_index);
            RET_CHECK_OK(DecodeBarcode(&locations[0], anchor_x, anchor_y, layer.anchor_width(j),
                                       layer.anchor_height(j), scale, &detection));
            into->detections.push_back(detection);
          }
          ++current_scores_index;
          ++layer_anchor_index;
        }
      }
    }
  }
  RET_CHECK_LE(current_scores_index, output_scores_size_);
  return absl::OkStatus();
}

absl::Status BarcodeDetectorClient::DecodeBarcode(const float* locations, float anchor_x,
                                                  float anchor_y, float anchor_width,
                                                  float anchor_height, float scale,
                                                  Detection* detection) {
  const float centre_y = anchor_y + locations[0] / box_coder_scales_[1] * anchor_height;
  const float centre_x = anchor_x + locations[1] / box_coder_scales_[0] * anchor_width;
  const float h = std::exp(locations[2] / box_coder_scales_[3]) * anchor_height;
  const float w = std::exp(locations[3] / box_coder_scales_[2]) * anchor_width;
  BoundingBox& box = detection->bounding_box;
  box.xmin = (centre_x - w / 2) * scale;
  box.ymin = (centre_y - h / 2) * scale;
  box.xmax = (centre_x + w / 2) * scale;
  box.ymax = (centre_y + h / 2) * scale;
  if (num_keypoints_ == 0) {
    detection->keypoints = {Point{box.xmin, box.ymin}, Point{box.xmax, box.ymin},
                            Point{box.xmax, box.ymax}, Point{box.xmin, box.ymax}};
    return absl::OkStatus();
  }
  for (int i = 0; i < num_keypoints_; ++i) {
    detection->keypoints[i].x =
        (anchor_x + locations[4 + 2 * i + 1] / keypoint_coder_scales_[0] * anchor_width) * scale;
    detection->keypoints[i].y =
        (anchor_y + locations[4 + 2 * i] / keypoint_coder_scales_[1] * anchor_height) * scale;
  }
  return absl::OkStatus();
}

}  // namespace pelindor::deep_learning
