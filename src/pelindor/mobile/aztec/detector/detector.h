// Finds Aztec symbols in a binary image by their bullseye, reads each one's
// orientation and mode message and samples its module matrix.
#ifndef PELINDOR_MOBILE_AZTEC_DETECTOR_DETECTOR_H_
#define PELINDOR_MOBILE_AZTEC_DETECTOR_DETECTOR_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/aztec/detector/aztec_structure.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor {
namespace aztec {

struct DetectorResult {
  // Centres of the four corner modules of the mode-message ring; after
  // orientation the corner with three orientation marks comes first,
  // then clockwise in the symbol's reading order.
  std::vector<Point> bullseye_corners;
  // The symbol's outer corners in the image, in the same order.
  std::vector<Point> corners;
  Point center;
  // Module size along x and y measured on the bullseye.
  float module_width = 0;
  float module_height = 0;
  // Row hits on this bullseye; 0 marks a result to drop.
  float votes = 0;
  AztecStructure structure;
  // dimension() x dimension() modules, row-major, 1 for black.
  std::vector<uint8_t> bits;
  // The value of an Aztec rune (a symbol with no data layers).
  uint8_t rune = 0;
  // A full-range symbol's reference points as the reference grid fits
  // followed them, for the other placement of its modules to reuse.
  std::vector<Point> reference_points;
};

// How the module grid is fitted once the bullseye and its orientation are
// known.
enum class GridFit {
  // The symbol's edges found by walks along the two axes through the
  // bullseye, each walk position read at the pixel half a pixel up and left
  // of it: the reader's own fit.
  kAxesFromPixelCorners,
  // The same walks reading the pixel under each position: at four to six
  // pixels a module the first fit drifts towards the corners.
  kAxesFromPixelCentres,
  // The grid of the bullseye's corners alone, for symbols whose edges the
  // walks misplace.
  kBullseyeOnly,
  // The reference grid of a full-range symbol followed outwards from the
  // bullseye, for large symbols that perspective or lens distortion bends
  // away from any one transform. Compact symbols have no reference grid.
  kReferenceGrid,
  // The same reference grid with each module placed through the
  // perspective of its cell's four reference points, for symbols seen so
  // steeply that bilinear placement misses the middle of a cell. Sampled
  // from kReferenceGrid's results, it reuses the points they followed.
  kReferenceGridInPerspective,
};

class Detector {
 public:
  // Appends every symbol found; true when `results` is not empty.
  static bool Detect(const BwImage& image, std::vector<DetectorResult>* results,
                     GridFit fit = GridFit::kAxesFromPixelCorners);

  // Detect in two steps, for a caller that tries several fits on one image:
  // Locate appends the bullseyes found with their corners, orientation and
  // mode message, whatever the fit; Sample appends those of `located` that
  // `fit` samples, as Detect with that fit finds them.
  // Locate examines a bounded number of bullseye candidates, those with the
  // most row hits, and returns how many more it passed over (0 but on
  // images of slanted regular stripes or the like).
  static int Locate(const BwImage& image, std::vector<DetectorResult>* located);
  // For an image where Locate found nothing: bullseyes whose rings a
  // scratch or a blot breaks, found from half patterns along the rows and
  // walks from their centres in many directions. Appends them as Locate
  // does and returns how many.
  static int LocateBroken(const BwImage& image, std::vector<DetectorResult>* located);
  static void Sample(const BwImage& image, const std::vector<DetectorResult>& located,
                     GridFit fit, std::vector<DetectorResult>* results);
};

// Matches the orientation marks of the four sides (each `length` samples,
// first sample most significant) against the expected and the mirrored
// patterns; `shift` is the rotation that brings the first corner first.
bool ExtractOrientation(const uint32_t* sides, int length, int* shift,
                        bool* mirrored);

// Reads and corrects the mode message from the four oriented sides and sets
// the structure's data layers and blocks, or the rune of a compact symbol
// whose message is a rune.
bool ExtractParameters(const uint32_t* sides, bool compact,
                       DetectorResult* result);

}  // namespace aztec
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_AZTEC_DETECTOR_DETECTOR_H_
