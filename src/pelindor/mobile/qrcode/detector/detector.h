// Turns an ordered finder-pattern triple into a sampled QR Code module grid:
// module size, dimension and version, a perspective transform refined by
// alignment patterns and, for large versions, a grid of local transforms.
#ifndef PELINDOR_MOBILE_QRCODE_DETECTOR_DETECTOR_H_
#define PELINDOR_MOBILE_QRCODE_DETECTOR_DETECTOR_H_

#include <cstdint>
#include <vector>

#include "pelindor/mobile/common/grid_sampler.h"
#include "pelindor/mobile/common/perspective_transform.h"
#include "pelindor/mobile/common/point.h"
#include "pelindor/mobile/context.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/qrcode/decoder/version.h"
#include "pelindor/mobile/qrcode/detector/alignment_pattern_detector.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern.h"

namespace pelindor {
namespace qrcode {

struct DetectorResult {
  int dimension = 0;
  // dimension x dimension, row-major, 1 = dark module of the symbol.
  std::vector<uint8_t> bits;
  // The symbol's corners: bottom-left, top-left, top-right, bottom-right.
  std::vector<Point> points;
  // True when an alignment pattern, not the estimated fourth corner, fixed
  // the transform's fourth point.
  bool aligned = false;
};

class Detector {
 public:
  // How a large symbol's modules (versions 7 and up) are mapped into the
  // image: by local transforms between its alignment patterns (when the
  // grid is enabled), or by a smooth surface through them (see SmoothGrid)
  // for a symbol on a bent surface.
  enum class GridKind { kTransforms, kSmooth };

  // The fourth corner of `patterns` must already be set.
  static bool Detect(const Context& context, const BwImage& image,
                     bool use_transform_grid, FinderPatterns& patterns,
                     DetectorResult& result, GridKind grid_kind = GridKind::kTransforms);
  // How the transform through the finders and the fourth corner is
  // corrected by the alignment pattern of versions 2 to 6 (and, for larger
  // ones, by one of theirs): found by its runs in windows around its
  // predicted place, or by its modules as sampled through the transform
  // shifted a little (see FitAlignmentToModules), for a transform already
  // close that a steep view leaves the runs no shape to find.
  enum class AlignmentRefinement { kRuns, kModules };

  // The same with the module size and the dimension given: the finder
  // centres and the fourth corner are the images of the module points 3.5
  // modules in from the symbol's corners.
  static bool DetectWithDimension(const Context& context, const BwImage& image,
                                  bool use_transform_grid,
                                  FinderPatterns& patterns, float module_size,
                                  int dimension, DetectorResult& result,
                                  AlignmentRefinement refinement = AlignmentRefinement::kRuns,
                                  GridKind grid_kind = GridKind::kTransforms);

  // Searches every alignment position of the version; `aligned` receives
  // n x n entries, row-major, the finder corners included.
  static bool FindAlignmentPatterns(const BwImage& image,
                                    const FinderPatterns& patterns,
                                    const Version& version, float module_size,
                                    const PerspectiveTransform& transform,
                                    std::vector<AlignedPattern>* aligned);

  // Adds a local transform for every rectangle spanned by found patterns.
  static bool CreateTransformGrid(const Version& version,
                                  std::vector<AlignedPattern>& aligned,
                                  TransformGrid* grid);
};

// The module size along the line from P to Q, measured on both patterns.
float CalculateModuleSizeOneWay(const BwImage& image, const FinderPattern& p,
                                const FinderPattern& q);
// The width of a finder pattern across its centre, measured towards (tx, ty)
// and away from it; -1 when either half fails.
float EstimateFinderPatternSize(const BwImage& image, int fx, int fy, int tx,
                                int ty);
// The distance from (fx, fy) to the end of the colour sequence
// same-other-same towards (tx, ty).
float BlackWhiteBlackRunSize(const BwImage& image, int fx, int fy, int tx,
                             int ty);
// Maps a module-space point through `transform`; false when it has no image.
bool MapPoint(const PerspectiveTransform& transform, float x, float y,
              Point* out);

}  // namespace qrcode
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_QRCODE_DETECTOR_DETECTOR_H_
