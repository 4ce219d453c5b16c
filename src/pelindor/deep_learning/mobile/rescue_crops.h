// Further attempts on a detection from which the ladder of crops read
// nothing. They run only then, so everything the ladder reads stays as it is:
//   - the formats of the other detection class that carry their own error
//     correction (a thin Data Matrix rectangle looks like a linear strip to
//     the detector, a PDF417 like a two-dimensional symbol);
//   - a wider crop inside a light border, for symbols printed without a
//     quiet zone or cut by a tight detection: several finder steps need
//     light around the symbol;
//   - the inverted crop, for light-on-dark symbols;
//   - a Data Matrix symbol sought near the detected box, for symbols with
//     other print close around them, and in the crop's dark regions, for
//     labels overlapping one another or cut close on a dark ground, where
//     the box is not the symbol's;
//   - a blurred Data Matrix symbol, whose modules run into one another on
//     every binary image, read from their gray levels.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_RESCUE_CROPS_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_RESCUE_CROPS_H_

#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include "pelindor/deep_learning/mobile/barcode_recognizer.h"
#include "pelindor/deep_learning/mobile/crop_barcode.h"
#include "pelindor/deep_learning/mobile/detector/detection.h"
#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

// The crop of `type` with `margin` on every side, as a fraction of the
// code's sides, and at least the recognizer's minimum size; false when it
// cannot be made, as `CropBarcode::Crop`. At the ladder's margin (0.2) it is
// the ladder's own crop; at any other the code keeps its size in a
// perspective crop, as in an affine one.
// A crop of more than `max_pixels` pixels (when not 0) keeps only its part
// that samples the image, at the coarser scale that brings it within.
// With `keep_proportions`, a two-dimensional detection's perspective crop
// is not made square (see CropBarcodeInput).
bool CropForRecognizer(const Luminance& luminance, const Detection& detection,
                       TransformType type, float margin, const RecognitionOptions& options,
                       CropBarcodeOutput* output, double max_pixels = 0,
                       bool keep_proportions = false);

// Whether `detection` is two-dimensional and at least twice as long as
// wide: a rectangular Data Matrix symbol, or a square symbol seen beyond 60
// degrees. Its square perspective crop stretches a rectangular symbol's
// rows over its columns, by up to 18 times for the longest, and a thin
// one's affine crop is often too small to make: it is read on its
// perspective crop in its own proportions too.
bool IsLongTwoDimensional(const Detection& detection);

// The crops of one detection, each made on first use and kept for the
// attempts after it: the rescue reads the ladder's crops again for other
// formats and finders, and the last attempts read the wide margin's crops
// for several formats and options; each warp of a frame's detection costs
// as much as reading it. The luminance and the detection must outlive it.
class DetectionCrops {
 public:
  // The most pixels one crop is cut at: a larger one (a margin around a
  // detection that fills a photo) keeps only its part that samples the
  // image, at the coarser scale that brings it within. An unread
  // detection's crops and their binary images are kept until its last
  // attempts, so this also bounds what a frame of many such detections
  // holds at once.
  static constexpr double kMaxCropPixels = 4.0e6;

  DetectionCrops(const Luminance& luminance, const Detection& detection,
                 const RecognitionOptions& options)
      : luminance_(luminance), detection_(detection), options_(options) {}

  struct Crop {
    CropBarcodeOutput output;
    // Its binary images, made by the reads of it.
    CropBinarizations binarized;
  };

  // The crop of `type` at `margin`, as CropForRecognizer makes it within
  // kMaxCropPixels; null when it cannot be made, or when it samples the
  // same pixels as a crop made before at another margin (cut within their
  // bound, the margins around a detection that fills the image keep the
  // same part of it): a reader would read it alike, and a text must not
  // count twice. With `keep_proportions`, as CropForRecognizer's.
  Crop* Get(TransformType type, float margin, bool keep_proportions = false);

  const Detection& detection() const { return detection_; }

  // The formats (a mask as the options hold it) its framed crop
  // (ReadFramedInLightBorder) was read for before the ladder's crops, or
  // nothing: the rescues do not read it again for the same formats.
  std::optional<int> framed_formats_read;

 private:
  struct Made {
    TransformType type;
    float margin;
    bool keep_proportions;
    bool ok;
    Crop crop;
  };
  const Luminance& luminance_;
  const Detection& detection_;
  // Only the warp's options matter to a crop; a copy, as the caller's
  // per-detection options end with the ladder.
  const RecognitionOptions options_;
  // A list, so that the crops handed out stay where they are.
  std::list<Made> crops_;
};

// Whether a corner of `detection` lies within a twentieth of its short side
// (at least a pixel) of the edge of the image or beyond: a symbol cut out
// with little or none of its quiet zone, as rendered symbols often come.
bool ReachesImageEdge(const Luminance& luminance, const Detection& detection);

// The formats the rescues read a detection for: those the ladder tried
// (`ladder_formats`, 0 for every requested one) and the requested
// self-checking formats of the other class.
int RescueFormats(const RecognitionOptions& options, int ladder_formats);

// Reads the crop of `detection` with a wide margin, magnified to the
// rescues' working size and framed in a light border (room for the quiet
// zone a symbol cut close lacks), for `formats`; appends what it reads, in
// input-image pixels, and returns whether it appended any.
bool ReadFramedInLightBorder(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const Detection& detection,
                             const RecognitionOptions& options, int formats,
                             std::vector<Barcode>* barcodes);

// `options` are the caller's; `ladder_formats` the formats the ladder tried
// on this detection; `crops` the detection's crops, the ladder's among
// them; `image_read` whether another detection of the image has been read
// (the reads from module levels run only where none has). Appends the
// barcodes read, in input-image pixels, and returns whether it appended
// any.
bool RecognizeRescue(const Context& context, const BarcodeRecognizer& recognizer,
                     const Luminance& luminance, const Detection& detection,
                     const RecognitionOptions& options, int ladder_formats,
                     DetectionCrops& crops, bool image_read, std::vector<Barcode>* barcodes);

// The pixels the last attempts of one scan may still read, over all its
// detections: a frame of dense stripes that the detector takes for one
// linear symbol filling the frame would otherwise read crops of many times
// the frame's size for every detection of it. Once a read would go beyond
// it, the scan's last attempts make and read no more crops.
class LastAttemptsBudget {
 public:
  // The most pixels one crop of the last attempts is cut at, as every crop
  // of a detection is. A light border read around a crop adds up to a
  // quarter of its sides.
  static constexpr double kMaxCropPixels = DetectionCrops::kMaxCropPixels;

  // The budget of a scan of an image of `image_pixels` pixels.
  explicit LastAttemptsBudget(int64_t image_pixels);

  // Takes `pixels` from the budget and returns true, or returns false and
  // closes it when they exceed what is left.
  bool Take(int64_t pixels);
  bool closed() const { return closed_; }
  // The pixels the budget holds, those taken so far, and the most taken by
  // one read.
  int64_t limit() const { return limit_; }
  int64_t taken() const { return taken_; }
  int64_t largest() const { return largest_; }

 private:
  int64_t limit_;
  int64_t taken_ = 0;
  int64_t largest_ = 0;
  bool closed_ = false;
};

// A crop of the last attempts, named by how it was cut from the image: the
// detection, the transform, the margin, the magnification (1 at the
// image's scale) and the moved box (-1 for the detection's own corners).
struct CropName {
  const Detection* detection;
  TransformType type;
  float margin;
  float magnification = 1;
  int moved_box = -1;
  bool operator==(const CropName&) const = default;
};

// The texts the last attempts of one scan read from linear symbols, each
// with the crops that read it. A linear symbol has only a check character
// (or none) to vouch for a read, and a crop that cuts a symbol's edge can
// read another number that passes it, so a text counts once two crops read
// it alike. The crops need not be of one attempt or one detection: a
// symbol on the edge of reading is read by one crop of one attempt and one
// of another, or once under each of two detections of it (the base pass's
// and the finer pass's), and each pair is as much two views of it as the
// two crops of one attempt.
class AgreementTally {
 public:
  // Counts the read of `barcode` from `crop`. Once two crops have read the
  // text, appends it as the first of them read it and returns true; so
  // does every crop after them, with the same record, which the scan's
  // removal of duplicates takes out again (two scan lines of one symbol
  // read under two detections need not overlap). A crop read again, for
  // other formats, options or thresholds, adds nothing. An ITF text counts
  // only from the crops of one detection at one margin: with no check
  // character, a read that starts inside a symbol (where bars too fine to
  // resolve pass for a quiet zone) ends on its stop as a shorter text, and
  // the surroundings of two margins can each show it once. A Code 39 or
  // Codabar text, without a check character either, counts only from two
  // cuts (transform, margin, magnification or moved box) where a crop is
  // magnified: its modules are about a pixel wide (at a far end seen
  // steeply, under one), and the one cut under two detections of a symbol,
  // boxes a pixel or two apart, interpolates the same few pixels a module,
  // so an element misjudged in one is misjudged alike in the other. A cut
  // at the image's scale, of modules of several pixels, samples them afresh
  // under each box.
  bool Agreed(const Barcode& barcode, const CropName& crop, std::vector<Barcode>* barcodes);

  // The most crops any one text has.
  int most() const;

 private:
  struct Text {
    Barcode first;
    std::vector<CropName> crops;
  };
  std::vector<Text> texts_;
};

// The last attempts on a detection, for images from which nothing at all
// was read, after the rescues and the further detector pass (which reads
// the small symbols these attempts would otherwise pay for first): for the
// self-checking formats, the ladder's affine crop at the rescue's wide
// margin inside a light border; for a two-dimensional detection, its crop
// magnified further, last by cubic convolution for symbols of about a pixel
// a module; for a linear detection, the ladder's crops
// with wider and tighter margins, for detections that left out a guard or
// took in dark surroundings, a text counting when two of them read it; for
// a blurred linear symbol, the ladder's crops with each row thresholded
// halfway between its dark and light levels, both reading the text; for
// a two-dimensional detection, the same crops read by the linear readers,
// for linear symbols the detector took for two-dimensional ones; for a
// linear detection, an upright square around it at the image's scale read
// for QR Code, for a symbol seen so steeply that the detector took it for a
// linear one.
// Arguments and result as `RecognizeRescue`; `budget` is the scan's, every
// crop read drawn from it, and so is `tally`, where the linear reads of all
// its detections' last attempts add up.
bool RecognizeAtOtherMargins(const Context& context, const BarcodeRecognizer& recognizer,
                             const Luminance& luminance, const Detection& detection,
                             const RecognitionOptions& options, int ladder_formats,
                             DetectionCrops& crops, LastAttemptsBudget& budget,
                             AgreementTally& tally, std::vector<Barcode>* barcodes);

// Of the last attempts, the linear detection's ladder crops at wider and
// tighter margins, read by the linear readers of the formats its ladder
// tried, a text counting when two crops read it (in `tally`, with any crop
// of the scan's other linear last attempts). Arguments and result as
// `RecognizeAtOtherMargins`; nothing for a two-dimensional detection.
bool RecognizeLinearAtOtherMargins(const Context& context, const BarcodeRecognizer& recognizer,
                                   const Detection& detection, const RecognitionOptions& options,
                                   int ladder_formats, DetectionCrops& crops,
                                   LastAttemptsBudget& budget, AgreementTally& tally,
                                   std::vector<Barcode>* barcodes);

// `detection` with its corners mapped by `transform`, in their own order,
// and its bounding box updated; false where a corner does not map.
bool MappedDetection(const Detection& detection, const PerspectiveTransform& transform,
                     Detection* mapped);

// Of a two-dimensional detection that its ladder and rescue read nothing
// from, its crops read again for the self-checking formats at two other
// margins, and with its box moved by a fiftieth of a side each way. A
// symbol of a pixel or two a module, thresholded or resampled, keeps its
// modules by a hair: one crop of it reads and another a pixel off does
// not, as the sampling of its modules shifts, and two detector models put
// its corners a pixel or two apart. The formats' error correction vouches
// for a single read. Arguments and result as `RecognizeRescue`.
bool RecognizeAtNearbyBoxes(const Context& context, const BarcodeRecognizer& recognizer,
                            const Luminance& luminance, const Detection& detection,
                            const RecognitionOptions& options, DetectionCrops& crops,
                            std::vector<Barcode>* barcodes);

// The whole image, magnified and inside a light border, read for the
// self-checking formats: for small images (a symbol cut out or rendered on
// its own) from whose detections nothing was read; the detector misses the
// smallest and the most finely moduled of them.
bool RecognizeWholeImage(const Context& context, const BarcodeRecognizer& recognizer,
                         const Luminance& luminance, const RecognitionOptions& options,
                         std::vector<Barcode>* barcodes);

// The whole image magnified as RecognizeWholeImage magnifies it, each pixel
// set dark or light against the level halfway between the dark and light
// levels of the image's middle. False for an image of more than 400 pixels a
// side, or one whose middle holds no two levels.
bool WholeImageAtMidwayThreshold(const Luminance& luminance, CropBarcodeOutput* image);

// The whole image read as RecognizeWholeImage reads it, from `thresholded`
// (WholeImageAtMidwayThreshold's): for small images from which nothing at
// all was read by any attempt. A symbol of a pixel or two a module, blurred,
// noisy or seen at a slant, keeps few modules at either level, and the
// binarizers' local thresholds, set by the dark and light areas around each
// module, lose those between them; the middle of a cut-out image is the
// symbol's, whose two levels the threshold parts.
bool RecognizeWholeImageAtMidwayThreshold(const Context& context,
                                          const BarcodeRecognizer& recognizer,
                                          const CropBarcodeOutput& thresholded,
                                          const RecognitionOptions& options,
                                          std::vector<Barcode>* barcodes);

// Reads `crop` for `formats` (a mask as the options hold it) with the
// caller's other options and appends what it reads, in input-image pixels;
// returns whether it appended any. The crop is left as it came, to be read
// again; `binarized`, when given, are its binary images (as Recognize).
bool ReadCrop(const Context& context, const BarcodeRecognizer& recognizer,
              const CropBarcodeOutput& crop, const RecognitionOptions& options, int formats,
              std::vector<Barcode>* barcodes, CropBinarizations* binarized = nullptr);

// `crop` with a border of `border` pixels on every side in its light level
// (a high percentile of its pixels, as paper around a print); the transform
// back to the image and the quad follow.
CropBarcodeOutput AddLightBorder(const CropBarcodeOutput& crop, int border);

// The width of the light border ReadInLightBorder frames a crop in (and
// the thresholded whole image is read in): an eighth of the crop's short
// side, at least 8 pixels.
int LightBorderWidth(int width, int height);

// A crop of `detection` laid along its long edge with `margin` (a fraction
// of its sides) on every side, magnified `scale` times; what lies outside
// the image takes the crop's light level. False when nothing of the image
// falls in it or it would be too large.
bool MagnifiedCrop(const Luminance& luminance, const Detection& detection, float margin,
                   float scale, CropBarcodeOutput* output, bool interpolate = false);

// MagnifiedCrop (not interpolated where it need not be) as AddLightBorder
// frames it in a border of LightBorderWidth, the pixels sampled into place:
// the same pixels, corners and map to the image, without the framed copy.
bool MagnifiedCropInLightBorder(const Luminance& luminance, const Detection& detection,
                                float margin, float scale, CropBarcodeOutput* output);

// Light becomes dark and dark light.
void Invert(CropBarcodeOutput* crop);

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_RESCUE_CROPS_H_
