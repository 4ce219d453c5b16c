// The classical decoder of one rectified crop: binarizes it twice (local
// blocks, then line by line), runs the requested symbology readers in a
// fixed order while nothing new has been found, reconciles their results and
// returns barcodes with corners in crop pixels. Optionally repeats the work
// on rescaled copies of the crop.
#ifndef PELINDOR_DEEP_LEARNING_MOBILE_BARCODE_RECOGNIZER_H_
#define PELINDOR_DEEP_LEARNING_MOBILE_BARCODE_RECOGNIZER_H_

#include <array>
#include <list>
#include <vector>

#include "pelindor/mobile/barcode.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/datamatrix/detector/dark_regions.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/image/bw_image_pool.h"
#include "pelindor/mobile/image/oned_binarizer.h"
#include "pelindor/mobile/luminance.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor::deep_learning {

// The binary images of one crop, kept between its reads for other formats
// and finders: each binarizer's image with its run-length rows is made once
// per set of rotated rows the readers need. Used with one crop only.
class CropBinarizations {
 public:
  enum class Binarizer { kLocalBlock, kLine };
  // The rotated view's rows: none needed, every fourth column, every column.
  enum class RotatedRows { kNone, kEveryFourth, kAll };

  // `crop` binarized by `binarizer` with all its rows and the rotated rows
  // `rotated` asks for (with kNone, whichever were built: a read that does
  // not turn to the rotated view never sees them); null when the binarizer
  // refuses the crop. The image, lent by `pool`, stays valid as long as
  // this object, which returns it; the pool must outlive it.
  BwImage* Get(const Luminance& crop, Binarizer binarizer, RotatedRows rotated,
               BwImagePool& pool);

 private:
  struct Entry {
    Binarizer binarizer;
    RotatedRows rotated;
    bool ok;
    BwImagePool::Lease image;
  };
  // A list, so that the images handed out stay where they are.
  std::list<Entry> entries_;
};

class BarcodeRecognizer {
 public:
  // The smallest crop side the recognizer reads in full (both binarizers).
  static int GetMinimumDimension();

  // Appends the barcodes read from `luminance` to `*barcodes` (not
  // cleared). `corners`, when given, are the detection's four corners in
  // crop pixels as (x, y) pairs; the QR Code reader searches near them.
  // A crop smaller than GetMinimumDimension() is read by the line pass
  // alone.
  // `binarized`, when given, holds the crop's binary images from earlier
  // reads of the same crop and keeps those this read makes.
  void Recognize(const Context& context, const Luminance& luminance,
                 const RecognitionOptions& options, std::array<float, 8>* corners,
                 std::vector<Barcode>* barcodes,
                 CropBinarizations* binarized = nullptr) const;

  // The linear readers over the rows of `luminance` binarized line by line,
  // its columns left out; appends what they read as Recognize does. A
  // further attempt: the image transposed, read this way, gives the line
  // binarizer's view of the columns that Recognize, whose line pass
  // thresholds along rows, does not have. With `threshold` kMidway, a
  // further attempt of its own: the rows of a blurred symbol, whose narrow
  // elements only a threshold halfway between the dark and light levels
  // parts. `levels`: the part of each row whose levels set its threshold.
  void RecognizeLinearRows(const Context& context, const Luminance& luminance,
                           const RecognitionOptions& options, std::vector<Barcode>* barcodes,
                           RowThreshold threshold = RowThreshold::kValley,
                           RowLevelsSpan levels = {}) const;

  // PDF417 on the transposed view of `luminance` under the local-block
  // binarizer; appends what it reads as Recognize does. A further attempt:
  // Recognize reads the transposed view of crops taller than wide only, and
  // a symbol of few columns and many rows lies across a crop that lays its
  // long edge horizontal.
  void RecognizeTransposedPdf417(const Context& context, const Luminance& luminance,
                                 const RecognitionOptions& options,
                                 std::vector<Barcode>* barcodes,
                                 CropBinarizations* binarized = nullptr) const;
  // Whether the transposed view of `luminance` (binarized as for
  // RecognizeTransposedPdf417) holds both a PDF417 start and a stop
  // pattern, read in one direction: a cheap look for a symbol there before
  // further crops are cut for it.
  bool HasTransposedPdf417Patterns(const Luminance& luminance,
                                   CropBinarizations* binarized = nullptr) const;
  // The linear readers over the rows of `luminance`, its columns left out,
  // under each binarizer in turn (local blocks, then line by line); appends
  // what they read as Recognize does. A further attempt: a view of the
  // image's rows that no crop was cut for, whose columns are read as the
  // rows of its transposed copy, so the rotated rows Recognize builds would
  // only repeat them.
  void RecognizeLinearRowsUnderBothBinarizers(const Context& context,
                                              const Luminance& luminance,
                                              const RecognitionOptions& options,
                                              std::vector<Barcode>* barcodes) const;

  // A Data Matrix symbol whose edges lie near the detection's `corners`
  // (crop pixels), found without the light margin the reader's own finder
  // needs; appends what it reads as Recognize does. A further attempt: it
  // fits the symbol's edges around the likeliest corners of the box.
  void RecognizeDataMatrixNearBox(const Context& context, const Luminance& luminance,
                                  const RecognitionOptions& options,
                                  const std::array<float, 8>& corners,
                                  std::vector<Barcode>* barcodes,
                                  CropBinarizations* binarized = nullptr) const;

  // A blurred Data Matrix symbol near the detection's `corners` (crop
  // pixels), its modules read from their gray levels rather than from a
  // binary image; appends what it reads as Recognize does. A further
  // attempt, after every reading of the crop's binary images.
  void RecognizeDataMatrixFromLevels(const Context& context, const Luminance& luminance,
                                     const RecognitionOptions& options,
                                     const std::array<float, 8>& corners,
                                     std::vector<Barcode>* barcodes,
                                     CropBinarizations* binarized = nullptr) const;

  // A blurred Aztec or QR Code symbol (of the formats `options` request,
  // Aztec first) in the detection's `corners` (crop pixels), its modules
  // read from their gray levels; appends what it reads as Recognize does. A
  // further attempt, after every reading of the crop's binary images.
  void RecognizeSquareFromLevels(const Context& context, const Luminance& luminance,
                                 const RecognitionOptions& options,
                                 const std::array<float, 8>& corners,
                                 std::vector<Barcode>* barcodes) const;

  // A Data Matrix symbol anywhere in `luminance` that a thin light gap sets
  // apart from other print around it (labels overlapping each other, a
  // label cut close on a dark ground), found without a light margin or a
  // box; appends what it reads as Recognize does. A further attempt: it
  // fits the symbol's edges around the largest dark regions within
  // `limits`.
  void RecognizeDataMatrixInDarkRegions(const Context& context, const Luminance& luminance,
                                        const RecognitionOptions& options,
                                        std::vector<Barcode>* barcodes,
                                        CropBinarizations* binarized = nullptr,
                                        const datamatrix::DarkRegionLimits& limits = {}) const;

 private:
  // The binary images of the crops, kept with their memory between crops
  // and scans; the pool locks, so calls on several threads stay safe.
  mutable BwImagePool images_;
};

}  // namespace pelindor::deep_learning

#endif  // PELINDOR_DEEP_LEARNING_MOBILE_BARCODE_RECOGNIZER_H_
