#include "pelindor/deep_learning/mobile/pelindor_v3.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "base/logging.h"
#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/deep_learning/mobile/bar_direction.h"
#include "pelindor/deep_learning/mobile/convert_to_proto.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/deep_learning/mobile/decoder_strips.h"
#include "pelindor/deep_learning/mobile/decoder/oned_decoder_models.h"
#include "pelindor/deep_learning/mobile/foreshortened_crop.h"
#include "pelindor/deep_learning/mobile/further_detection.h"
#include "pelindor/deep_learning/mobile/rescue_crops.h"
#include "pelindor/deep_learning/mobile/row_sharpening.h"
#include "pelindor/deep_learning/mobile/strip_image.h"
#include "pelindor/deep_learning/mobile/unread_parts.h"
#include "pelindor/deep_learning/mobile/whole_image_rows.h"
#include "pelindor/deep_learning/mobile/whole_image_data_matrix.h"
#include "pelindor/mobile/tracing.h"
#include "pelindor/mobile/value_parsers/value_parser.h"

namespace pelindor::deep_learning {
namespace {

// Largest image side the engine accepts: beyond it the detector's scaled
// sizes and the crops' pixel counts leave the ranges they are computed in.
constexpr int kMaxImageSide = 32768;
// The one-dimensional formats the neural decoder reads.
constexpr int32_t kOnedFormats = 0x6EF;
// Tallest strip cut for the bar-direction vote.
constexpr int kMaxStripHeight = 64;
// No detection on an accepted image is longer than its diagonal; longer
// keypoint spans come from a failing model and get no strip.
constexpr float kMaxStripLength = 2.0f * kMaxImageSide;
// At most this many unread one-dimensional detections of an image get the
// decoder's further strips: each costs up to sixteen decodes (a third reads
// one stress image more than two, a fourth nothing more).
constexpr int kMaxFurtherStripDetections = 3;
// The margin of the ladder's crops, a fraction of the code's sides.
constexpr float kLadderCropMargin = 0.2f;
// The least foreshortening (the module width at one end of a linear
// detection over that at the other) whose evened crop is read after
// everything else failed: the ladder reads a symbol in a mild slant, and
// a face-on one's estimate stays well under it.
constexpr float kMinForeshortening = 2.0f;
// The evened crop's scale: a bar every this many pixels on average, three
// pixels a module or so in most linear formats.
constexpr float kEvenedPixelsPerBar = 10;
// How far apart, as a ratio, the wide and narrow elements of each Code 39
// and Codabar character read in an evened view must be (see
// OnedRecognitionOptions::min_wide_to_narrow). The view's far end is
// magnified from modules of about a pixel, and with no check character a
// character whose wide and narrow elements came out within a pixel or two
// of each other is a coin's toss between it and a neighbouring one. Both
// views are evened from the same pixels, so their agreeing does not settle
// it.
constexpr float kEvenedMinWideToNarrow = 1.15f;
// At most this many unread detections of an image are read evened, each
// a read of the road over its crop (and, where that reads a text, a second
// one over its perspective crop's).
constexpr int kMaxForeshortenedViews = 2;
// The sharpened further strips: as the rescue crops sharpen theirs.
constexpr float kDecoderSharpeningSigma = 2;
constexpr float kDecoderSharpeningAmount = 2;

std::vector<pelindor::Point> KeypointCorners(const Detection& detection) {
  std::vector<pelindor::Point> corners;
  corners.reserve(detection.keypoints.size());
  for (const Point& keypoint : detection.keypoints) {
    corners.emplace_back(keypoint.x, keypoint.y);
  }
  return corners;
}

// The detector's keypoints outline a symbol, and no symbol the readers take
// has fewer than ten modules along its longest side (the smallest Data
// Matrix) or is read at under a pixel a module. A detection shorter than
// this along its longest side outlines nothing they could read, yet its
// crops are magnified to the readers' working size and read by every reader
// and rescue. (Detections a little larger do read: a 19-pixel Aztec symbol
// was found by one shorter than 16.)
constexpr float kMinReadableSide = 10;

bool TooSmallForAnySymbol(const Detection& detection) {
  return std::max(detection.Width(), detection.Height()) < kMinReadableSide;
}

// The largest short side, in input-image pixels, of a detection whose
// nearby boxes are read: a symbol of up to about fifty modules at two
// pixels a module, whose read hangs on where its box lies. A larger one (a
// symbol filling a small image) reads on its own box or not at all, and each
// of its nearby crops would cost several times the input image's pixels.
constexpr float kMaxNearbyBoxesSide = 100;

// The longest side of an image whose base and further passes' small
// detections get the nearby boxes too: a symbol cut out or photographed on
// its own, whose corners the detector puts a pixel off as on the
// thresholded image. A camera frame does not pay for them.
constexpr int kMaxNearbyBoxesImageSide = 400;

bool SmallEnoughForNearbyBoxes(const Luminance& luminance) {
  return std::max(luminance.width, luminance.height) <= kMaxNearbyBoxesImageSide;
}

// The longest side of an image whose two-dimensional detections reaching
// its edge are read framed in a light border before the ladder: a symbol
// cut out or photographed on its own, whose edge is the image's. In a
// camera frame such a detection is mostly texture the frame cuts through,
// and its framed crop (a wide margin, magnified) costs as much as a ladder.
constexpr int kMaxFramedFirstImageSide = 400;

bool CutOutOnItsOwn(const Luminance& luminance) {
  return std::max(luminance.width, luminance.height) <= kMaxFramedFirstImageSide;
}

// Whether `detection`, mapped into the input image by `to_input`, is short
// enough on its shorter side for the nearby boxes.
bool SmallInInputImage(const Detection& detection, const PerspectiveTransform& to_input) {
  Detection input;
  return MappedDetection(detection, to_input, &input) &&
         std::min(input.Width(), input.Height()) <= kMaxNearbyBoxesSide;
}

// `options` with the search for Aztec bullseyes a blot breaks, for the
// first crops of the detections of the base pass, the own-size look and the
// thresholded image. The further passes' and tiles' detections, mostly
// texture in a photograph, and the rescues do without it: it costs a few
// million instructions on every crop where no symbol is.
RecognitionOptions WithBrokenBullseyes(const RecognitionOptions& options) {
  RecognitionOptions with = options;
  with.aztec_broken_bullseyes = true;
  return with;
}

// One crop of `type` and one recognition of it; true when it appended at
// least one barcode. With `keep_proportions`, a two-dimensional detection's
// perspective crop is not made square.
bool RecognizeInternal(const Context& context, const BarcodeRecognizer& recognizer,
                       DetectionCrops& crops, const RecognitionOptions& options,
                       TransformType type, std::vector<Barcode>* barcodes,
                       bool keep_proportions = false) {
  std::string name = "Crop_" + GetTransformTypeString(type) + (keep_proportions ? "_Kept" : "");
  DetectionCrops::Crop* made;
  {
    ScopedLatencyLogger scope(name, context);
    made = crops.Get(type, kLadderCropMargin, keep_proportions);
    if (made == nullptr) return false;
  }
  const CropBarcodeOutput& output = made->output;
  const Luminance crop(output.pixels.data(), output.width, output.height);
  LogImage(context, std::move(name), crop);

  std::vector<Barcode> list;
  std::array<float, 8> quad = output.quad;
  recognizer.Recognize(context, crop, options, type == BBOX ? nullptr : &quad, &list,
                       &made->binarized);
  return AppendTransformedBarcodes(output.crop_to_image, list, barcodes);
}

// At most this many reads of the parts of a one-dimensional box beyond what
// its ladder read: a row of three or four codes taken for one.
constexpr int kMaxPartReads = 4;

// The parts of a one-dimensional box beyond what its ladder read, each read
// by the classical readers as a box of its own, and their parts in turn.
// Only a box something was read from pays for them.
void ReadUnreadParts(const Context& context, const BarcodeRecognizer& recognizer,
                     const Luminance& luminance, const Detection& detection,
                     const RecognitionOptions& options, std::vector<Barcode>* found) {
  std::vector<Detection> todo = UnreadParts(detection, *found);
  for (int reads = 0; reads < kMaxPartReads && !todo.empty(); ++reads) {
    const Detection part = todo.back();
    todo.pop_back();
    DetectionCrops crops(luminance, part, options);
    std::vector<Barcode> list;
    if (!RecognizeInternal(context, recognizer, crops, options, AFFINE, &list) &&
        !RecognizeInternal(context, recognizer, crops, options, PERSPECTIVE, &list)) {
      continue;
    }
    LogEvent(context, "decoded_unread_part", "oned");
    for (Detection& next : UnreadParts(part, list)) todo.push_back(std::move(next));
    found->insert(found->end(), list.begin(), list.end());
  }
}

// The mean of a barcode's four corners.
pelindor::Point CornersCentre(const std::vector<pelindor::Point>& corners) {
  return {(corners[0].x + corners[1].x + corners[2].x + corners[3].x) * 0.25f,
          (corners[0].y + corners[1].y + corners[2].y + corners[3].y) * 0.25f};
}

// Whether `detection` lies on a symbol already read: its centre inside the
// corners of a barcode read or of a detection read from, or the centre of
// such a detection inside it. Linear barcodes' corners hug their scan lines,
// so the detections they were read from are consulted too.
bool LiesOnRead(const Detection& detection, const std::vector<Barcode>& read,
                const std::vector<const Detection*>& read_from) {
  const pelindor::Point centre = Centre(detection.keypoints);
  for (const Barcode& barcode : read) {
    if (barcode.corner_point.size() == 4 && Inside(centre, barcode.corner_point.data())) {
      return true;
    }
  }
  for (const Detection* other : read_from) {
    if (Inside(centre, other->keypoints.data()) ||
        Inside(Centre(other->keypoints), detection.keypoints.data())) {
      return true;
    }
  }
  return false;
}

// A symbol beside others in one image (codes side by side on a parcel
// label or a shelf edge) that the base pass scored only faintly, or merged
// into one linear box with its neighbours, is left unread once anything was
// read, since the further passes run only on images nothing was read from.
// The faint detections of the base pass are read there instead, best first
// and down to this score: below it they are mostly texture.
constexpr float kMinBesideScore = 0.3f;
// At most this many of them: each costs a detection's ladder.
constexpr size_t kMaxBeside = 3;

// The faint detections `faint` that may hold a symbol beside those read
// (`read`, from the detections `read_from`): those off every detection
// `detected`, and the unread parts of a linear one that runs over reads.
// One on a detection left unread repeats it: the ladder and the rescues
// have been there.
std::vector<Detection> FaintBesideReads(const std::vector<Detection>& faint,
                                        const std::vector<const Detection*>& detected,
                                        const std::vector<Barcode>& read,
                                        const std::vector<const Detection*>& read_from) {
  std::vector<Detection> beside;
  for (const Detection& detection : faint) {
    if (beside.size() >= kMaxBeside) break;
    if (!(detection.score >= kMinBesideScore)) continue;
    if (!LiesOnRead(detection, read, read_from)) {
      if (!LiesOnRead(detection, {}, detected)) beside.push_back(detection);
      continue;
    }
    if (detection.barcode_type != Detection::ONE_D) continue;
    std::vector<Barcode> inside;
    for (const Barcode& barcode : read) {
      if (barcode.corner_point.size() == 4 &&
          Inside(CornersCentre(barcode.corner_point), detection.keypoints.data())) {
        inside.push_back(barcode);
      }
    }
    for (Detection& part : UnreadParts(detection, inside)) {
      if (beside.size() >= kMaxBeside) break;
      if (!LiesOnRead(part, read, read_from)) beside.push_back(std::move(part));
    }
  }
  return beside;
}

// A long symbol that the base pass outlines only in part (one end of a
// Data Matrix rectangle of eight rows, seen as two-dimensional) and sees
// whole only as the other family: that wider sighting loses the
// suppression to the partial detection and joins the faint ones, and no
// attempt on the partial box can read the symbol. Where the base pass read
// nothing, such a sighting (its box holding the detection's centre and at
// least this many times its area) is read as a detection of its own: its
// ladder and rescues, which try the other family's readers too. At most
// kMaxBeside of them, from kMinBesideScore up, as the reads beside.
constexpr float kMinWiderSighting = 1.5f;

std::vector<Detection> WiderSightingsOfOtherFamily(const std::vector<Detection>& faint,
                                                   const std::vector<Detection>& detections) {
  std::vector<Detection> wider;
  for (const Detection& sighting : faint) {
    if (wider.size() >= kMaxBeside) break;
    if (!(sighting.score >= kMinBesideScore)) continue;
    for (const Detection& detection : detections) {
      if ((detection.barcode_type == Detection::ONE_D) ==
          (sighting.barcode_type == Detection::ONE_D)) {
        continue;
      }
      if (Inside(Centre(detection.keypoints), sighting.keypoints.data()) &&
          sighting.Area() >= kMinWiderSighting * detection.Area()) {
        wider.push_back(sighting);
        break;
      }
    }
  }
  return wider;
}

// The longest side of an image first seen by the detector at its own scale
// (ReadAtOwnSize) with the full look, ladders and rescues: one the base pass
// enlarges 5/3 times or more, so that the look costs little over a third of
// that pass.
constexpr int kMaxOwnSizeImageSide = 192;
// Above it and up to the detector's input side, the base pass enlarges the
// image less, and a failed full look (a photograph read only by the last
// attempts) would pay for its rescues twice: the look there is a quick one,
// without the rescues and only where no sign speaks against it.
constexpr int kMaxQuickLookImageSide = 320;
// A detection of the quick look scored below this logit (a sigmoid of
// 0.82) is a sign that the image's own scale shows it doubtfully: the image
// goes to the base pass before any ladder.
constexpr float kMinQuickLookLogit = 1.5f;

// The frame of a one-dimensional detection that the decoder's strips are
// cut from: the edge the code runs along, by the bars' direction in a strip
// from the middle of its short leading edge.
struct OnedFrame {
  // Maps the image to the frame, the code along +x from a tenth of its
  // length in.
  AffineMatrix to_decoder;
  float scan_length = 0;
  float across_length = 0;
};

bool FindOnedFrame(const Luminance& luminance, const Detection& detection, bool fast,
                   OnedFrame* frame) {
  const float width = detection.Width();
  const float height = detection.Height();
  const bool upright = height > width;
  const std::array<Point, 4>& k = detection.keypoints;

  // (a, b) is the short leading edge; a towards e runs along the code.
  const Point a = upright ? k[1] : k[0];
  const Point b = upright ? k[0] : k[3];
  const Point e = upright ? k[2] : k[1];

  // A strip from the middle of the leading edge along the code decides
  // whether the bars run across the scan edge 0-1 or 1-2.
  // Capped before the conversion, which a span beyond int could not survive.
  const int strip_height = static_cast<int>(
      std::min(Distance(a, b), static_cast<float>(kMaxStripHeight)));
  const Point centre{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
  AffineMatrix rotation = CalculateRotationMatrix(-Angle(a, e), centre.x, centre.y);
  rotation[2] -= centre.x;
  rotation[5] -= std::max(centre.y - static_cast<float>(strip_height / 2), 0.0f);
  const float strip_length = std::max(height, width);

  float sum_x = 0;
  float sum_y = 0;
  if (strip_height > 0 && strip_length < kMaxStripLength) {
    const int strip_width = static_cast<int>(strip_length);
    std::vector<uint8_t> strip(
        static_cast<size_t>(strip_length * static_cast<float>(strip_height)), 0);
    Luminance strip_view;
    strip_view.data = strip.data();
    strip_view.width = strip_width;
    strip_view.height = strip_height;
    strip_view.row_stride = strip_width;
    if (!WarpAffine(luminance, rotation, fast, &strip_view)) return false;
    GradientSums(strip.data(), strip_width, strip_height, &sum_x, &sum_y);
  }

  const int scan_edge = ((sum_y > sum_x) != upright) ? 1 : 0;
  frame->to_decoder = CalculateAffineTransform(detection, scan_edge, 0.1f, 0.0f);
  frame->scan_length = scan_edge == 1 ? height : width;
  frame->across_length = scan_edge == 1 ? width : height;
  return true;
}

}  // namespace

absl::Status ValidateLuminance(const uint8_t* data, int width, int height,
                               int row_stride) {
  if (data == nullptr) {
    return absl::InvalidArgumentError("Input luminance pixels are null.");
  }
  if (width <= 0 || height <= 0 || width >= kMaxImageSide || height >= kMaxImageSide) {
    return absl::InvalidArgumentError(absl::StrCat(
        "Input image size ", width, " x ", height,
        " is not supported: each side must be between 1 and ", kMaxImageSide - 1,
        " pixels."));
  }
  if (row_stride < width) {
    return absl::InvalidArgumentError(absl::StrCat("Input row stride ", row_stride,
                                                   " is below the image width ", width,
                                                   "."));
  }
  return absl::OkStatus();
}

PelindorV3::PelindorV3() : PelindorV3(acceleration::Acceleration::default_instance()) {}

PelindorV3::PelindorV3(const acceleration::Acceleration& acceleration) {
  BarcodeDetectorClientOptions local;
  LoadEngineDetectorModel(&local);
  LoadOnedDecoderModel(&oned_decoder_options_);
  Init(acceleration, std::move(local));
}

PelindorV3::PelindorV3(const PelindorV3Options& options)
    : oned_decoder_options_(options.oned_decoder_options()) {
  BarcodeDetectorClientOptions local = options.detector_options();
  Init(acceleration::Acceleration::default_instance(), std::move(local));
}

PelindorV3::PelindorV3(std::unique_ptr<EngineDetector> detector,
                       std::unique_ptr<EngineOnedDecoder> oned_decoder)
    : detector_client_(std::move(detector)),
      oned_decoder_client_(std::move(oned_decoder)),
      barcode_recognizer_(std::make_unique<BarcodeRecognizer>()) {}

PelindorV3::~PelindorV3() { detector_client_.reset(); }

void PelindorV3::Init(const acceleration::Acceleration& acceleration,
                      BarcodeDetectorClientOptions&& detector_options) {
  if (!detector_options.has_compute_settings()) {
    *detector_options.mutable_compute_settings() = acceleration;
  }
  if (detector_options.has_model_file() || detector_options.has_model_buffer()) {
    auto detector = CreateEngineDetector(std::move(detector_options));
    if (detector.ok()) {
      detector_client_ = *std::move(detector);
      detector_creation_status_ = absl::OkStatus();
    } else {
      detector_client_.reset();
      detector_creation_status_ = detector.status();
    }
  }
  const bool has_extractor = oned_decoder_options_.has_feature_extractor_model_file() ||
                             oned_decoder_options_.has_feature_extractor_model_buffer();
  const bool has_regressor = oned_decoder_options_.has_auto_regressor_model_file() ||
                             oned_decoder_options_.has_auto_regressor_model_buffer();
  if (has_extractor && has_regressor) {
    auto decoder = CreateEngineOnedDecoder(oned_decoder_options_);
    if (decoder.ok()) {
      oned_decoder_client_ = *std::move(decoder);
      oned_decoder_creation_status_ = absl::OkStatus();
    } else {
      oned_decoder_client_.reset();
      oned_decoder_creation_status_ = decoder.status();
    }
  }
  barcode_recognizer_ = std::make_unique<BarcodeRecognizer>();
}

absl::Status PelindorV3::CheckClients() const {
  if (detector_client_ == nullptr) {
    if (!detector_creation_status_.ok()) {
      return absl::InternalError(absl::StrCat("Barcode detector could not be created: ",
                                              detector_creation_status_.ToString()));
    }
    return absl::FailedPreconditionError("Barcode detection model is empty.");
  }
  if (oned_decoder_client_ == nullptr) {
    if (!oned_decoder_creation_status_.ok()) {
      return absl::InternalError(
          absl::StrCat("Oned barcode decoder could not be created: ",
                       oned_decoder_creation_status_.ToString()));
    }
    return absl::FailedPreconditionError("Oned barcode decoder model is empty.");
  }
  return absl::OkStatus();
}

absl::Status PelindorV3::Recognize(const Context& context, int width, int height,
                                   const uint8_t* luminance,
                                   const RecognitionOptions& options,
                                   std::vector<Barcode>* barcodes) {
  if (absl::Status valid = ValidateLuminance(luminance, width, height, width); !valid.ok()) {
    return valid;
  }
  return Recognize(context, Luminance(luminance, width, height), options, barcodes);
}

absl::Status PelindorV3::Recognize(const Context& context, const Luminance& luminance,
                                   const RecognitionOptions& options,
                                   std::vector<Barcode>* barcodes) {
  CHECK(barcodes != nullptr);
  if (absl::Status valid = ValidateLuminance(luminance.data, luminance.width,
                                             luminance.height, luminance.row_stride);
      !valid.ok()) {
    return valid;
  }
  if (absl::Status clients = CheckClients(); !clients.ok()) return clients;
  return RecognizeDetections(context, luminance, options, barcodes);
}

void PelindorV3::Recognize(const Context& context, int width, int height,
                           const uint8_t* luminance, const RecognitionOptions& options,
                           lumora_vision_pelindor::PelindorResponse* response) {
  if (luminance == nullptr) {
    response->set_status(lumora_vision_pelindor::INVALID_INPUT);
    response->set_error_message("Input luminance pixels are null.");
    return;
  }
  Luminance view;
  view.data = luminance;
  view.width = width;
  view.height = height;
  view.row_stride = width;
  Recognize(context, view, options, response);
}

void PelindorV3::Recognize(const Context& context, const Luminance& luminance,
                           const RecognitionOptions& options,
                           lumora_vision_pelindor::PelindorResponse* response) {
  if (absl::Status valid = ValidateLuminance(luminance.data, luminance.width,
                                             luminance.height, luminance.row_stride);
      !valid.ok()) {
    response->set_status(lumora_vision_pelindor::INVALID_INPUT);
    response->set_error_message(std::string(valid.message()));
    return;
  }
  if (absl::Status clients = CheckClients(); !clients.ok()) {
    response->set_status(lumora_vision_pelindor::ENGINE_ERROR);
    response->set_error_message(std::string(clients.message()));
    return;
  }
  std::vector<Barcode> barcodes;
  if (absl::Status status = RecognizeDetections(context, luminance, options, &barcodes);
      !status.ok()) {
    response->Clear();
    response->set_status(lumora_vision_pelindor::ENGINE_ERROR);
    response->set_error_message(status.ToString());
    return;
  }
  response->Clear();
  response->set_status(lumora_vision_pelindor::SUCCESS);
  for (const Barcode& barcode : barcodes) {
    *response->add_barcode() = ToProto(barcode);
  }
}

absl::Status PelindorV3::RecognizeDetections(const Context& context,
                                             const Luminance& luminance,
                                             const RecognitionOptions& options,
                                             std::vector<Barcode>* barcodes, bool region) {
  CHECK(barcodes != nullptr && luminance.data != nullptr);
  CHECK(!IsEmptyDetectionModel() && !IsEmptyDecoderModel());
  CHECK(barcode_recognizer_ != nullptr);
  ScopedLatencyLogger recognize_scope("PelindorV3::Recognize", context);

  // A small image is first seen at its own scale (see ReadAtOwnSize); its
  // base pass runs where that look does not stand for the image.
  DetectorResult own_result;
  std::vector<DetectionOutcome> own_outcomes;
  bool read_at_own_size = false;
  if (!region && detector_client_->num_keypoints() != 0) {
    absl::StatusOr<bool> own =
        ReadAtOwnSize(context, luminance, options, &own_result, &own_outcomes, barcodes);
    if (!own.ok()) return own.status();
    read_at_own_size = *own;
    // Their crops are dropped before the base pass makes its own.
    if (!read_at_own_size) own_outcomes.clear();
  }
  DetectorResult enlarged_result;
  std::vector<DetectionOutcome> enlarged_outcomes;
  if (!read_at_own_size) {
    {
      ScopedLatencyLogger detection_scope("Detection", context);
      absl::Status detected =
          detector_client_->Detect(luminance.data, luminance.width, luminance.height,
                                   luminance.row_stride, options, &enlarged_result);
      if (!detected.ok()) {
        return absl::InternalError(absl::StrCat("Barcode detection failed: ",
                                                detected.ToString()));
      }
      LogEvent(context, "detection",
               static_cast<unsigned>(enlarged_result.detections.size()));
    }
    // A region is read for the detection it was cut around. Where the
    // detector, seeing the region at a finer scale, finds nothing in it,
    // that detection was texture the coarse view took for a symbol: the
    // attempts on the whole region that follow would find patterns in the
    // texture at several times the cost of the frame and read nothing.
    if (region && enlarged_result.detections.empty()) return absl::OkStatus();

    if (absl::Status read = ReadDetections(context, luminance, WithBrokenBullseyes(options),
                                           enlarged_result, &enlarged_outcomes, barcodes,
                                           /*with_decoder=*/true, /*with_rescues=*/true,
                                           /*framed_first=*/!region);
        !read.ok()) {
      return read;
    }
  }
  const DetectorResult& detector_result = read_at_own_size ? own_result : enlarged_result;
  std::vector<DetectionOutcome>& outcomes = read_at_own_size ? own_outcomes : enlarged_outcomes;

  const auto any_decoded = [](const std::vector<DetectionOutcome>& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const DetectionOutcome& outcome) { return outcome.decoded; });
  };
  const bool any_read = any_decoded(outcomes);
  // Where something was read, the base pass's faint detections beside it,
  // for a symbol among others that the detector scored low or merged with
  // its neighbours: the further passes below run only where nothing was.
  DetectorResult beside_result;
  std::vector<DetectionOutcome> beside_outcomes;
  const auto read_beside = [&](const std::vector<const std::vector<DetectionOutcome>*>& lists)
      -> absl::Status {
    std::vector<Barcode> read;
    std::vector<const Detection*> read_from;
    std::vector<const Detection*> detected;
    for (const std::vector<DetectionOutcome>* list : lists) {
      for (const DetectionOutcome& outcome : *list) {
        detected.push_back(outcome.detection);
        if (!outcome.decoded) continue;
        read.insert(read.end(), outcome.found.begin(), outcome.found.end());
        read_from.push_back(outcome.detection);
      }
    }
    beside_result.detections =
        FaintBesideReads(detector_result.faint, detected, read, read_from);
    if (beside_result.detections.empty()) return absl::OkStatus();
    LogEvent(context, "faint_beside_reads",
             static_cast<unsigned>(beside_result.detections.size()));
    absl::Status status =
        ReadDetections(context, luminance, options, beside_result, &beside_outcomes, barcodes,
                       /*with_decoder=*/true, /*with_rescues=*/true, /*framed_first=*/!region,
                       /*image_read=*/true);
    // What the passes before read still reaches the caller.
    if (!status.ok()) barcodes->insert(barcodes->end(), read.begin(), read.end());
    return status;
  };
  if (any_read && detector_client_->num_keypoints() != 0) {
    if (absl::Status status = read_beside({&outcomes}); !status.ok()) return status;
  }
  DetectorResult further_result;
  std::vector<DetectionOutcome> further_outcomes;
  DetectorResult tiles_result;
  std::vector<DetectionOutcome> tiles_outcomes;
  DetectorResult wider_result;
  std::vector<DetectionOutcome> wider_outcomes;
  bool read_wider = false;
  if (!any_read && detector_client_->num_keypoints() != 0 && !region) {
    wider_result.detections =
        WiderSightingsOfOtherFamily(detector_result.faint, detector_result.detections);
    if (!wider_result.detections.empty()) {
      LogEvent(context, "wider_sightings",
               static_cast<unsigned>(wider_result.detections.size()));
      if (absl::Status read = ReadDetections(context, luminance, options, wider_result,
                                             &wider_outcomes, barcodes, /*with_decoder=*/true,
                                             /*with_rescues=*/true, /*framed_first=*/!region);
          !read.ok()) {
        return read;
      }
      read_wider = any_decoded(wider_outcomes);
      if (read_wider) LogEvent(context, "rescued_by", "wider_sighting");
    }
  }
  if (!any_read && !read_wider && detector_client_->num_keypoints() != 0) {
    const size_t before = barcodes->size();
    if (!RecognizeWholeImage(context, *barcode_recognizer_, luminance, options, barcodes)) {
      RecognizeStripImage(context, *barcode_recognizer_, luminance, options, barcodes);
    }
    // A symbol too small for the base pass (a code a few centimetres wide
    // in a camera frame) gets a second look at a finer scale. Only images
    // nothing was read from pay for it, so a stream of frames with codes in
    // view keeps the cost of one pass per frame. A region of a larger image
    // is already seen at its own scale.
    if (barcodes->size() == before && !region) {
      {
        ScopedLatencyLogger scope("FurtherDetection", context);
        absl::Status detected = detector_client_->DetectFurther(
            luminance.data, luminance.width, luminance.height, luminance.row_stride,
            kFurtherDetectionScale, options, &further_result);
        if (!detected.ok()) {
          return absl::InternalError(absl::StrCat("Barcode detection failed: ",
                                                  detected.ToString()));
        }
        LogEvent(context, "further_detection",
                 static_cast<unsigned>(further_result.detections.size()));
      }
      if (absl::Status read = ReadDetections(context, luminance, options, further_result,
                                             &further_outcomes, barcodes, /*with_decoder=*/true,
                                             /*with_rescues=*/true, /*framed_first=*/!region);
          !read.ok()) {
        return read;
      }
      // A symbol beside those the further pass read, as above.
      if (any_decoded(further_outcomes)) {
        if (absl::Status status = read_beside({&outcomes, &further_outcomes}); !status.ok()) {
          return status;
        }
      }
    }
  }

  const auto nothing_read = [&] {
    return detector_client_->num_keypoints() != 0 && barcodes->empty() &&
           !any_decoded(outcomes) && !read_wider && !any_decoded(further_outcomes);
  };
  // Where nothing at all was read, the last attempts on every detection of
  // the whole image's passes left unread, base pass first. They come before
  // the tiles: a symbol the detector found but the ladder missed is read
  // there without paying for the tiles' passes. A linear text counts once
  // two of their crops read it alike, whichever detections they were cut
  // for.
  // The budget and the tally are the scan's: the tiles' detections below
  // draw on them too.
  LastAttemptsBudget budget(int64_t{luminance.width} * luminance.height);
  AgreementTally tally;
  if (nothing_read()) {
    for (std::vector<DetectionOutcome>* list : {&outcomes, &further_outcomes}) {
      for (DetectionOutcome& outcome : *list) {
        if (outcome.crops == nullptr) continue;
        ScopedLatencyLogger scope("RecognizeAtOtherMargins", context);
        outcome.decoded = RecognizeAtOtherMargins(context, *barcode_recognizer_, luminance,
                                                  *outcome.detection, options,
                                                  outcome.ladder_formats, *outcome.crops,
                                                  budget, tally, &outcome.found);
        // In a small image, a small two-dimensional symbol still unread
        // gets its nearby boxes, as on the thresholded image.
        if (outcome.decoded || !SmallEnoughForNearbyBoxes(luminance) ||
            std::min(outcome.detection->Width(), outcome.detection->Height()) >
                kMaxNearbyBoxesSide) {
          continue;
        }
        ScopedLatencyLogger nearby("RecognizeAtNearbyBoxes", context);
        outcome.decoded = RecognizeAtNearbyBoxes(context, *barcode_recognizer_, luminance,
                                                 *outcome.detection, options, *outcome.crops,
                                                 &outcome.found);
      }
    }
    LogEvent(context, "last_attempts_pixels", budget.taken());
    LogEvent(context, "last_attempts_largest_read", budget.largest());
    if (budget.closed()) LogEvent(context, "last_attempts_budget", "spent");
  }

  // A symbol smaller still (a few tens of frame pixels) scores only
  // faintly at the base scale. Tiles of the detector's input size at a
  // finer scale around the base pass's detections and faint spots look
  // there for the price of a few base passes, not of the whole frame at
  // that scale; only what they find on those spots or on the further
  // pass's detections is read, since the rest of a tile is mostly texture
  // seen closer. Their detections get the ladder and the rescue and, of the
  // last attempts, only the linear crops at other margins: the rest would
  // add a third of the cost of a frame without a symbol and read next to
  // nothing more. None in a region of a larger image, as above.
  // The first round's detections off its spots, for the second round.
  std::vector<Detection> off_targets;
  if (!region && nothing_read()) {
    const std::vector<const Detection*> spots = TileSpots(detector_result);
    const std::vector<Point> centres = TileCentres(spots);
    if (!centres.empty()) {
      {
        ScopedLatencyLogger scope("TilesDetection", context);
        absl::Status detected = detector_client_->DetectAround(
            luminance.data, luminance.width, luminance.height, luminance.row_stride,
            kTilesDetectionScale, centres, kMaxDetectionTiles, options, &tiles_result);
        if (!detected.ok()) {
          return absl::InternalError(absl::StrCat("Barcode detection failed: ",
                                                  detected.ToString()));
        }
        const std::vector<const Detection*> targets = TileTargets(spots, further_result);
        std::vector<Detection>& found = tiles_result.detections;
        const auto off = std::stable_partition(
            found.begin(), found.end(), [&](const Detection& d) { return OnSpot(d, targets); });
        off_targets.assign(std::make_move_iterator(off), std::make_move_iterator(found.end()));
        found.erase(off, found.end());
        LogEvent(context, "tiles_detection", static_cast<unsigned>(found.size()));
      }
      if (absl::Status read = ReadDetections(context, luminance, options, tiles_result,
                                             &tiles_outcomes, barcodes, /*with_decoder=*/true,
                                             /*with_rescues=*/true, /*framed_first=*/!region);
          !read.ok()) {
        return read;
      }
      // A linear symbol that the ladder barely misses reads on one box and
      // not on another a pixel or two off, and where a tile's detection
      // lies hangs on where the tile lies: around whichever of the spot's
      // sightings leads, and two of different families over one symbol
      // often score within a fraction of a logit of each other. So the
      // tiles' unread linear detections are read at other margins too, a
      // text counting when two crops read it alike, these or those of the
      // whole image's last attempts.
      if (!any_decoded(tiles_outcomes)) {
        for (DetectionOutcome& outcome : tiles_outcomes) {
          if (outcome.crops == nullptr) continue;
          ScopedLatencyLogger scope("RecognizeLinearAtOtherMargins", context);
          outcome.decoded = RecognizeLinearAtOtherMargins(
              context, *barcode_recognizer_, *outcome.detection, options, outcome.ladder_formats,
              *outcome.crops, budget, tally, &outcome.found);
        }
      }
    }
  }

  // Where the first round read nothing, the second round of tiles, around
  // the further pass's faint sightings (see FurtherFaintSpots): the first
  // round's detections on them, then those of tiles around the ones it did
  // not hold. They get the ladder and the crop framed in a light border,
  // and later the region around them, but not the decoder's further strips
  // or the evened views: on barcode-free frames those read texture at the
  // price of several tiles, and on the measured frames nothing more.
  DetectorResult faint_tiles_result;
  std::vector<DetectionOutcome> faint_tiles_outcomes;
  if (!region && nothing_read() && !any_decoded(tiles_outcomes)) {
    if (absl::Status status = ReadFaintSpotTiles(context, luminance, options, further_result,
                                                 tiles_result.tiles, std::move(off_targets),
                                                 &faint_tiles_result, &faint_tiles_outcomes,
                                                 barcodes);
        !status.ok()) {
      return status;
    }
  }
  const auto tiles_read = [&] {
    return any_decoded(tiles_outcomes) || any_decoded(faint_tiles_outcomes);
  };

  // Last, a linear code that no pass of the detector found (a few
  // centimetres wide in a camera frame, or with bars a few pixels tall) is
  // looked for along the rows and columns of the whole image, and then a
  // small Data Matrix symbol in the dark regions of its size. Only images
  // nothing was read from pay for them.
  if (nothing_read() && !tiles_read() &&
      (options.RequestedFormats() & (kOnedFormats | DATA_MATRIX)) != 0 &&
      int64_t{luminance.width} * luminance.height <= kMaxWholeImagePixels) {
    const WholeImageView view(luminance);
    const size_t first = barcodes->size();
    if (!RecognizeWholeImageRows(context, *barcode_recognizer_, view.luminance(), options,
                                 barcodes)) {
      RecognizeWholeImageDataMatrix(context, *barcode_recognizer_, view.luminance(), options,
                                    barcodes);
    }
    view.ToImage(first, barcodes);
  }

  // Last of all, a small image (a symbol cut out or rendered on its own)
  // that nothing was read from is read whole once more, thresholded at the
  // level halfway between its middle's dark and light.
  // Where that reads nothing either, the detector looks at the thresholded
  // image: the ladder's rectified crops of what it finds there undo a slant
  // that the direct read of the whole image cannot.
  CropBarcodeOutput thresholded;
  if (nothing_read() && !tiles_read() &&
      WholeImageAtMidwayThreshold(luminance, &thresholded) &&
      !RecognizeWholeImageAtMidwayThreshold(context, *barcode_recognizer_, thresholded, options,
                                            barcodes)) {
    if (absl::StatusOr<bool> read = ReadThresholdedImage(context, thresholded, options, barcodes);
        !read.ok()) {
      return read.status();
    }
  }

  // After every attempt, where nothing at all was read, the decoder on
  // further strips of the one-dimensional detections. Each costs up to ten
  // decodes; an image with a read pays for none of them (the unread
  // detections beside a read are mostly its duplicates and faint sightings,
  // and on the measured sets they read nothing).
  // Nothing read by any pass, the passes beside reads and the tiles' too.
  const auto nothing_read_anywhere = [&] {
    return nothing_read() && !any_decoded(beside_outcomes) && !tiles_read();
  };
  if (nothing_read_anywhere()) {
    if (absl::Status status = ReadUnreadOnedDetections(
            context, luminance, options,
            {&outcomes, &beside_outcomes, &further_outcomes, &tiles_outcomes}, *barcodes);
        !status.ok()) {
      return status;
    }
  }

  // Last, where nothing at all was read from a large image, the region
  // around an unread detection, read as an image of its own (see
  // UnreadRegion). The second round of tiles' detections count as the
  // coarsest pass's: the region goes to them only where the whole image's
  // passes and the first round left none unread.
  if (!region && nothing_read_anywhere()) {
    if (absl::Status status = ReadUnreadRegion(
            context, luminance, options,
            {&faint_tiles_outcomes, &outcomes, &further_outcomes, &tiles_outcomes}, barcodes);
        !status.ok()) {
      return status;
    }
  }

  // Last of all, where nothing at all was read, a linear symbol seen so
  // steeply that its modules shrink several times along it: no crop of the
  // ladder or the rescues has modules of one width, which the row readers
  // and the decoder's strips need. Its crop evened out is read as an image
  // of its own, every attempt of the road on it.
  if (!region && nothing_read_anywhere()) {
    if (absl::Status status = ReadForeshortenedDetections(
            context, luminance, options,
            {&outcomes, &further_outcomes, &tiles_outcomes}, barcodes);
        !status.ok()) {
      return status;
    }
  }

  for (const DetectionOutcome& outcome : outcomes) {
    const Detection& detection = *outcome.detection;
    if (outcome.decoded) {
      barcodes->insert(barcodes->end(), outcome.found.begin(), outcome.found.end());
    } else if (options.output_unrecognized_barcodes) {
      Barcode undecoded;
      undecoded.format = 0;
      undecoded.value_format = kUnknownValue;
      undecoded.corner_point = KeypointCorners(detection);
      undecoded.decoded = false;
      undecoded.score = static_cast<double>(detection.score);
      barcodes->push_back(std::move(undecoded));
    }
  }
  // The further passes' unread detections are not reported undecoded: most
  // repeat those of the base pass at a finer scale.
  for (const std::vector<DetectionOutcome>* list :
       {&beside_outcomes, &wider_outcomes, &further_outcomes, &tiles_outcomes,
        &faint_tiles_outcomes}) {
    for (const DetectionOutcome& outcome : *list) {
      if (outcome.decoded) {
        barcodes->insert(barcodes->end(), outcome.found.begin(), outcome.found.end());
      }
    }
  }

  ScopedLatencyLogger duplicates_scope("RemoveDuplicateBarcodes", context);
  RemoveDuplicateBarcodes(barcodes);
  return absl::OkStatus();
}

absl::Status PelindorV3::ReadFaintSpotTiles(
    const Context& context, const Luminance& luminance, const RecognitionOptions& options,
    const DetectorResult& further_result, const std::vector<BoundingBox>& first_round_tiles,
    std::vector<Detection> off_targets, DetectorResult* faint_tiles_result,
    std::vector<DetectionOutcome>* faint_tiles_outcomes, std::vector<Barcode>* barcodes) {
  const std::vector<const Detection*> faint_spots = FurtherFaintSpots(further_result);
  const std::vector<Point> centres = CentresOffTiles(faint_spots, first_round_tiles);
  if (!centres.empty()) {
    ScopedLatencyLogger scope("FaintTilesDetection", context);
    absl::Status detected = detector_client_->DetectAround(
        luminance.data, luminance.width, luminance.height, luminance.row_stride,
        kTilesDetectionScale, centres, kMaxFurtherFaintTiles, options, faint_tiles_result);
    if (!detected.ok()) {
      return absl::InternalError(absl::StrCat("Barcode detection failed: ",
                                              detected.ToString()));
    }
  }
  std::vector<Detection>& found = faint_tiles_result->detections;
  found.insert(found.end(), std::make_move_iterator(off_targets.begin()),
               std::make_move_iterator(off_targets.end()));
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const Detection& d) {
                               return !SmallEnoughForFaintTiles(d) || !OnSpot(d, faint_spots);
                             }),
              found.end());
  if (!found.empty()) {
    LogEvent(context, "faint_tiles_detection", static_cast<unsigned>(found.size()));
    if (absl::Status read = ReadDetections(context, luminance, options, *faint_tiles_result,
                                           faint_tiles_outcomes, barcodes,
                                           /*with_decoder=*/true, /*with_rescues=*/false,
                                           /*framed_first=*/true);
        !read.ok()) {
      return read;
    }
    // Of the rescues, only the crop framed in a light border, which a
    // small symbol's thin quiet zone against a dark or busy ground needs:
    // most of these sightings are texture, and the others (module
    // levels, dark regions) cost a barcode-free frame several times the
    // tiles' passes.
    RecognitionOptions framed_options = options;
    framed_options.aztec_broken_bullseyes = false;
    for (DetectionOutcome& outcome : *faint_tiles_outcomes) {
      if (outcome.decoded || outcome.crops == nullptr) continue;
      outcome.decoded = ReadFramedInLightBorder(
          context, *barcode_recognizer_, luminance, *outcome.detection, framed_options,
          RescueFormats(framed_options, outcome.ladder_formats), &outcome.found);
      if (outcome.decoded) outcome.crops.reset();
    }
    if (std::any_of(faint_tiles_outcomes->begin(), faint_tiles_outcomes->end(),
                    [](const DetectionOutcome& outcome) { return outcome.decoded; })) {
      LogEvent(context, "rescued_by", "faint_spot_tiles");
    }
  }
  return absl::OkStatus();
}

absl::Status PelindorV3::ReadUnreadRegion(
    const Context& context, const Luminance& luminance, const RecognitionOptions& options,
    const std::vector<const std::vector<DetectionOutcome>*>& lists,
    std::vector<Barcode>* barcodes) {
  std::vector<std::vector<const Detection*>> unread;
  for (const std::vector<DetectionOutcome>* list : lists) {
    std::vector<const Detection*>& pass = unread.emplace_back();
    for (const DetectionOutcome& outcome : *list) {
      if (!outcome.decoded && outcome.crops != nullptr) pass.push_back(outcome.detection);
    }
  }
  const std::optional<PixelRect> region =
      UnreadRegion(unread, luminance.width, luminance.height);
  if (!region.has_value()) return absl::OkStatus();
  ScopedLatencyLogger scope("ReadUnreadRegion", context);
  Luminance view;
  view.data = luminance.data + static_cast<ptrdiff_t>(region->y) * luminance.row_stride +
              region->x;
  view.width = region->width;
  view.height = region->height;
  view.row_stride = luminance.row_stride;
  // The region's unread detections are the caller's to report, not its own.
  RecognitionOptions local = options;
  local.output_unrecognized_barcodes = false;
  std::vector<Barcode> read;
  if (absl::Status status = RecognizeDetections(context, view, local, &read, /*region=*/true);
      !status.ok()) {
    return status;
  }
  if (read.empty()) return absl::OkStatus();
  for (Barcode& barcode : read) {
    for (pelindor::Point& corner : barcode.corner_point) {
      corner.x += static_cast<float>(region->x);
      corner.y += static_cast<float>(region->y);
    }
  }
  barcodes->insert(barcodes->end(), read.begin(), read.end());
  LogEvent(context, "rescued_by", "unread_region");
  return absl::OkStatus();
}

absl::Status PelindorV3::ReadEvenedView(const Context& context, const Luminance& luminance,
                                        const RecognitionOptions& options,
                                        const CropBarcodeOutput& crop, float min_foreshortening,
                                        std::vector<Barcode>* read) {
  Foreshortening foreshortening;
  CropBarcodeOutput evened;
  if (!EstimateForeshortening(luminance, crop, &foreshortening) ||
      foreshortening.ratio < min_foreshortening ||
      !EvenedCrop(luminance, crop, foreshortening, kEvenedPixelsPerBar,
                  DetectionCrops::kMaxCropPixels, &evened)) {
    return absl::OkStatus();
  }
  ScopedLatencyLogger scope("ReadForeshortened", context);
  RecognitionOptions local = options;
  local.output_unrecognized_barcodes = false;
  local.oned_recognition_options.min_wide_to_narrow = kEvenedMinWideToNarrow;
  std::vector<Barcode> found;
  if (absl::Status status = RecognizeDetections(
          context, Luminance(evened.pixels.data(), evened.width, evened.height), local, &found,
          /*region=*/true);
      !status.ok()) {
    return status;
  }
  AppendTransformedBarcodes(evened.crop_to_image, found, read);
  return absl::OkStatus();
}

absl::Status PelindorV3::ReadForeshortenedDetections(
    const Context& context, const Luminance& luminance, const RecognitionOptions& options,
    const std::vector<const std::vector<DetectionOutcome>*>& lists,
    std::vector<Barcode>* barcodes) {
  int views = 0;
  for (const std::vector<DetectionOutcome>* list : lists) {
    for (const DetectionOutcome& outcome : *list) {
      if (views == kMaxForeshortenedViews) return absl::OkStatus();
      if (outcome.decoded || outcome.crops == nullptr ||
          outcome.detection->barcode_type != Detection::ONE_D) {
        continue;
      }
      const DetectionCrops::Crop* affine = outcome.crops->Get(AFFINE, kLadderCropMargin);
      if (affine == nullptr) continue;
      std::vector<Barcode> first;
      if (absl::Status status = ReadEvenedView(context, luminance, options, affine->output,
                                               kMinForeshortening, &first);
          !status.ok()) {
        return status;
      }
      ++views;
      if (first.empty()) continue;
      // The far end of an evened view is magnified from modules of about
      // a pixel, and a reader (most often the decoder) may take two of its
      // digits for others that pass the check: a text counts once the
      // view evened from the perspective crop, sampled through another
      // frame, reads it alike. That crop may have undone much of the
      // foreshortening already (where the detection's corners follow the
      // bars' converging ends): its view is evened by what is left.
      const DetectionCrops::Crop* perspective =
          outcome.crops->Get(PERSPECTIVE, kLadderCropMargin);
      if (perspective == nullptr) continue;
      std::vector<Barcode> second;
      if (absl::Status status = ReadEvenedView(context, luminance, options,
                                               perspective->output, 1, &second);
          !status.ok()) {
        return status;
      }
      bool agreed = false;
      for (const Barcode& barcode : first) {
        if (std::any_of(second.begin(), second.end(), [&](const Barcode& other) {
              return other.format == barcode.format && other.raw_value == barcode.raw_value;
            })) {
          barcodes->push_back(barcode);
          agreed = true;
        }
      }
      if (!agreed) continue;
      LogEvent(context, "rescued_by", "evened_foreshortening");
      return absl::OkStatus();
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<bool> PelindorV3::ReadAtOwnSize(const Context& context,
                                               const Luminance& luminance,
                                               const RecognitionOptions& options,
                                               DetectorResult* result,
                                               std::vector<DetectionOutcome>* outcomes,
                                               std::vector<Barcode>* barcodes) {
  const int longer_side = std::max(luminance.width, luminance.height);
  if (longer_side > kMaxQuickLookImageSide) return false;
  const bool quick = longer_side > kMaxOwnSizeImageSide;
  {
    ScopedLatencyLogger scope("DetectionAtOwnSize", context);
    absl::Status detected =
        detector_client_->DetectAtOwnSize(luminance.data, luminance.width, luminance.height,
                                          luminance.row_stride, options, result);
    if (!detected.ok()) {
      return absl::InternalError(absl::StrCat("Barcode detection failed: ",
                                              detected.ToString()));
    }
  }
  if (result->detections.empty()) {
    LogEvent(context, "own_size_look", "no_detection");
    return false;
  }
  if (quick) {
    // Signs, before any ladder, that the look will not stand for the
    // image: a doubtful detection, or a faint sighting off every detection
    // (one the reads could not cover).
    std::vector<const Detection*> detected;
    for (const Detection& detection : result->detections) {
      if (!(detection.raw_score >= kMinQuickLookLogit)) {
        LogEvent(context, "own_size_look", "doubtful_detection");
        return false;
      }
      detected.push_back(&detection);
    }
    if (!FaintBesideReads(result->faint, detected, {}, {}).empty()) {
      LogEvent(context, "own_size_look", "faint_off_detections");
      return false;
    }
  }
  if (absl::Status read = ReadDetections(context, luminance, WithBrokenBullseyes(options), *result,
                                         outcomes, barcodes, /*with_decoder=*/true,
                                         /*with_rescues=*/!quick);
      !read.ok()) {
    return read;
  }
  // The look stands for the image where something was read, every
  // detection of it was read or lies on a read, and no faint sighting lies
  // beside the reads. A symbol it left unread, or saw only faintly (a thin
  // rectangle beside a read symbol), is the enlarged pass's to find, as on
  // an image nothing was read from.
  std::vector<Barcode> read;
  std::vector<const Detection*> read_from;
  std::vector<const Detection*> detected;
  for (const DetectionOutcome& outcome : *outcomes) {
    detected.push_back(outcome.detection);
    if (!outcome.decoded) continue;
    read.insert(read.end(), outcome.found.begin(), outcome.found.end());
    read_from.push_back(outcome.detection);
  }
  if (read_from.empty()) {
    LogEvent(context, "own_size_look", "nothing_read");
    return false;
  }
  for (const DetectionOutcome& outcome : *outcomes) {
    if (!outcome.decoded && !LiesOnRead(*outcome.detection, read, read_from)) {
      LogEvent(context, "own_size_look", "unread_detection");
      return false;
    }
  }
  if (!FaintBesideReads(result->faint, detected, read, read_from).empty()) {
    LogEvent(context, "own_size_look", "faint_beside_reads");
    return false;
  }
  // One text read twice is a symbol the look saw in parts (bands of a
  // blurred linear symbol, each read on its own as a detection or as the
  // unread part of one): the parts' reads stay apart, where the enlarged
  // pass sees the symbol whole.
  for (size_t i = 0; i < read.size(); ++i) {
    for (size_t j = i + 1; j < read.size(); ++j) {
      if (read[i].format == read[j].format && read[i].raw_value == read[j].raw_value) {
        LogEvent(context, "own_size_look", "text_read_twice");
        return false;
      }
    }
  }
  LogEvent(context, "read_at_own_size", static_cast<unsigned>(result->detections.size()));
  return true;
}

absl::StatusOr<bool> PelindorV3::ReadThresholdedImage(const Context& context,
                                                      const CropBarcodeOutput& thresholded,
                                                      const RecognitionOptions& options,
                                                      std::vector<Barcode>* barcodes) {
  ScopedLatencyLogger scope("ReadThresholdedImage", context);
  const CropBarcodeOutput bordered = AddLightBorder(
      thresholded, LightBorderWidth(thresholded.width, thresholded.height));
  const Luminance view(bordered.pixels.data(), bordered.width, bordered.height);
  DetectorResult detector_result;
  if (absl::Status detected = detector_client_->Detect(view.data, view.width, view.height,
                                                       view.row_stride, options,
                                                       &detector_result);
      !detected.ok()) {
    return absl::InternalError(absl::StrCat("Barcode detection failed: ", detected.ToString()));
  }
  std::vector<DetectionOutcome> outcomes;
  std::vector<Barcode> read;
  if (absl::Status status = ReadDetections(context, view, WithBrokenBullseyes(options),
                                           detector_result, &outcomes, &read,
                                           /*with_decoder=*/false);
      !status.ok()) {
    return status;
  }
  for (const DetectionOutcome& outcome : outcomes) {
    if (outcome.decoded) read.insert(read.end(), outcome.found.begin(), outcome.found.end());
  }
  // Thresholded, a symbol of a pixel or two a module reads on some boxes
  // and not on others a pixel away; where no detection read, the nearby
  // boxes of each small one.
  for (const DetectionOutcome& outcome : outcomes) {
    if (!read.empty()) break;
    if (outcome.crops == nullptr ||
        !SmallInInputImage(*outcome.detection, bordered.crop_to_image)) {
      continue;
    }
    ScopedLatencyLogger nearby("RecognizeAtNearbyBoxes", context);
    RecognizeAtNearbyBoxes(context, *barcode_recognizer_, view, *outcome.detection, options,
                           *outcome.crops, &read);
  }
  if (!AppendTransformedBarcodes(bordered.crop_to_image, read, barcodes)) return false;
  LogEvent(context, "rescued_by", "thresholded_image");
  return true;
}

absl::Status PelindorV3::ReadDetections(const Context& context, const Luminance& luminance,
                                        const RecognitionOptions& options,
                                        const DetectorResult& detector_result,
                                        std::vector<DetectionOutcome>* outcomes,
                                        std::vector<Barcode>* barcodes, bool with_decoder,
                                        bool with_rescues, bool framed_first,
                                        bool image_read) {
  outcomes->reserve(detector_result.detections.size());
  for (const Detection& detection : detector_result.detections) {
    RecognitionOptions local = options;
    const float width = detection.Width();
    const float height = detection.Height();
    if (!(width >= 1 && height >= 1 && std::isfinite(width) && std::isfinite(height))) {
      continue;
    }
    if (!options.use_qr_mobilenet_v3) {
      const int mask = detection.FilterValidBarcodeFormats(options);
      if (mask == 0) continue;
      local.barcode_formats = mask;
    }

    if (TooSmallForAnySymbol(detection)) {
      // Kept as unread, with no crops for any attempt.
      outcomes->push_back({&detection, local.barcode_formats, false, {}, nullptr});
      continue;
    }
    std::vector<Barcode> found;
    bool decoded = false;
    auto crops = std::make_unique<DetectionCrops>(luminance, detection, local);
    if (detector_client_->num_keypoints() == 0) {
      ScopedLatencyLogger scope("RecognizeInternal_Bbox", context);
      decoded = RecognizeInternal(context, *barcode_recognizer_, *crops, local, BBOX, &found);
      if (decoded) LogEvent(context, "decoded_with_transform", "bbox");
    } else {
      if (with_decoder && detection.barcode_type == Detection::ONE_D &&
          (local.barcode_formats == 0 || (local.barcode_formats & kOnedFormats) != 0)) {
        absl::StatusOr<bool> oned = DecodeOned(context, luminance, detection, local, &found);
        if (!oned.ok()) {
          // What the earlier detections read still reaches the caller.
          for (const DetectionOutcome& earlier : *outcomes) {
            if (earlier.decoded) {
              barcodes->insert(barcodes->end(), earlier.found.begin(), earlier.found.end());
            }
          }
          return oned.status();
        }
        decoded = *oned;
      }
      if (!decoded && framed_first && with_rescues &&
          detection.barcode_type == Detection::TWO_D && CutOutOnItsOwn(luminance) &&
          ReachesImageEdge(luminance, detection)) {
        // A symbol cut out without its quiet zone reads only once framed in
        // a light border, after the ladder's crops have failed (the Aztec
        // searches over a whole crop take most of the scan). Its framed
        // crop comes first, read as the rescues read it (their formats, no
        // search for a bullseye a blot breaks), and they do not read it
        // again.
        ScopedLatencyLogger scope("RecognizeInternal_FramedFirst", context);
        RecognitionOptions framed_options = options;
        framed_options.aztec_broken_bullseyes = false;
        const int formats = RescueFormats(framed_options, local.barcode_formats);
        decoded = ReadFramedInLightBorder(context, *barcode_recognizer_, luminance, detection,
                                          framed_options, formats, &found);
        crops->framed_formats_read = formats;
        if (decoded) LogEvent(context, "decoded_with_transform", "framed_first");
      }
      if (!decoded) {
        // A text the decoder accepted is final; the classical readers on
        // the affine crop are the next rung when it read nothing.
        ScopedLatencyLogger scope("RecognizeInternal_Affine", context);
        decoded = RecognizeInternal(context, *barcode_recognizer_, *crops, local, AFFINE,
                                    &found);
        if (decoded) LogEvent(context, "decoded_with_transform", "affine");
      }
      // A long two-dimensional detection's crop in its own proportions
      // first, then the square one, which a square symbol seen steeply
      // needs.
      if (!decoded && IsLongTwoDimensional(detection)) {
        ScopedLatencyLogger scope("RecognizeInternal_PerspectiveKept", context);
        decoded = RecognizeInternal(context, *barcode_recognizer_, *crops, local, PERSPECTIVE,
                                    &found, /*keep_proportions=*/true);
        if (decoded) LogEvent(context, "decoded_with_transform", "perspective_kept");
      }
      if (!decoded) {
        ScopedLatencyLogger scope("RecognizeInternal_Perspective", context);
        decoded = RecognizeInternal(context, *barcode_recognizer_, *crops, local, PERSPECTIVE,
                                    &found);
        if (decoded) LogEvent(context, "decoded_with_transform", "perspective");
      }
    }
    if (decoded && detection.barcode_type == Detection::ONE_D &&
        detector_client_->num_keypoints() != 0) {
      ScopedLatencyLogger scope("RecognizeUnreadParts", context);
      ReadUnreadParts(context, *barcode_recognizer_, luminance, detection, local, &found);
    }
    // A read detection gets no further attempts: its crops go at once.
    if (decoded) crops.reset();
    outcomes->push_back(
        {&detection, local.barcode_formats, decoded, std::move(found), std::move(crops)});
  }

  // A detection that the ladder read nothing from gets the further attempts,
  // unless it lies on a symbol another detection of it has already read.
  if (with_rescues && detector_client_->num_keypoints() != 0) {
    std::vector<Barcode> read;
    std::vector<const Detection*> read_from;
    for (const DetectionOutcome& outcome : *outcomes) {
      if (!outcome.decoded) continue;
      read.insert(read.end(), outcome.found.begin(), outcome.found.end());
      read_from.push_back(outcome.detection);
    }
    // The rescues read many crops of a detection: they do not repeat the
    // search for an Aztec bullseye a blot breaks that its first crops made.
    RecognitionOptions rescue_options = options;
    rescue_options.aztec_broken_bullseyes = false;
    for (DetectionOutcome& outcome : *outcomes) {
      if (outcome.decoded || outcome.crops == nullptr ||
          LiesOnRead(*outcome.detection, read, read_from)) {
        continue;
      }
      ScopedLatencyLogger scope("RecognizeRescue", context);
      outcome.decoded = RecognizeRescue(context, *barcode_recognizer_, luminance,
                                        *outcome.detection, rescue_options,
                                        outcome.ladder_formats, *outcome.crops,
                                        /*image_read=*/image_read || !read.empty(),
                                        &outcome.found);
      if (!outcome.decoded) continue;
      outcome.crops.reset();
      read.insert(read.end(), outcome.found.begin(), outcome.found.end());
      read_from.push_back(outcome.detection);
    }
  }
  return absl::OkStatus();
}

absl::Status PelindorV3::ReadUnreadOnedDetections(
    const Context& context, const Luminance& luminance, const RecognitionOptions& options,
    const std::vector<std::vector<DetectionOutcome>*>& lists,
    const std::vector<Barcode>& appended) {
  std::vector<Barcode> read = appended;
  std::vector<const Detection*> read_from;
  for (const std::vector<DetectionOutcome>* list : lists) {
    for (const DetectionOutcome& outcome : *list) {
      if (!outcome.decoded) continue;
      read.insert(read.end(), outcome.found.begin(), outcome.found.end());
      read_from.push_back(outcome.detection);
    }
  }
  int tried = 0;
  for (std::vector<DetectionOutcome>* list : lists) {
    for (DetectionOutcome& outcome : *list) {
      if (tried == kMaxFurtherStripDetections) break;
      const Detection& detection = *outcome.detection;
      if (outcome.decoded || outcome.crops == nullptr ||
          detection.barcode_type != Detection::ONE_D ||
          (outcome.ladder_formats != 0 && (outcome.ladder_formats & kOnedFormats) == 0) ||
          LiesOnRead(detection, read, read_from)) {
        continue;
      }
      ++tried;
      RecognitionOptions local = options;
      local.barcode_formats = outcome.ladder_formats;
      absl::StatusOr<bool> decoded =
          DecodeOnedFurtherStrips(context, luminance, detection, local, &outcome.found);
      if (!decoded.ok()) return decoded.status();
      if (!*decoded) continue;
      outcome.decoded = true;
      outcome.crops.reset();
      read.insert(read.end(), outcome.found.begin(), outcome.found.end());
      read_from.push_back(&detection);
    }
  }
  if (tried > 0) {
    LogEvent(context, "oned_further_strip_detections", static_cast<unsigned>(tried));
  }
  return absl::OkStatus();
}

absl::StatusOr<bool> PelindorV3::DecodeOned(const Context& context,
                                            const Luminance& luminance,
                                            const Detection& detection,
                                            const RecognitionOptions& options,
                                            std::vector<Barcode>* found) {
  ScopedLatencyLogger scope("RecognizeInternalOnedDecode", context);
  absl::StatusOr<const DecoderStripWindow*> decoded = DecodeOnedWindows(
      luminance, detection, options, std::span(&kWholeDetectionStrip, 1), found);
  if (!decoded.ok()) return decoded.status();
  if (*decoded != nullptr) LogEvent(context, "decoded_with_decoder", "oned");
  return *decoded != nullptr;
}

absl::StatusOr<bool> PelindorV3::DecodeOnedFurtherStrips(const Context& context,
                                                         const Luminance& luminance,
                                                         const Detection& detection,
                                                         const RecognitionOptions& options,
                                                         std::vector<Barcode>* found) {
  ScopedLatencyLogger scope("RecognizeOnedFurtherStrips", context);
  absl::StatusOr<const DecoderStripWindow*> decoded =
      DecodeOnedWindows(luminance, detection, options, FurtherDecoderStrips(), found);
  if (!decoded.ok()) return decoded.status();
  if (*decoded == nullptr) return false;
  LogEvent(context, "decoded_with_decoder",
           (*decoded)->sharpened ? "oned_sharpened_strip" : "oned_further_strip");
  return true;
}

absl::StatusOr<const DecoderStripWindow*> PelindorV3::DecodeOnedWindows(
    const Luminance& luminance, const Detection& detection, const RecognitionOptions& options,
    std::span<const DecoderStripWindow> windows, std::vector<Barcode>* found) {
  OnedFrame frame;
  if (!FindOnedFrame(luminance, detection, options.use_halide_affine_crop, &frame)) {
    return nullptr;
  }
  const int input_width = oned_decoder_client_->input_width();
  const int input_height = oned_decoder_client_->input_height();
  if (input_width < 1 || input_height < 1) return nullptr;
  for (const DecoderStripWindow& window : windows) {
    AffineMatrix placed = frame.to_decoder;
    float scale_x = 0;
    float scale_y = 0;
    PlaceDecoderStrip(window, frame.scan_length, frame.across_length, input_width, input_height,
                      &placed, &scale_x, &scale_y);
    absl::StatusOr<bool> decoded = DecodeOnedStrip(luminance, detection, options, placed, scale_x,
                                                   scale_y, window.sharpened, found);
    if (!decoded.ok()) return decoded.status();
    if (*decoded) return &window;
  }
  return nullptr;
}

absl::StatusOr<bool> PelindorV3::DecodeOnedStrip(const Luminance& luminance,
                                                 const Detection& detection,
                                                 const RecognitionOptions& options,
                                                 const AffineMatrix& to_decoder, float scale_x,
                                                 float scale_y, bool sharpened,
                                                 std::vector<Barcode>* found) {
  const int input_width = oned_decoder_client_->input_width();
  const int input_height = oned_decoder_client_->input_height();
  std::vector<uint8_t> input(
      static_cast<size_t>(static_cast<float>(input_width) * static_cast<float>(input_height)),
      0);
  Luminance input_view;
  input_view.data = input.data();
  input_view.width = input_width;
  input_view.height = input_height;
  input_view.row_stride = input_width;
  if (!WarpAffine(luminance, to_decoder, scale_x, scale_y, options.use_halide_affine_crop,
                  &input_view)) {
    return false;
  }
  if (sharpened) {
    input = SharpenedAlongRows(input_view, kDecoderSharpeningSigma, kDecoderSharpeningAmount);
  }

  OnedDecoderResult result;
  if (absl::Status decoded = oned_decoder_client_->Decode(input.data(), options, &result);
      !decoded.ok()) {
    return absl::InternalError(absl::StrCat("1-D barcode decoding failed: ",
                                            decoded.ToString()));
  }
  if (result.format == 0 || !(result.confidence > 0)) return false;

  Barcode barcode;
  barcode.format = result.format;
  barcode.value_format = kTextValue;
  barcode.raw_value = result.text;
  barcode.raw_bytes = result.text;
  barcode.decoded = true;
  barcode.score = 0;
  ValueParser::Parse(&barcode);
  barcode.corner_point = KeypointCorners(detection);
  found->push_back(std::move(barcode));
  return true;
}

}  // namespace pelindor::deep_learning
