#include "pelindor/mobile/qrcode/detector/detector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pelindor/mobile/common/bit_utils.h"
#include "pelindor/mobile/qrcode/detector/smooth_grid.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor {
namespace qrcode {
namespace {

// Completes a sampled `result`: its dimension, its modules made dark = 1
// for a light-on-dark symbol, and the symbol's corners (bottom-left,
// top-left, top-right, bottom-right) mapped into the image by `map`.
template <typename Map>
void FinishResult(const FinderPatterns& patterns, int dimension, Map map,
                  DetectorResult& result) {
  result.dimension = dimension;
  if (!patterns.dark_on_light) {
    for (uint8_t& bit : result.bits) bit = bit ? 0 : 1;
  }
  const float d = static_cast<float>(dimension);
  const Point module_corners[4] = {{0, d}, {0, 0}, {d, 0}, {d, d}};
  result.points.clear();
  for (const Point& corner : module_corners) {
    Point mapped(0, 0);
    map(corner, &mapped);
    result.points.push_back(mapped);
  }
}

// Finder-pattern centres sit 3.5 modules in from the symbol's edges.
constexpr float kFinderOffset = 3.5f;
// Differing bits allowed in a version block read before the grid is built;
// the decoder itself allows 3.
constexpr int kMaxVersionBlockDistance = 6;
// Differing bits the decoder allows in a version block.
constexpr int kDecoderVersionDistance = 3;

float Distance(const FinderPattern& p, const FinderPattern& q) {
  return std::hypot(p.x - q.x, p.y - q.y);
}

bool CreateTransform(const FinderPatterns& patterns,
                     const AlignedPattern* aligned, int dimension,
                     PerspectiveTransform* transform) {
  const float far = dimension - kFinderOffset;
  float module_x = far;
  float module_y = far;
  float image_x = patterns.fourth_corner.x;
  float image_y = patterns.fourth_corner.y;
  if (aligned != nullptr && aligned->pattern.module_size > 0) {
    module_x = aligned->module_x;
    module_y = aligned->module_y;
    image_x = aligned->pattern.x;
    image_y = aligned->pattern.y;
  }
  return PerspectiveTransform::QuadrilateralToQuadrilateral(
      kFinderOffset, kFinderOffset, far, kFinderOffset, module_x, module_y,
      kFinderOffset, far, patterns.top_left.x, patterns.top_left.y,
      patterns.top_right.x, patterns.top_right.y, image_x, image_y,
      patterns.bottom_left.x, patterns.bottom_left.y, transform);
}

// Looks for the alignment pattern at the aligned entry's module position as
// predicted by `transform`; on success rebuilds `transform` through it.
bool FindAlignedPattern(const BwImage& image, const FinderPatterns& patterns,
                        int dimension, float factor,
                        PerspectiveTransform* transform, float module_size,
                        AlignedPattern* aligned) {
  Point predicted;
  if (!MapPoint(*transform, aligned->module_x, aligned->module_y,
                &predicted)) {
    return false;
  }
  int cx;
  int cy;
  if (!ToPixel(predicted.x, &cx) || !ToPixel(predicted.y, &cy)) return false;
  if (!FindAlignmentPattern(image, cx, cy, module_size, factor,
                            patterns.dark_on_light, &aligned->pattern)) {
    return false;
  }
  return CreateTransform(patterns, aligned, dimension, transform);
}

// One module read the way the grid samplers read it: dark when its centre,
// mapped by `map`, falls on a black pixel; light outside the image.
template <typename MapFn>
bool SampleModule(const BwImage& image, const MapFn& map, int x, int y) {
  Point p(0, 0);
  if (!map(x + 0.5f, y + 0.5f, &p)) return false;
  return p.x >= 0 && p.x < image.width() && p.y >= 0 && p.y < image.height() &&
         image.Get(static_cast<int>(p.x), static_cast<int>(p.y));
}

// The fewer differing bits of the two version blocks (beside the top-right
// and the bottom-left finder), read through `map` in the decoder's bit
// order, from the version word of `version`. The decoder reads the blocks of
// a mirrored symbol in each other's place, in this same order.
template <typename MapFn>
int VersionBlockDistance(const BwImage& image, const MapFn& map,
                         const Version& version, bool dark_on_light) {
  const int dimension = version.Dimension();
  const int word = kVersionDecodeInfo[version.number - 7];
  int right = 0;
  int below = 0;
  for (int a = 5; a >= 0; --a) {
    for (int b = dimension - 9; b >= dimension - 11; --b) {
      right = (right << 1) |
              (SampleModule(image, map, b, a) == dark_on_light ? 1 : 0);
      below = (below << 1) |
              (SampleModule(image, map, a, b) == dark_on_light ? 1 : 0);
    }
  }
  return std::min(bit_difference(right, word), bit_difference(below, word));
}

// `map` for a grid of local transforms.
auto GridMap(const TransformGrid& grid) {
  return [&grid](float x, float y, Point* out) {
    return MapPoint(grid.TransformAt(x, y), x, y, out);
  };
}

bool Found(const AlignedPattern& entry) {
  return entry.pattern.x != -1 && entry.pattern.y != -1;
}

// Shifts of the alignment pattern's predicted centre tried by
// FitAlignmentToModules, in modules either way, and their step; and the
// least share of the pattern's 25 modules a shift must read as drawn.
constexpr float kAlignmentShiftReach = 2;
constexpr float kAlignmentShiftStep = 0.25f;
constexpr int kMinAlignmentModules = 24;

// The alignment pattern centred on module (c, c) found by its modules
// rather than by its runs: a steep view shears the pattern out of the run
// proportions the run search expects, while its 5 x 5 modules, sampled
// through the transform, still read as drawn where the transform holds.
// Centres shifted around the predicted one are tried; `transform` is rebuilt
// through the middle of the shifts whose samples match best, when they
// match well enough.
bool FitAlignmentToModules(const BwImage& image, const FinderPatterns& patterns,
                           int dimension, int c, PerspectiveTransform* transform) {
  const float centre = c + 0.5f;
  int best = -1;
  float sum_x = 0, sum_y = 0;
  int at_best = 0;
  const int steps = static_cast<int>(kAlignmentShiftReach / kAlignmentShiftStep);
  for (int i = -steps; i <= steps; ++i) {
    for (int j = -steps; j <= steps; ++j) {
      Point shifted;
      if (!MapPoint(*transform, centre + i * kAlignmentShiftStep,
                    centre + j * kAlignmentShiftStep, &shifted)) {
        continue;
      }
      AlignedPattern aligned;
      aligned.module_x = centre;
      aligned.module_y = centre;
      aligned.pattern.x = shifted.x;
      aligned.pattern.y = shifted.y;
      aligned.pattern.module_size = 1;  // Marks the pattern found.
      PerspectiveTransform trial;
      if (!CreateTransform(patterns, &aligned, dimension, &trial)) continue;
      int matching = 0;
      for (int my = -2; my <= 2; ++my) {
        for (int mx = -2; mx <= 2; ++mx) {
          Point p;
          if (!MapPoint(trial, centre + mx, centre + my, &p)) continue;
          const int x = static_cast<int>(std::floor(p.x));
          const int y = static_cast<int>(std::floor(p.y));
          if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
          const bool drawn_dark = std::max(std::abs(mx), std::abs(my)) != 1;
          if ((image.Get(x, y) == patterns.dark_on_light) == drawn_dark) ++matching;
        }
      }
      if (matching > best) {
        best = matching;
        sum_x = sum_y = 0;
        at_best = 0;
      }
      if (matching == best) {
        sum_x += shifted.x;
        sum_y += shifted.y;
        ++at_best;
      }
    }
  }
  if (best < kMinAlignmentModules || at_best == 0) return false;
  AlignedPattern aligned;
  aligned.module_x = centre;
  aligned.module_y = centre;
  aligned.pattern.x = sum_x / at_best;
  aligned.pattern.y = sum_y / at_best;
  aligned.pattern.module_size = 1;
  return CreateTransform(patterns, &aligned, dimension, transform);
}

// The smooth grid's read of a large symbol (see SmoothGrid): its bits and
// its corners (bottom-left, top-left, top-right, bottom-right).
bool DetectThroughSmoothGrid(const BwImage& image, const FinderPatterns& patterns,
                             const Version& version, const PerspectiveTransform& transform,
                             DetectorResult& result) {
  // The blocks lie beside the finders, where the transform through them
  // holds on a bent surface too: a triple whose blocks read far from the
  // version's word is not worth the alignment search.
  if (VersionBlockDistance(image, GridMap(TransformGrid(&transform)), version,
                           patterns.dark_on_light) > kMaxVersionBlockDistance) {
    return false;
  }
  SmoothGrid smooth;
  if (!smooth.Build(image, patterns, version)) return false;
  auto map = [&smooth](float x, float y, Point* out) { return smooth.Map(x, y, out); };
  if (VersionBlockDistance(image, map, version, patterns.dark_on_light) >
      kDecoderVersionDistance) {
    return false;
  }
  const int dimension = version.Dimension();
  if (!smooth.Sample(image, dimension, &result.bits)) return false;
  FinishResult(patterns, dimension, [&](const Point& corner, Point* mapped) {
    smooth.Map(corner.x, corner.y, mapped);
  }, result);
  return true;
}

// Turns of the rows' direction tried at each finder, in degrees either
// way, and their step.
constexpr int kMaxRowTurn = 24;
constexpr int kRowTurnStep = 6;

// The version read from a version block through the frame of the finder
// beside it alone: along the symbol's sides, one module as wide as the
// finder's own measured that way. On a bent surface the finders' distance
// misjudges the dimension, while each block, 2 to 4 modules from its
// finder, still reads through it. The rows of a bowed symbol turn near its
// sides, so the rows' direction is turned a little either way; the read
// nearest a version's word, within the decoder's tolerance, wins.
bool ReadVersionBesideFinders(const BwImage& image, const FinderPatterns& patterns,
                              Version* version) {
  const FinderPattern& tl = patterns.top_left;
  const FinderPattern& tr = patterns.top_right;
  const FinderPattern& bl = patterns.bottom_left;
  const float top = std::hypot(tr.x - tl.x, tr.y - tl.y);
  const float left = std::hypot(bl.x - tl.x, bl.y - tl.y);
  if (!(top > 0 && left > 0)) return false;
  const float vx = (bl.x - tl.x) / left, vy = (bl.y - tl.y) / left;
  // Module sizes along the sides, measured across each finder.
  float size_u[2], size_v[2];
  for (const bool right : {true, false}) {
    const FinderPattern& f = right ? tr : bl;
    int fx, fy;
    if (!ToPixel(f.x, &fx) || !ToPixel(f.y, &fy)) return false;
    const float reach = 7 * f.module_size * 2;
    const float ux = (tr.x - tl.x) / top, uy = (tr.y - tl.y) / top;
    float su = EstimateFinderPatternSize(image, fx, fy, static_cast<int>(f.x + ux * reach),
                                         static_cast<int>(f.y + uy * reach)) / 7;
    float sv = EstimateFinderPatternSize(image, fx, fy, static_cast<int>(f.x + vx * reach),
                                         static_cast<int>(f.y + vy * reach)) / 7;
    size_u[right ? 0 : 1] = su > 0 ? su : f.module_size;
    size_v[right ? 0 : 1] = sv > 0 ? sv : f.module_size;
  }
  int best_distance = kDecoderVersionDistance + 1;
  int best_number = 0;
  for (int turn = 0; turn <= 2 * kMaxRowTurn; turn += kRowTurnStep) {
    // 0, 6, -6, 12, -12, ...
    const int degrees = (turn / kRowTurnStep) % 2 == 1 ? (turn + kRowTurnStep) / 2
                                                       : -turn / 2;
    const float angle = degrees * 3.14159265f / 180;
    const float c = std::cos(angle), s = std::sin(angle);
    const float rx = (tr.x - tl.x) / top, ry = (tr.y - tl.y) / top;
    const float ux = c * rx - s * ry, uy = s * rx + c * ry;
    for (const bool right : {true, false}) {
      const FinderPattern& f = right ? tr : bl;
      const float su = right ? size_u[0] : size_u[1];
      const float sv = right ? size_v[0] : size_v[1];
      int bits = 0;
      for (int a = 5; a >= 0; --a) {
        for (int b = -5; b >= -7; --b) {
          // Across the block (a) and along it (b) from the finder's centre.
          const float du = right ? b : a - 3;
          const float dv = right ? a - 3 : b;
          const float x = f.x + du * su * ux + dv * sv * vx;
          const float y = f.y + du * su * uy + dv * sv * vy;
          const bool dark = x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
                            image.Get(static_cast<int>(x), static_cast<int>(y)) ==
                                patterns.dark_on_light;
          bits = (bits << 1) | (dark ? 1 : 0);
        }
      }
      for (int number = 7; number <= 40; ++number) {
        const int distance = bit_difference(bits, kVersionDecodeInfo[number - 7]);
        if (distance < best_distance) {
          best_distance = distance;
          best_number = number;
        }
      }
    }
  }
  return best_number != 0 && Version::GetVersionForNumber(best_number, version);
}

}  // namespace

bool MapPoint(const PerspectiveTransform& transform, float x, float y,
              Point* out) {
  const auto& m = transform.m();
  const float w = m[6] * x + m[7] * y + m[8];
  if (w == 0) return false;
  *out = Point((m[0] * x + m[1] * y + m[2]) / w,
               (m[3] * x + m[4] * y + m[5]) / w);
  return true;
}

float BlackWhiteBlackRunSize(const BwImage& image, int fx, int fy, int tx,
                             int ty) {
  const int width = image.width();
  const int height = image.height();
  auto inside = [&](int x, int y) {
    return x >= 0 && x < width && y >= 0 && y < height;
  };
  if (!inside(fx, fy)) return -1;
  const bool steep = std::abs(ty - fy) > std::abs(tx - fx);
  int from_major = steep ? fy : fx;
  int from_minor = steep ? fx : fy;
  const int to_major = steep ? ty : tx;
  const int to_minor = steep ? tx : ty;
  const int major_extent = std::abs(to_major - from_major);
  const int minor_extent = std::abs(to_minor - from_minor);
  const int major_step = from_major < to_major ? 1 : -1;
  const int minor_step = from_minor < to_minor ? 1 : -1;
  const bool reference = image.Get(fx, fy);

  int error = -major_extent / 2;
  int state = 0;
  int minor = from_minor;
  for (int major = from_major; major != to_major; major += major_step) {
    const int x = steep ? minor : major;
    const int y = steep ? major : minor;
    if (state == 1) {
      if (inside(x, y) && image.Get(x, y) == reference) ++state;
    } else if (!inside(x, y) || image.Get(x, y) != reference) {
      ++state;
    }
    if (state == 3) {
      // The edge lies half a step before the first pixel past it; measuring
      // to there keeps both directions unbiased, so a pattern's two halves
      // add up to its width.
      const float steps = static_cast<float>(std::abs(major - from_major));
      return std::hypot(x - fx, y - fy) * (steps - 0.5f) / steps;
    }
    error += minor_extent;
    if (error > 0) {
      if (minor != to_minor) minor += minor_step;
      error -= major_extent;
    }
  }
  return std::hypot(tx - fx, ty - fy);
}

float EstimateFinderPatternSize(const BwImage& image, int fx, int fy, int tx,
                                int ty) {
  const float towards = BlackWhiteBlackRunSize(image, fx, fy, tx, ty);
  if (towards < 0) return -1;
  const float away =
      BlackWhiteBlackRunSize(image, fx, fy, 2 * fx - tx, 2 * fy - ty);
  if (away < 0) return -1;
  return towards + away;
}

float CalculateModuleSizeOneWay(const BwImage& image, const FinderPattern& p,
                                const FinderPattern& q) {
  int px, py, qx, qy;
  if (!ToPixel(p.x, &px) || !ToPixel(p.y, &py) || !ToPixel(q.x, &qx) ||
      !ToPixel(q.y, &qy)) {
    return -1;
  }
  const float e1 = p.from_151_detector
                       ? p.module_size
                       : EstimateFinderPatternSize(image, px, py, qx, qy) / 7;
  const float e2 = q.from_151_detector
                       ? q.module_size
                       : EstimateFinderPatternSize(image, qx, qy, px, py) / 7;
  if (e1 < 0) return e2;
  if (e2 < 0) return e1;
  return (e1 + e2) / 2;
}

bool Detector::FindAlignmentPatterns(const BwImage& image,
                                     const FinderPatterns& patterns,
                                     const Version& version,
                                     float module_size,
                                     const PerspectiveTransform& transform,
                                     std::vector<AlignedPattern>* aligned) {
  const std::vector<int>& centers = version.alignment_centers;
  const int n = static_cast<int>(centers.size());
  const int dimension = version.Dimension();
  const float far = dimension - kFinderOffset;
  aligned->assign(n * n, AlignedPattern());
  auto set_corner = [&](int index, const FinderPattern& p, float mx, float my) {
    AlignedPattern& entry = (*aligned)[index];
    entry.pattern.x = p.x;
    entry.pattern.y = p.y;
    entry.module_x = mx;
    entry.module_y = my;
  };
  set_corner(0, patterns.top_left, kFinderOffset, kFinderOffset);
  set_corner(n - 1, patterns.top_right, far, kFinderOffset);
  set_corner((n - 1) * n, patterns.bottom_left, kFinderOffset, far);

  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if ((i == 0 && (j == 0 || j == n - 1)) || (i == n - 1 && j == 0)) {
        continue;
      }
      AlignedPattern& entry = (*aligned)[i * n + j];
      entry.module_x = centers[j] + 0.5f;
      entry.module_y = centers[i] + 0.5f;
      Point predicted;
      if (!MapPoint(transform, entry.module_x, entry.module_y, &predicted)) {
        return false;
      }
      int cx;
      int cy;
      if (!ToPixel(predicted.x, &cx) || !ToPixel(predicted.y, &cy)) continue;
      FindAlignmentPattern(image, cx, cy, module_size, 4,
                           patterns.dark_on_light, &entry.pattern);
    }
  }
  AlignedPattern& last = (*aligned)[n * n - 1];
  if (!Found(last)) {
    last = AlignedPattern();
    last.pattern.x = patterns.fourth_corner.x;
    last.pattern.y = patterns.fourth_corner.y;
    last.module_x = far;
    last.module_y = far;
  }
  return true;
}

bool Detector::CreateTransformGrid(const Version& version,
                                   std::vector<AlignedPattern>& aligned,
                                   TransformGrid* grid) {
  const int n = static_cast<int>(version.alignment_centers.size());
  const int outer = version.Dimension() + 1;
  auto at = [&](int i, int j) -> const AlignedPattern& {
    return aligned[i * n + j];
  };
  for (int i = 0; i < n - 1; ++i) {
    for (int j = 0; j < n - 1; ++j) {
      if (!Found(at(i, j))) continue;
      for (int i2 = i + 1; i2 < n; ++i2) {
        for (int j2 = j + 1; j2 < n; ++j2) {
          const AlignedPattern& a = at(i, j);
          const AlignedPattern& b = at(i, j2);
          const AlignedPattern& c = at(i2, j2);
          const AlignedPattern& d = at(i2, j);
          if (!Found(b) || !Found(c) || !Found(d)) continue;
          PerspectiveTransform transform;
          if (!PerspectiveTransform::QuadrilateralToQuadrilateral(
                  a.module_x, a.module_y, b.module_x, b.module_y, c.module_x,
                  c.module_y, d.module_x, d.module_y, a.pattern.x,
                  a.pattern.y, b.pattern.x, b.pattern.y, c.pattern.x,
                  c.pattern.y, d.pattern.x, d.pattern.y, &transform)) {
            continue;
          }
          const int x_min = j == 0 ? 0 : static_cast<int>(a.module_x);
          const int y_min = i == 0 ? 0 : static_cast<int>(a.module_y);
          const int x_max = j2 == n - 1 ? outer : static_cast<int>(c.module_x);
          const int y_max = i2 == n - 1 ? outer : static_cast<int>(c.module_y);
          grid->AddTransform(x_min, y_min, x_max, y_max, transform);
        }
      }
    }
  }
  grid->SortTransforms();
  return true;
}

bool Detector::Detect(const Context& context, const BwImage& image,
                      bool use_transform_grid, FinderPatterns& patterns,
                      DetectorResult& result, GridKind grid_kind) {
  result.aligned = false;
  const FinderPattern& tl = patterns.top_left;
  const FinderPattern& tr = patterns.top_right;
  const FinderPattern& bl = patterns.bottom_left;

  // 1. Module size: measured along the sides unless the symbol is upright
  // (or turned by a quarter), where the finder estimates are reliable.
  float module_size;
  const bool upright =
      (tl.module_size + tr.module_size) / 2 > std::fabs(tl.y - tr.y) &&
      (tl.module_size + bl.module_size) / 2 > std::fabs(tl.x - bl.x);
  const bool quarter_turned =
      (tl.module_size + tr.module_size) / 2 > std::fabs(tl.x - tr.x) &&
      (tl.module_size + bl.module_size) / 2 > std::fabs(tl.y - bl.y);
  if (upright || quarter_turned) {
    module_size = (tl.module_size + tr.module_size + bl.module_size) / 3;
  } else {
    module_size = (CalculateModuleSizeOneWay(image, tl, tr) +
                   CalculateModuleSizeOneWay(image, tl, bl)) /
                  2;
  }
  if (!(module_size >= 1)) return false;

  // 2. Dimension, always 4k + 1.
  const float estimate =
      (Distance(tl, tr) / module_size + Distance(tl, bl) / module_size) / 2 +
      7;
  if (!(estimate < 1000)) return false;
  const int rounded = static_cast<int>(estimate + 0.5f);
  const int base = 4 * (rounded / 4);
  int dimension = estimate - (base + 1) < 2 ? base + 1 : base + 5;
  // A symbol large enough for the smooth grid has version blocks, which
  // give its dimension where the finders' distance cannot.
  if (grid_kind == GridKind::kSmooth) {
    Version read;
    if (!ReadVersionBesideFinders(image, patterns, &read)) return false;
    dimension = read.Dimension();
  }
  return DetectWithDimension(context, image, use_transform_grid, patterns,
                             module_size, dimension, result, AlignmentRefinement::kRuns,
                             grid_kind);
}

bool Detector::DetectWithDimension(const Context& context, const BwImage& image,
                                   bool use_transform_grid,
                                   FinderPatterns& patterns, float module_size,
                                   int dimension, DetectorResult& result,
                                   AlignmentRefinement refinement, GridKind grid_kind) {
  result.aligned = false;
  Version version;
  if (!Version::GetVersion(dimension, &version)) return false;

  // 3. The transform through the three finders and the fourth corner.
  PerspectiveTransform transform;
  if (!CreateTransform(patterns, nullptr, dimension, &transform)) return false;
  const std::vector<int>& centers = version.alignment_centers;
  const int n = static_cast<int>(centers.size());
  if (grid_kind == GridKind::kSmooth) {
    return n >= 3 && DetectThroughSmoothGrid(image, patterns, version, transform, result);
  }

  // 4. One refinement through alignment patterns.
  if (refinement == AlignmentRefinement::kModules) {
    if (n == 2 && FitAlignmentToModules(image, patterns, dimension, centers[1], &transform)) {
      result.aligned = true;
    }
  } else if (n == 2) {
    AlignedPattern aligned;
    aligned.module_x = centers[1] + 0.5f;
    aligned.module_y = centers[1] + 0.5f;
    for (float factor : {4.0f, 6.0f, 8.0f, 10.0f}) {
      PerspectiveTransform refined = transform;
      if (FindAlignedPattern(image, patterns, dimension, factor, &refined,
                             module_size, &aligned)) {
        transform = refined;
        result.aligned = true;
        break;
      }
    }
  } else if (n > 2) {
    bool refined_done = false;
    for (int a = 0; a < n && !refined_done; ++a) {
      for (int b = 0; b < n && !refined_done; ++b) {
        if ((a == 0 && b == 0) || (a == 0 && b == n - 1) ||
            (a == n - 1 && b == 0)) {
          continue;
        }
        PerspectiveTransform refined = transform;
        AlignedPattern aligned;
        aligned.module_x = centers[a] + 0.5f;
        aligned.module_y = centers[b] + 0.5f;
        if (!FindAlignedPattern(image, patterns, dimension, 4, &refined,
                                module_size, &aligned)) {
          continue;
        }
        if (a == n - 1 && b == n - 1) {
          transform = refined;
          refined_done = true;
          result.aligned = true;
          continue;
        }
        AlignedPattern corner;
        corner.module_x = centers[n - 1] + 0.5f;
        corner.module_y = centers[n - 1] + 0.5f;
        if (FindAlignedPattern(image, patterns, dimension, 4, &refined,
                               module_size, &corner)) {
          transform = refined;
          refined_done = true;
          result.aligned = true;
        }
      }
    }
  }

  // From version 7 on, the decoder accepts a grid only when one of its
  // version blocks lies within 3 bits of the word of the version the finder
  // distances give. Textured ground yields many finder-like triples of large
  // implied versions, each of which would cost a search for every alignment
  // pattern and a sample of up to 177 x 177 modules. A triple whose blocks
  // read far from that word is dropped before that work, where the transform
  // can be trusted beside the finders: through a single transform the decoder
  // reads these very modules, and a transform fixed by an alignment pattern
  // holds perspective there, which the parallelogram's corner does not (the
  // modules' spacing along the symbol's top edge depends on it). The margin
  // over the decoder's 3 bits serves the grid's local transforms.
  if (n >= 3 && (result.aligned || !use_transform_grid) &&
      VersionBlockDistance(image, GridMap(TransformGrid(&transform)), version,
                           patterns.dark_on_light) > kMaxVersionBlockDistance) {
    return false;
  }

  // 5. Local transforms between alignment patterns for large versions.
  TransformGrid grid(&transform);
  if (use_transform_grid && n >= 3) {
    std::vector<AlignedPattern> aligned;
    if (!FindAlignmentPatterns(image, patterns, version, module_size,
                               transform, &aligned)) {
      return false;
    }
    CreateTransformGrid(version, aligned, &grid);
  }

  // The same test with the decoder's own tolerance through the grid about to
  // be sampled: it reads the very modules the decoder would, so it only
  // spares the sample of a grid the decoder would reject.
  if (n >= 3 && VersionBlockDistance(image, GridMap(grid), version,
                                     patterns.dark_on_light) >
                    kDecoderVersionDistance) {
    return false;
  }

  // 6. Sampling.
  LogGridSampling(context, "qr_grid_sampling", image, dimension,
                  static_cast<int>(module_size), grid);
  if (!GridSampler::SampleGrid(image, dimension, dimension, grid,
                               &result.bits)) {
    return false;
  }

  // 8. Corners: bottom-left, top-left, top-right, bottom-right.
  FinishResult(patterns, dimension, [&](const Point& corner, Point* mapped) {
    MapPoint(grid.TransformAt(corner.x, corner.y), corner.x, corner.y, mapped);
  }, result);
  return true;
}

}  // namespace qrcode
}  // namespace pelindor
