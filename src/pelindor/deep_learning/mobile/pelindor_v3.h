// The recognition engine: runs the learned detector over an image, reads each
// detection with the neural 1-D decoder or the classical recognizer on
// rectified crops, and returns the barcodes in image pixels, as records or
// as the result message.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_PELINDOR_V3_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_PELINDOR_V3_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "absl/status/status.h"
#include "acceleration/acceleration.pb.h"
#include "pelindor/deep_learning/mobile/affine_warp.h"
#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/decoder_strips.h"
#include "pelindor/deep_learning/mobile/engine_clients.h"
#include "pelindor/deep_learning/mobile/proto/barcode_detector_client_options.h"
#include "pelindor/deep_learning/mobile/proto/oned_decoder_client_options.pb.h"
#include "pelindor/deep_learning/mobile/proto/pelindor_v3_options.h"
#include "pelindor/deep_learning/mobile/rescue_crops.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"
#include "pelindor/proto/pelindor.pb.h"

namespace pelindor::deep_learning {

class PelindorV3 {
 public:
  // With the embedded detector and 1-D decoder models, no delegate.
  PelindorV3();
  // With the embedded models; `acceleration` chooses the detector's
  // delegate.
  explicit PelindorV3(const acceleration::Acceleration& acceleration);
  // With exactly the models `options` names; none is loaded otherwise.
  explicit PelindorV3(const PelindorV3Options& options);
  // With the given stages (either may be null).
  PelindorV3(std::unique_ptr<EngineDetector> detector,
             std::unique_ptr<EngineOnedDecoder> oned_decoder);

  PelindorV3(const PelindorV3&) = delete;
  PelindorV3& operator=(const PelindorV3&) = delete;
  ~PelindorV3();

  // Creates the clients and the recognizer. A client that cannot be created
  // stays absent and its error is answered by every response call.
  void Init(const acceleration::Acceleration& acceleration,
            BarcodeDetectorClientOptions&& detector_options);

  bool IsEmptyDetectionModel() const { return detector_client_ == nullptr; }
  bool IsEmptyDecoderModel() const { return oned_decoder_client_ == nullptr; }

  // Append the barcodes found to `*barcodes` (not cleared) and remove
  // duplicates over the whole vector. An invalid image, a missing client or
  // a failing model is answered by the status; `*barcodes` then holds what
  // was appended before the failure.
  absl::Status Recognize(const Context& context, int width, int height,
                         const uint8_t* luminance,
                         const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes);
  absl::Status Recognize(const Context& context, const Luminance& luminance,
                         const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes);

  // Fill the response: INVALID_INPUT for an unusable image, ENGINE_ERROR for
  // a missing or failing client (the response is then not cleared), else it
  // is cleared and gets SUCCESS and one message per barcode.
  void Recognize(const Context& context, const Luminance& luminance,
                 const RecognitionOptions& options,
                 lumora_vision_pelindor::PelindorResponse* response);
  void Recognize(const Context& context, int width, int height,
                 const uint8_t* luminance, const RecognitionOptions& options,
                 lumora_vision_pelindor::PelindorResponse* response);

 private:
  absl::Status CheckClients() const;
  // `region` true for a region of a larger image around a detection left
  // unread (ReadUnreadRegion): it gets the road of a small image but for
  // the detector's finer passes, as it is seen at its own scale, and no
  // regions of its own.
  absl::Status RecognizeDetections(const Context& context,
                                   const Luminance& luminance,
                                   const RecognitionOptions& options,
                                   std::vector<Barcode>* barcodes, bool region = false);
  // What one detection yielded.
  struct DetectionOutcome {
    const Detection* detection = nullptr;
    // The formats its ladder tried.
    int ladder_formats = 0;
    bool decoded = false;
    std::vector<Barcode> found;
    // Its crops, kept from the ladder for the further attempts while it is
    // unread; none for a detection too small to hold any symbol, which gets
    // no attempt at all.
    std::unique_ptr<DetectionCrops> crops;
  };
  // Each detection's ladder, in detection order, then the rescues of the
  // unread ones; one outcome per detection tried. A failing 1-D decoder ends
  // it with what the earlier detections read appended to `*barcodes`.
  // `with_decoder` false leaves 1-D detections to the classical readers;
  // `with_rescues` false ends each detection's attempts with its ladder.
  // `framed_first` false keeps the ladder first on two-dimensional
  // detections at the image's edge: a region cut from a larger image,
  // whose edges are not a symbol's. `image_read` tells the rescues that an
  // earlier pass read a symbol of the image.
  absl::Status ReadDetections(const Context& context, const Luminance& luminance,
                              const RecognitionOptions& options,
                              const DetectorResult& detector_result,
                              std::vector<DetectionOutcome>* outcomes,
                              std::vector<Barcode>* barcodes, bool with_decoder = true,
                              bool with_rescues = true, bool framed_first = true,
                              bool image_read = false);
  // A small image's first look: the detector at the image's own scale and
  // each detection's ladder and rescues (ReadDetections); for an image the
  // base pass enlarges only a little, the ladders alone, and none where the
  // detections show signs of a doubtful view. True where those reads stand
  // for the image: the caller goes on with `*result` and `*outcomes` as its
  // base pass. False leaves both to be
  // dropped for the base pass at the detector's input size.
  absl::StatusOr<bool> ReadAtOwnSize(const Context& context, const Luminance& luminance,
                                     const RecognitionOptions& options, DetectorResult* result,
                                     std::vector<DetectionOutcome>* outcomes,
                                     std::vector<Barcode>* barcodes);
  // A small image's copy thresholded halfway between its levels
  // (WholeImageAtMidwayThreshold's), in a light border: its detections and
  // their ladders, without the 1-D decoder; what is read is appended in the
  // image's pixels. Whether anything was.
  absl::StatusOr<bool> ReadThresholdedImage(const Context& context,
                                            const CropBarcodeOutput& thresholded,
                                            const RecognitionOptions& options,
                                            std::vector<Barcode>* barcodes);
  // The decoder's further strips on each one-dimensional detection of
  // `lists` that nothing read (neither it, nor a detection or a barcode
  // `appended` it lies on), a few at most.
  absl::Status ReadUnreadOnedDetections(const Context& context, const Luminance& luminance,
                                        const RecognitionOptions& options,
                                        const std::vector<std::vector<DetectionOutcome>*>& lists,
                                        const std::vector<Barcode>& appended);
  // The second round of tiles, around the further pass's faint sightings
  // that no tile of `first_round_tiles` held (FurtherFaintSpots), with the
  // first round's detections off its spots (`off_targets`): each detection
  // small enough on a sighting gets the ladder and the crop framed in a
  // light border; its outcomes go to `*faint_tiles_outcomes`.
  absl::Status ReadFaintSpotTiles(const Context& context, const Luminance& luminance,
                                  const RecognitionOptions& options,
                                  const DetectorResult& further_result,
                                  const std::vector<BoundingBox>& first_round_tiles,
                                  std::vector<Detection> off_targets,
                                  DetectorResult* faint_tiles_result,
                                  std::vector<DetectionOutcome>* faint_tiles_outcomes,
                                  std::vector<Barcode>* barcodes);
  // The region around an unread detection of `lists` (UnreadRegion; the
  // lists are the detector's passes, coarsest first) read as an image of
  // its own; what it reads is appended in the image's pixels.
  absl::Status ReadUnreadRegion(const Context& context, const Luminance& luminance,
                                 const RecognitionOptions& options,
                                 const std::vector<const std::vector<DetectionOutcome>*>& lists,
                                 std::vector<Barcode>* barcodes);
  // Each one-dimensional detection of `lists` left unread whose ladder
  // crop shows a linear symbol strongly foreshortened (a few at most, the
  // coarsest pass first): its affine and perspective crops resampled so
  // that the modules have one width again (EvenedCrop), each read as an
  // image of its own; a text both read is appended in the image's pixels.
  absl::Status ReadForeshortenedDetections(
      const Context& context, const Luminance& luminance, const RecognitionOptions& options,
      const std::vector<const std::vector<DetectionOutcome>*>& lists,
      std::vector<Barcode>* barcodes);
  // `crop` (a ladder crop of a linear detection) evened out where it shows
  // a foreshortening of at least `min_foreshortening`, read as an image of
  // its own; appends what it reads to `read` in the image's pixels.
  absl::Status ReadEvenedView(const Context& context, const Luminance& luminance,
                              const RecognitionOptions& options, const CropBarcodeOutput& crop,
                              float min_foreshortening, std::vector<Barcode>* read);
  // The 1-D decoder attempt on one detection; appends to `found` and
  // answers whether it decoded.
  absl::StatusOr<bool> DecodeOned(const Context& context,
                                  const Luminance& luminance,
                                  const Detection& detection,
                                  const RecognitionOptions& options,
                                  std::vector<Barcode>* found);
  // The decoder on the further strips of a one-dimensional detection that
  // nothing read, until one gives a text; as DecodeOned.
  absl::StatusOr<bool> DecodeOnedFurtherStrips(const Context& context,
                                               const Luminance& luminance,
                                               const Detection& detection,
                                               const RecognitionOptions& options,
                                               std::vector<Barcode>* found);
  // The decoder on the strips of `windows` over the detection's frame, in
  // order, until one gives a text (appended to `found`); the window that gave
  // it, or null.
  absl::StatusOr<const DecoderStripWindow*> DecodeOnedWindows(
      const Luminance& luminance, const Detection& detection, const RecognitionOptions& options,
      std::span<const DecoderStripWindow> windows, std::vector<Barcode>* found);
  // The decoder on the input that `to_decoder` and the scales cut from the
  // image (its rows sharpened if `sharpened`); appends the barcode it
  // accepts to `found`.
  absl::StatusOr<bool> DecodeOnedStrip(const Luminance& luminance, const Detection& detection,
                                       const RecognitionOptions& options,
                                       const AffineMatrix& to_decoder, float scale_x,
                                       float scale_y, bool sharpened, std::vector<Barcode>* found);

  std::unique_ptr<EngineDetector> detector_client_;
  std::unique_ptr<EngineOnedDecoder> oned_decoder_client_;
  OnedDecoderClientOptions oned_decoder_options_;
  std::unique_ptr<BarcodeRecognizer> barcode_recognizer_;
  // Why a client is absent when its creation failed.
  absl::Status detector_creation_status_;
  absl::Status oned_decoder_creation_status_;
};

// Whether an image of these sizes over these bytes can be recognised;
// InvalidArgument naming the fault otherwise.
absl::Status ValidateLuminance(const uint8_t* data, int width, int height,
                               int row_stride);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_PELINDOR_V3_H_
