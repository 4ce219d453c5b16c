#include "pelindor/mobile/qrcode/qrcode_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pelindor/mobile/common/covered_modules.h"
#include "pelindor/mobile/qrcode/decoder/decoder.h"
#include "pelindor/mobile/qrcode/detector/alignment_pattern_detector.h"
#include "pelindor/mobile/qrcode/detector/detector.h"
#include "pelindor/mobile/qrcode/detector/finder_outline.h"
#include "pelindor/mobile/qrcode/detector/finder_pattern_detector.h"
#include "pelindor/mobile/qrcode/levels_reader.h"
#include "pelindor/mobile/tracing.h"

namespace pelindor {
namespace {

using qrcode::FinderPattern;
using qrcode::FinderPatterns;

constexpr float kPi = 3.14159265358979323846f;
// The fourth-corner search: symbols of at most this many modules across,
// positions up to this many steps of this many modules either way.
constexpr float kMaxSearchedDimension = 25;
constexpr int kCornerSearchSteps = 6;
constexpr float kCornerSearchStep = 0.5f;
// A triple searched for its fourth corner: finder module sizes, the angle at
// the top-left pattern (degrees off a right angle) and the ratio of the
// sides within the first bounds, and beyond one of the second.
constexpr float kMaxTiltSizeRatio = 1.6f;
constexpr float kMaxTiltSkew = 30;
constexpr float kMaxTiltStretch = 2;
constexpr float kMinTiltSizeRatio = 1.1f;
constexpr float kMinTiltSkew = 3;
constexpr float kMinTiltStretch = 1.05f;

// Searches the uncovered box corners for finder patterns whose inner square
// was lost; each one found is appended to `patterns`.
void SearchBoxCorners(const BwImage& image, const std::array<float, 8>& corners,
                      std::vector<FinderPattern>& patterns) {
  for (int c = 0; c < 4; ++c) {
    const float cx = corners[2 * c];
    const float cy = corners[2 * c + 1];
    if (!std::isfinite(cx) || !std::isfinite(cy)) continue;
    bool covered = false;
    float largest_module = 0;
    for (const FinderPattern& p : patterns) {
      if (7 * p.module_size > std::hypot(p.x - cx, p.y - cy)) covered = true;
      largest_module = std::max(largest_module, p.module_size);
    }
    if (covered) continue;
    const float side = 7 * largest_module;
    const float half = side / 2;
    const float far = 1.5f * side;
    // The window reaches from the corner into the box.
    static constexpr bool kReachesRight[4] = {true, false, false, true};
    static constexpr bool kReachesDown[4] = {true, true, false, false};
    const float left = kReachesRight[c] ? half : far;
    const float right = kReachesRight[c] ? far : half;
    const float up = kReachesDown[c] ? half : far;
    const float down = kReachesDown[c] ? far : half;
    int x_min, x_max, y_min, y_max;
    if (!qrcode::ToPixel(cx - left, &x_min) ||
        !qrcode::ToPixel(cx + right, &x_max) ||
        !qrcode::ToPixel(cy - up, &y_min) ||
        !qrcode::ToPixel(cy + down, &y_max)) {
      continue;
    }
    qrcode::FinderPattern151Detector::Detect(
        image, std::max(0, x_min), std::min(image.width(), x_max),
        std::max(0, y_min), std::min(image.height(), y_max), &patterns);
  }
}

float Length(float dx, float dy) { return std::hypot(dx, dy); }

// The modules of the timing patterns, outside `covered` when given.
FixedPatternCount CountTimingPatterns(const std::vector<uint8_t>& bits, int dimension,
                                      const std::vector<uint8_t>* covered) {
  FixedPatternCount count;
  for (int i = 8; i < dimension - 8; ++i) {
    const bool dark = i % 2 == 0;
    for (const int index : {6 * dimension + i, i * dimension + 6}) {
      if (covered != nullptr && (*covered)[index] != 0) continue;
      ++count.checked;
      if ((bits[index] != 0) != dark) ++count.wrong;
    }
  }
  return count;
}

// Decodes the sampled modules; where they decode nothing and part of them
// lies under squares of one colour (a sticker, a finger or a glare over the
// symbol), once more with the codewords there corrected as erasures.
void DecodeModules(const Context& context, const RecognitionOptions& options,
                   qrcode::DetectorResult& result, Candidate* candidate) {
  qrcode::Decoder::Decode(&result.bits, result.dimension, options.encodings_converter,
                          candidate);
  if (!candidate->text.empty()) return;
  // Clutter sampled as a symbol is not read again: its timing patterns are
  // not a symbol's, or it has no format word.
  const int timing_modules = 2 * (result.dimension - 16);
  if (!FixedPatternsHold(CountTimingPatterns(result.bits, result.dimension, nullptr),
                         timing_modules, /*masked=*/false) ||
      !qrcode::MatrixParser(result.bits, result.dimension).ParseFormatInformation(true)) {
    return;
  }
  DecodeWithCoveredModules(
      result.bits, result.dimension, result.dimension, timing_modules,
      [&](const std::vector<uint8_t>* mask) {
        return CountTimingPatterns(result.bits, result.dimension, mask);
      },
      [&](const std::vector<uint8_t>& mask, int covered) {
        qrcode::Decoder::Decode(&result.bits, result.dimension, options.encodings_converter,
                                candidate, &mask);
        if (candidate->text.empty()) return false;
        LogEvent(context, "qr_read_with_covered_modules", covered);
        return true;
      });
}

// `aligned`, when given, is set when an alignment pattern fixed the
// transform's fourth point.
bool DecodeFinderPatternCombination(const Context& context,
                                    const RecognitionOptions& options,
                                    const BwImage& image, float aspect_ratio,
                                    float angle, FinderPatterns& patterns,
                                    Candidates& candidates,
                                    bool* aligned = nullptr) {
  qrcode::DetectorResult result;
  const bool detected = qrcode::Detector::Detect(
      context, image, options.enable_qr_alignment_grid, patterns, result);
  if (aligned != nullptr) *aligned = result.aligned;
  if (!detected) {
    LogEvent(context, "qr_detection_failed_with_aspect_ratio", aspect_ratio);
    LogEvent(context, "qr_decoding_failed_with_angle", angle);
    return false;
  }
  Candidate candidate;
  DecodeModules(context, options, result, &candidate);
  if (candidate.text.empty()) {
    LogEvent(context, "qr_decoding_failed_with_aspect_ratio", aspect_ratio);
    LogEvent(context, "qr_decoding_failed_with_angle", angle);
    return false;
  }
  LogEvent(context, "qr_decoding_success_with_aspect_ratio", aspect_ratio);
  LogEvent(context, "qr_decoding_success_with_angle", angle);
  candidate.points = result.points;
  candidates.Merge(candidate);
  return true;
}

// In a strongly tilted view the parallelogram through the three finder
// patterns misses the fourth corner by modules, and a small symbol has no
// alignment pattern to correct it. Where both estimates read nothing, the
// corner is sought on a grid of positions around the parallelogram's, in
// half modules along the symbol's sides; the error correction, format
// information included, rejects the wrong ones.
bool SearchFourthCorner(const Context& context, const RecognitionOptions& options,
                        const BwImage& image, float aspect_ratio, float angle,
                        const FinderPattern& parallelogram,
                        FinderPatterns& patterns, Candidates& candidates) {
  const FinderPattern& tl = patterns.top_left;
  const FinderPattern& tr = patterns.top_right;
  const FinderPattern& bl = patterns.bottom_left;
  const float module = (tl.module_size + tr.module_size + bl.module_size) / 3;
  const float top = Length(tr.x - tl.x, tr.y - tl.y);
  const float left = Length(bl.x - tl.x, bl.y - tl.y);
  if (!(module > 0 && top > 0 && left > 0)) return false;
  // Only small symbols: the alignment patterns of larger ones correct the
  // corner themselves, and their search would cost a decode per position.
  if ((top + left) / 2 / module + 7 > kMaxSearchedDimension) return false;
  // Only triples that look like one tilted symbol: patterns of like size
  // (the near one larger, but not by much) at a near-right angle and of
  // near-equal sides, yet not square to the view, where the parallelogram
  // would have been right.
  const float largest = std::max({tl.module_size, tr.module_size, bl.module_size});
  const float smallest = std::min({tl.module_size, tr.module_size, bl.module_size});
  const float size_ratio = largest / smallest;
  const float skew = std::fabs(angle - 90);
  const float stretch = std::max(aspect_ratio, 1 / aspect_ratio);
  if (!(size_ratio <= kMaxTiltSizeRatio && skew <= kMaxTiltSkew &&
        stretch <= kMaxTiltStretch)) {
    return false;
  }
  if (size_ratio < kMinTiltSizeRatio && skew < kMinTiltSkew && stretch < kMinTiltStretch) {
    return false;
  }
  const float ux = (tr.x - tl.x) / top * module;
  const float uy = (tr.y - tl.y) / top * module;
  const float vx = (bl.x - tl.x) / left * module;
  const float vy = (bl.y - tl.y) / left * module;
  for (int i = -kCornerSearchSteps; i <= kCornerSearchSteps; ++i) {
    for (int j = -kCornerSearchSteps; j <= kCornerSearchSteps; ++j) {
      if (i == 0 && j == 0) continue;
      const float du = i * kCornerSearchStep;
      const float dv = j * kCornerSearchStep;
      patterns.fourth_corner = FinderPattern();
      patterns.fourth_corner.x = parallelogram.x + du * ux + dv * vx;
      patterns.fourth_corner.y = parallelogram.y + du * uy + dv * vy;
      if (DecodeFinderPatternCombination(context, options, image, aspect_ratio, angle,
                                         patterns, candidates)) {
        return true;
      }
    }
  }
  return false;
}

// Decodes the modules a further attempt sampled (unmasked in place) and
// keeps what it reads.
bool DecodeSampled(const Context& context, const RecognitionOptions& options,
                   qrcode::DetectorResult& result, float aspect_ratio, float angle,
                   Candidates& candidates) {
  Candidate candidate;
  DecodeModules(context, options, result, &candidate);
  if (candidate.text.empty()) return false;
  LogEvent(context, "qr_decoding_success_with_aspect_ratio", aspect_ratio);
  LogEvent(context, "qr_decoding_success_with_angle", angle);
  candidate.points = result.points;
  candidates.Merge(candidate);
  return true;
}

// The triple read through a smooth surface over its alignment patterns.
bool DecodeThroughSmoothGrid(const Context& context, const RecognitionOptions& options,
                             const BwImage& image, float aspect_ratio, float angle,
                             FinderPatterns& patterns, Candidates& candidates) {
  qrcode::DetectorResult result;
  if (!qrcode::Detector::Detect(context, image, true, patterns, result,
                                qrcode::Detector::GridKind::kSmooth)) {
    return false;
  }
  return DecodeSampled(context, options, result, aspect_ratio, angle, candidates);
}

// The triple redrawn through the symbol's outer corners (top-left,
// top-right, bottom-right, bottom-left) at `dimension`, sampled and decoded.
bool DecodeThroughCorners(const Context& context, const RecognitionOptions& options,
                          const BwImage& image, float aspect_ratio, float angle,
                          const FinderPatterns& patterns,
                          const std::array<Point, 4>& corners, int dimension,
                          Candidates& candidates,
                          qrcode::Detector::AlignmentRefinement refinement =
                              qrcode::Detector::AlignmentRefinement::kRuns) {
  FinderPatterns placed = patterns;
  float module_size = 0;
  if (!qrcode::PlaceFinderPatterns(corners, dimension, placed, &module_size)) return false;
  qrcode::DetectorResult result;
  if (!qrcode::Detector::DetectWithDimension(context, image, options.enable_qr_alignment_grid,
                                             placed, module_size, dimension, result,
                                             refinement)) {
    return false;
  }
  return DecodeSampled(context, options, result, aspect_ratio, angle, candidates);
}

// Under strong perspective the finders' centres are not the images of
// their module centres, and no transform through them reads the symbol.
// The finders' outlines give the symbol's corners instead, and their
// corners the dimension; the triple is redrawn through them and read again,
// at the dimension measured and then at the next one.
bool DecodeThroughOutlines(const Context& context, const RecognitionOptions& options,
                           const BwImage& image, float aspect_ratio, float angle,
                           const FinderPatterns& patterns,
                           qrcode::FinderOutlineCache& outlines,
                           Candidates& candidates) {
  const std::optional<qrcode::OutlineGeometry> geometry =
      qrcode::MeasureOutlineGeometry(outlines, patterns);
  if (!geometry.has_value()) return false;
  for (const int dimension : {geometry->dimension, geometry->next_dimension}) {
    if (DecodeThroughCorners(context, options, image, aspect_ratio, angle, patterns,
                             geometry->corners, dimension, candidates)) {
      return true;
    }
  }
  return false;
}

// A small symbol seen steeply at a few pixels a module: the finders' outer
// squares touch neighbouring modules or the ground beyond a thin quiet zone,
// and their rings thin to a pixel, so no outline is traced. Their centre
// squares, set apart by the ring, still are; the view through their twelve
// corners gives the symbol's corners.
bool DecodeThroughCentreSquares(const Context& context, const RecognitionOptions& options,
                                const BwImage& image, float aspect_ratio, float angle,
                                const FinderPatterns& patterns,
                                qrcode::FinderOutlineCache& outlines,
                                Candidates& candidates) {
  // The corners far from all three finders are the least sure; the
  // alignment pattern there, in a view this steep, is found by its modules
  // rather than its runs.
  for (const qrcode::CentreGeometry& fit : qrcode::MeasureCentreGeometries(outlines, patterns)) {
    if (DecodeThroughCorners(context, options, image, aspect_ratio, angle, patterns,
                             fit.corners, fit.dimension, candidates,
                             qrcode::Detector::AlignmentRefinement::kModules)) {
      return true;
    }
  }
  return false;
}

bool TryTriple(const Context& context, const RecognitionOptions& options,
               const BwImage& image, bool dark_on_light,
               const FinderPattern& a, const FinderPattern& b,
               const FinderPattern& c, qrcode::FinderOutlineCache& outlines,
               Candidates& candidates) {
  FinderPatterns patterns = qrcode::OrderFinderPatterns(a, b, c, dark_on_light);
  const FinderPattern& tl = patterns.top_left;
  const FinderPattern& tr = patterns.top_right;
  const FinderPattern& bl = patterns.bottom_left;
  const float top = Length(tl.x - tr.x, tl.y - tr.y);
  const float left = Length(tl.x - bl.x, tl.y - bl.y);
  if (top < options.qr_min_finder_distance || left < options.qr_min_finder_distance) {
    return false;
  }
  const float aspect_ratio = top / left;
  if (!(aspect_ratio <= 2.0f && aspect_ratio >= 0.5f)) return false;

  const float cosine = ((tr.x - tl.x) * (bl.x - tl.x) +
                        (tr.y - tl.y) * (bl.y - tl.y)) /
                       (top * left);
  const float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 180 / kPi;
  if (options.qr_filter_finder_patterns_on_angle &&
      (angle < 55 || angle > 125)) {
    return false;
  }

  qrcode::ReplaceFourthCornerParallelogramApproximation(patterns);
  const FinderPattern parallelogram = patterns.fourth_corner;
  bool aligned = false;
  if (DecodeFinderPatternCombination(context, options, image, aspect_ratio,
                                     angle, patterns, candidates, &aligned)) {
    return true;
  }
  if (options.qr_enable_fourth_corner_approximation &&
      qrcode::ReplaceFourthCornerFinderPatternExtrapolation(image, patterns) &&
      DecodeFinderPatternCombination(context, options, image, aspect_ratio,
                                     angle, patterns, candidates)) {
    return true;
  }
  if (DecodeThroughOutlines(context, options, image, aspect_ratio, angle,
                            patterns, outlines, candidates)) {
    return true;
  }
  if (DecodeThroughCentreSquares(context, options, image, aspect_ratio, angle, patterns,
                                 outlines, candidates)) {
    return true;
  }
  // A large symbol on a bent surface: its modules crowd and its rows bow
  // between alignment patterns, which local transforms do not follow.
  if (options.enable_qr_alignment_grid &&
      DecodeThroughSmoothGrid(context, options, image, aspect_ratio, angle, patterns,
                              candidates)) {
    return true;
  }
  // Once an alignment pattern fixed the fourth point, the corner estimate no
  // longer enters the transform: moving it only moves the window in which
  // that pattern is sought, which reaches 4 modules or more around its
  // predicted place.
  if (aligned) return false;
  return SearchFourthCorner(context, options, image, aspect_ratio, angle,
                            parallelogram, patterns, candidates);
}

// Tries every triple of one polarity; the patterns of a decoded symbol are
// removed so that each serves one symbol only.
void DecodeInternal(const Context& context, const RecognitionOptions& options,
                    const BwImage& image, bool dark_on_light,
                    std::vector<FinderPattern>& patterns,
                    Candidates& candidates) {
  if (patterns.size() < 3) return;
  qrcode::FinderOutlineCache outlines(image, dark_on_light);
  size_t i = 0;
  while (i + 1 < patterns.size()) {
    bool decoded = false;
    for (size_t j = i + 1; j < patterns.size() && !decoded; ++j) {
      for (size_t k = j + 1; k < patterns.size() && !decoded; ++k) {
        if (TryTriple(context, options, image, dark_on_light, patterns[i],
                      patterns[j], patterns[k], outlines, candidates)) {
          patterns.erase(patterns.begin() + k);
          patterns.erase(patterns.begin() + j);
          patterns.erase(patterns.begin() + i);
          decoded = true;
        }
      }
    }
    if (!decoded) ++i;
  }
}

}  // namespace

void QrcodeReader::Decode(const Context& context, const BwImage& image,
                          const RecognitionOptions& options,
                          Candidates& candidates,
                          std::array<float, 8>* box_corners) {
  std::vector<FinderPattern> normal;
  std::vector<FinderPattern> inverted;
  qrcode::FinderPatternDetector::Detect(image, &normal, &inverted);
  if (box_corners != nullptr && options.enable_use_keypoint_as_finder_pattern &&
      normal.size() >= 2) {
    SearchBoxCorners(image, *box_corners, normal);
  }
  DecodeInternal(context, options, image, true, normal, candidates);
  DecodeInternal(context, options, image, false, inverted, candidates);
}

void QrcodeReader::DecodeFromLevels(const Luminance& luminance,
                                    const RecognitionOptions& options,
                                    const std::array<float, 8>& box_corners,
                                    Candidates& candidates) {
  Candidate candidate;
  if (qrcode::ReadFromLevels(luminance, box_corners, options.encodings_converter, &candidate)) {
    candidates.Merge(candidate);
  }
}

}  // namespace pelindor
