/*
 * Locates the module grid of a symbol from three ordered finder patterns and reads its modules. A
 * first transform guesses the fourth finder as the corner of a parallelogram; a search around that
 * guess then replaces it with the real position if one is found. The final transform is used both
 * to sample the metadata and payload and to report the four finder points.
 */
#include "pelindor/mobile/dovracode/detector/detector.h"

#include <algorithm>

#include "base/logging.h"
#include "pelindor/mobile/qrcode/detector/detector.h"

namespace pelindor {
namespace dovracode {
namespace {

using qrcode::FinderPattern;
using qrcode::FinderPatterns;

// Estimates the pattern size from both ends of the line between p and q. A finder pattern is 7
// modules wide, so sizes of 70 and 84 pixels average to 154 / 14 = 11 pixels per module. A
// negative estimate is dropped in favour of the other; if both are negative, so is the result.
float CalculateModuleSizeOneWay(const BwImage& image, const FinderPattern& p,
                                const FinderPattern& q) {
  int px, py, qx, qy;
  if (!qrcode::ToPixel(p.x, &px) || !qrcode::ToPixel(p.y, &py) ||
      !qrcode::ToPixel(q.x, &qx) || !qrcode::ToPixel(q.y, &qy)) {
    return -1;
  }
  const float e1 = qrcode::EstimateFinderPatternSize(image, px, py, qx, qy);
  const float e2 = qrcode::EstimateFinderPatternSize(image, qx, qy, px, py);
  if (e1 < 0) return e2 / 7;
  if (e2 < 0) return e1 / 7;
  return (e1 + e2) / 14;
}

// Unlike the QR search, the window must hold at least a whole pattern.
bool FindAlignmentPattern(const BwImage& image, int cx, int cy,
                          float module_size, float factor, bool dark,
                          qrcode::AlignmentPattern* out) {
  int radius;
  if (!qrcode::ToPixel(factor * module_size, &radius)) return false;
  const int max_x = image.width() - 1;
  const int max_y = image.height() - 1;
  // std::clamp needs an upper bound not below the lower one, so an empty image must leave here.
  if (max_x < 0 || max_y < 0) return false;
  const int x0 = std::clamp(cx - radius, 0, max_x);
  const int x1 = std::clamp(cx + radius, 0, max_x);
  const int y0 = std::clamp(cy - radius, 0, max_y);
  const int y1 = std::clamp(cy + radius, 0, max_y);
  // Clamping can shrink the window, down to nothing when the centre lies far outside the image.
  // With 5-pixel modules, each side must span at least 15 pixels.
  if (3 * module_size > x1 - x0 || 3 * module_size > y1 - y0) return false;
  return qrcode::AlignmentPatternDetector::Detect(
      image, x0, y0, x1 - x0, y1 - y0, module_size, dark, out);
}

// Uses the current transform to predict where the pattern should be, searches there and, on a hit,
// rebuilds the transform through it. When the search fails the transform is left as it was, so the
// caller can retry with a wider window.
bool FindAlignedPattern(const BwImage& image,
                        absl::Span<const ModuleLocation> locations,
                        const FinderPatterns& patterns, float factor,
                        PerspectiveTransform* transform, float module_size,
                        AlignedPattern* aligned) {
  Point predicted;
  if (!qrcode::MapPoint(*transform, aligned->module_x, aligned->module_y,
                        &predicted)) {
    return false;
  }
  int cx, cy;
  if (!qrcode::ToPixel(predicted.x, &cx) || !qrcode::ToPixel(predicted.y, &cy)) {
    return false;
  }
  if (!dovracode::FindAlignmentPattern(image, cx, cy, module_size, factor,
                            patterns.dark_on_light, &aligned->pattern)) {
    return false;
  }
  return CreateTransform(locations, *aligned, patterns, transform);
}

}  // namespace

bool CreateTransform(absl::Span<const ModuleLocation> locations,
                     const AlignedPattern& aligned,
                     const FinderPatterns& patterns,
                     PerspectiveTransform* transform) {
  const FinderPattern& tl = patterns.top_left;
  const FinderPattern& tr = patterns.top_right;
  const FinderPattern& bl = patterns.bottom_left;
  // With corners (10, 10), (110, 12) and (8, 110) the guess is (108, 112). This is exact for a
  // symbol seen without perspective, and only an approximation otherwise.
  float fourth_x = bl.x + tr.x - tl.x;
  float fourth_y = bl.y + tr.y - tl.y;
  if (aligned.pattern.module_size > 0) {
    fourth_x = aligned.pattern.x;
    fourth_y = aligned.pattern.y;
  }
  // The corners run around the quadrilateral: top left, top right, fourth, bottom left. The
  // location table must keep this order, or layout and image corners are paired wrongly.
  return PerspectiveTransform::QuadrilateralToQuadrilateral(
      locations[0].first, locations[0].second, locations[1].first,
      locations[1].second, locations[2].first, locations[2].second,
      locations[3].first, locations[3].second, tl.x, tl.y, tr.x, tr.y,
      fourth_x, fourth_y, bl.x, bl.y, transform);
}

bool SampleImage(const BwImage& image, const PerspectiveTransform& transform,
                 absl::Span<const ModuleLocation> locations, int count,
                 bool dark_on_light, std::vector<bool>* sampling) {
  CHECK(sampling != nullptr);
  // The result has `count` entries even if there are fewer locations; those left over stay false.
  sampling->assign(count, false);
  const int limit = std::min<int>(count, static_cast<int>(locations.size()));
  for (int i = 0; i < limit; ++i) {
    Point point;
    if (!qrcode::MapPoint(transform, locations[i].first, locations[i].second,
                          &point)) {
      // A point that cannot be mapped spoils the whole sampling, whereas one that maps outside the
      // image just leaves its sample false.
      return false;
    }
    int x, y;
    if (!qrcode::ToPixel(point.x, &x) || !qrcode::ToPixel(point.y, &y)) {
      continue;
    }
    if (x >= 0 && x < image.width() && y >= 0 && y < image.height()) {
      (*sampling)[i] = image.Get(x, y) == dark_on_light;
    }
  }
  return true;
}

// Both pointers must be non-null. On failure the samplings in `result` may already have been
// overwritten.
bool Detector::Detect(const BwImage& image, FinderPatterns* patterns,
                      DetectorResult* result) {
  CHECK(result != nullptr);
  // Averages the sides from the top left pattern to its two neighbours, so a tilt that shortens
  // one side is partly evened out.
  const float module_size =
      (dovracode::CalculateModuleSizeOneWay(image, patterns->top_left,
                                 patterns->top_right) +
       dovracode::CalculateModuleSizeOneWay(image, patterns->top_left,
                                 patterns->bottom_left)) /
      2;

  const absl::Span<const ModuleLocation> finders =
      Modules::GetCodeFinderPatternCenterLocations();
  PerspectiveTransform transform;
  if (!CreateTransform(finders, AlignedPattern(), *patterns, &transform)) {
    return false;
  }
  // The fourth finder pins down perspective when it can be found.
  AlignedPattern fourth;
  // Index 2 is the corner opposite the top left, the one that no pattern of the triple covers.
  fourth.module_x = finders[2].first;
  fourth.module_y = finders[2].second;
  // Starts with a small window, which holds fewer false matches, and widens it after a miss. With
  // 5-pixel modules the radius grows from 20 to 50 pixels. If no pattern is found, the
  // parallelogram transform stays in use.
  for (float factor : {4.0f, 6.0f, 8.0f, 10.0f}) {
    if (FindAlignedPattern(image, finders, *patterns, factor, &transform,
                           module_size, &fourth)) {
      break;
    }
  }

  // A location without an image means the transform is unusable.
  if (!SampleImage(image, transform, Modules::GetMetadataModuleLocations(),
                   Modules::kMetadataModuleCount, patterns->dark_on_light,
                   &result->metadata) ||
      !SampleImage(image, transform, Modules::GetPayloadModuleLocations(),
                   Modules::kPayloadModuleCount, patterns->dark_on_light,
                   &result->payload)) {
    return false;
  }
  // The points come from the final transform, so the fourth is present even when its pattern was
  // only predicted.
  result->points.clear();
  for (const ModuleLocation& location : finders) {
    Point point(0, 0);
    qrcode::MapPoint(transform, location.first, location.second, &point);
    result->points.push_back(point);
  }
  return true;
}

}  // namespace dovracode
}  // namespace pelindor
