#include "pelindor/mobile/datamatrix/data_matrix_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/common/covered_modules.h"
#include "pelindor/mobile/datamatrix/decoder.h"
#include "pelindor/mobile/datamatrix/detector/dark_regions.h"
#include "pelindor/mobile/datamatrix/detector/data_matrix_grid_sampler.h"
#include "pelindor/mobile/datamatrix/detector/detector.h"
#include "pelindor/mobile/datamatrix/detector/gray_modules.h"
#include "pelindor/mobile/datamatrix/detector/outline_fit.h"
#include "pelindor/mobile/datamatrix/version.h"

namespace pelindor {
namespace {

// Module centres a quarter module off either way rescue symbols whose
// corners were found slightly inside or outside.
constexpr float kOffsets[] = {0, 0.25f, -0.25f};

// Module (row, column) of a grid of `columns` x `rows` goes to
// (columns - 1 - column, rows - 1 - row) of a grid of `rows` columns: the
// solid corner, bottom left, stays.
std::vector<uint8_t> ReflectAcrossSolidCorner(const std::vector<uint8_t>& bits,
                                              int columns, int rows) {
  std::vector<uint8_t> reflected(bits.size());
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const size_t to = static_cast<size_t>(columns - 1 - column) * rows +
                        (rows - 1 - row);
      reflected[to] = bits[static_cast<size_t>(row) * columns + column];
    }
  }
  return reflected;
}

// The modules of the symbol's border, outside `covered` when given: the
// solid left column and bottom row, the top row and the right column
// alternating from the dark top-left and bottom-right corners.
FixedPatternCount CountBorder(const std::vector<uint8_t>& bits, int columns, int rows,
                              const std::vector<uint8_t>* covered) {
  FixedPatternCount count;
  auto check = [&](int column, int row, bool dark) {
    const size_t index = static_cast<size_t>(row) * columns + column;
    if (covered != nullptr && (*covered)[index] != 0) return;
    ++count.checked;
    if ((bits[index] != 0) != dark) ++count.wrong;
  };
  for (int column = 0; column < columns; ++column) {
    check(column, rows - 1, true);
    check(column, 0, column % 2 == 0);
  }
  for (int row = 1; row < rows - 1; ++row) {
    check(0, row, true);
    check(columns - 1, row, (rows - 1 - row) % 2 == 0);
  }
  return count;
}

// Decodes one sampling of the grid, reflected when `mirrored`, and merges
// what it reads; whether it read anything. With `patches`, a sampling that
// decodes nothing is read again with the modules under squares of one
// colour as erasures.
bool DecodeSampling(const std::vector<uint8_t>& bits, const datamatrix::DetectorResult& result,
                    const RecognitionOptions& options, bool mirrored, bool patches,
                    Candidates* candidates) {
  Candidate candidate;
  std::vector<uint8_t> reflected;
  if (mirrored) reflected = ReflectAcrossSolidCorner(bits, result.columns, result.rows);
  const std::vector<uint8_t>& read = mirrored ? reflected : bits;
  const int columns = mirrored ? result.rows : result.columns;
  const int rows = mirrored ? result.columns : result.rows;
  datamatrix::Decoder::Decode(read, columns, rows, options.encodings_converter, &candidate);
  // Part of the symbol under a flat patch (a sticker, a finger, a glare):
  // the codewords under squares of one colour are corrected as erasures.
  if (candidate.text.empty() &&
      !(patches && DecodeWithCoveredModules(read, columns, rows, 2 * (columns + rows - 2),
                                [&](const std::vector<uint8_t>* mask) {
                                  return CountBorder(read, columns, rows, mask);
                                },
                                [&](const std::vector<uint8_t>& mask, int) {
                                  datamatrix::Decoder::Decode(read, columns, rows,
                                                              options.encodings_converter,
                                                              &candidate, &mask);
                                  return !candidate.text.empty();
                                }))) {
    return false;
  }
  candidate.points = result.points;
  candidates->Merge(candidate);
  return true;
}

// The grid sampled at module centres placed by its timing edges, for a
// symbol whose evenly spaced samplings read nothing.
bool ReadAlongTimingEdges(const BwImage& image, const datamatrix::DetectorResult& result,
                          const RecognitionOptions& options, bool mirrored, bool patches,
                          Candidates* candidates) {
  std::vector<uint8_t> bits;
  datamatrix::DetectorResult sized = result;
  return datamatrix::DataMatrixGridSampler::SampleAlongTimingEdges(image, &sized, &bits) &&
         DecodeSampling(bits, sized, options, mirrored, patches, candidates);
}

// Samples the grid at each offset in turn, reflected when `mirrored`, and
// merges the first sampling that decodes, then along the timing edges;
// whether one did. Only the grid the detector sized is read for patches:
// the fitted outlines' sweep over sizes decodes many samplings of wrong
// sizes, each of which would be read again for nothing.
bool ReadGrid(const BwImage& image, const datamatrix::DetectorResult& result,
              const RecognitionOptions& options, bool mirrored,
              Candidates* candidates) {
  std::vector<uint8_t> bits;
  for (float offset : kOffsets) {
    if (datamatrix::DataMatrixGridSampler::Sample(image, result, offset, &bits) &&
        DecodeSampling(bits, result, options, mirrored, /*patches=*/true, candidates)) {
      return true;
    }
  }
  return ReadAlongTimingEdges(image, result, options, mirrored, /*patches=*/true, candidates);
}

// The grid through a fitted outline, sampled at module centres only (the
// fitted corners need no offsets), then along the timing edges.
bool ReadFittedGrid(const BwImage& image, const datamatrix::DetectorResult& result,
                    const RecognitionOptions& options, Candidates* candidates) {
  std::vector<uint8_t> bits;
  if (datamatrix::DataMatrixGridSampler::Sample(image, result, 0, &bits) &&
      DecodeSampling(bits, result, options, false, /*patches=*/false, candidates)) {
    return true;
  }
  return ReadAlongTimingEdges(image, result, options, false, /*patches=*/false, candidates);
}

// Symbol sizes read on a fitted outline have modules of at least this many
// pixels, and modules whose width and height differ by at most this ratio.
constexpr float kMinModulePixels = 1;
constexpr float kMaxModuleAspect = 1.4f;
constexpr int kMinSide = 8;
constexpr int kMaxSide = 144;

// How far the fitted edges may lie from the rough ones, as a share of their
// length: the white rectangle's outline hugs the symbol, a detected box may
// be a tenth or two off.
constexpr float kRectangleSearchShare = 0.08f;
constexpr float kBoxSearchShare = 0.2f;
constexpr size_t kMaxCloseCornersTried = 2;
// Outlines at least this many times as long as high get the wider search
// of their short edges (see ReadOutline); a squarer one's short edges
// reach about as far in the first search.
constexpr float kMinWideSearchAspect = 1.5f;
// Dark regions smaller than a 10x10 symbol at a pixel a module are not
// read.
constexpr int kMinRegionSide = 10;

// Reads the grid laid through a fitted outline at every symbol size that
// suits the outline's sides. The transition counts that size the symbol
// fail at one or two pixels a module, where blurred modules merge; the
// error correction tells the right size.
bool ReadFittedSizes(const BwImage& image, datamatrix::DetectorResult* fitted,
                     const RecognitionOptions& options, Candidates* candidates) {
  const std::vector<Point>& p = fitted->points;
  const float width = (Point::Distance(p[2], p[3]) + Point::Distance(p[1], p[0])) / 2;
  const float height = (Point::Distance(p[1], p[2]) + Point::Distance(p[0], p[3])) / 2;
  for (int columns = kMinSide; columns <= kMaxSide; columns += 2) {
    const float module_width = width / columns;
    if (module_width < kMinModulePixels) break;
    for (int rows = kMinSide; rows <= kMaxSide; rows += 2) {
      const float module_height = height / rows;
      if (module_height < kMinModulePixels) break;
      if (std::max(module_width, module_height) >
          kMaxModuleAspect * std::min(module_width, module_height)) {
        continue;
      }
      datamatrix::Version version;
      if (!datamatrix::Version::GetVersion(columns, rows, &version)) continue;
      fitted->columns = columns;
      fitted->rows = rows;
      if (ReadFittedGrid(image, *fitted, options, candidates)) return true;
    }
  }
  return false;
}

// How far a refitted corner must lie from the first fit's, in pixels, for
// the grid through it to be read again.
constexpr float kMinRefitMove = 1.5f;

// Reads the grid laid through the fitted outline of the rough one
// (bottom-right, bottom-left, top-left, top-right; close to the symbol's
// like the white rectangle's, or a detected box). Where a box's outline
// reads nothing, its alternating edges are fitted again as the outermost
// lines that look like them: seen steeply, the modules far from the finder
// shrink, the binarizer may part the outermost row from the rest, and the
// line of most contrast within a box's wide search then lies a module or
// two inside. A close outline starts at the outermost row already.
bool ReadFittedOutline(const BwImage& image, const std::vector<Point>& rough,
                       bool rough_is_close, const RecognitionOptions& options,
                       Candidates* candidates,
                       float max_reach = std::numeric_limits<float>::infinity()) {
  datamatrix::DetectorResult fitted;
  const float search_share = rough_is_close ? kRectangleSearchShare : kBoxSearchShare;
  if (!datamatrix::FitOutline(image, rough, search_share, rough_is_close, &fitted.points,
                              max_reach)) {
    return false;
  }
  if (ReadFittedSizes(image, &fitted, options, candidates)) return true;
  if (rough_is_close) return false;
  datamatrix::DetectorResult refitted;
  if (!datamatrix::FitOutline(image, rough, search_share, rough_is_close, &refitted.points,
                              max_reach, datamatrix::AlternatingEdge::kOutermost)) {
    return false;
  }
  bool moved = false;
  for (int i = 0; i < 4; ++i) {
    moved |= Point::Distance(refitted.points[i], fitted.points[i]) > kMinRefitMove;
  }
  return moved && ReadFittedSizes(image, &refitted, options, candidates);
}

// The symbol's outline taken from a detected box, or from the rectangle
// around a dark region when `close` (which hugs the symbol's edges, where a
// box may lie a tenth or two off), with the corners whose edges look the
// most solid as the corner where the finder edges meet (the outline itself
// does not tell); other print beside the symbol may look solid too, so the
// two likeliest of a close outline are tried. A box may be turned against
// the symbol (seen steeply), and its wide search may reach a dark ground
// beyond a label's light margin: then each of its edges has a solid dark
// line near it while the slanting finder edges look less solid, so every
// corner of a box whose edges may be solid is tried, the likeliest first,
// until one reads.
// At most `corners_tried` corners are tried (0: every one that may be
// solid).
bool ReadOutline(const BwImage& image, const std::array<float, 8>& box, bool close,
                 const RecognitionOptions& options, Candidates* candidates,
                 size_t corners_tried = 0) {
  std::vector<Point> corners(4);
  for (int i = 0; i < 4; ++i) {
    // The outline fit takes pixel indices, whose centres lie half a pixel
    // further on.
    corners[i] = Point(box[2 * i] - 0.5f, box[2 * i + 1] - 0.5f);
  }
  // Bottom-left, top-left, top-right, bottom-right run clockwise on the
  // image (y down) for a symbol seen from the front.
  const float area2 = (corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                      (corners[1].y - corners[0].y) * (corners[2].x - corners[0].x);
  if (area2 < 0) std::swap(corners[1], corners[3]);
  const float search_share = close ? kRectangleSearchShare : kBoxSearchShare;
  // A close outline errs by about as much along its long sides as along its
  // short ones; a box by a share of each side.
  const float max_reach =
      close ? search_share * std::min(Point::Distance(corners[0], corners[1]),
                                      Point::Distance(corners[1], corners[2]))
            : std::numeric_limits<float>::infinity();
  const std::vector<int> solid =
      datamatrix::SolidCorners(image, corners, search_share, max_reach);
  const size_t tried = close ? kMaxCloseCornersTried
                             : corners_tried > 0 ? corners_tried : solid.size();
  const auto rough_from = [&](int l) {
    return std::vector<Point>{corners[(l + 3) % 4], corners[l], corners[(l + 1) % 4],
                              corners[(l + 2) % 4]};
  };
  for (size_t i = 0; i < solid.size() && i < tried; ++i) {
    if (ReadFittedOutline(image, rough_from(solid[i]), close, options, candidates, max_reach)) {
      return true;
    }
  }
  if (close) return false;
  // A box's edge is sought within a share of its own length, which for the
  // short edges of a long symbol can fall short of where they lie: seen
  // steeply or blurred, the binarizer cuts off the corner where the
  // alternating edges meet (its module is light) by a few modules, and an
  // outline through the cut (a region's quadrilateral, a box a little
  // turned) lies that far inside the short edge's end. Where nothing was
  // read, a long outline's edges are sought once more, each as far as the
  // longest edge's share reaches: the alternating edges as the lines of most
  // contrast, then, since over that width a column of dark modules inside
  // the symbol may show more, as the outermost lines that look like them.
  float longest = 0;
  float shortest = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 4; ++i) {
    const float side = Point::Distance(corners[i], corners[(i + 1) % 4]);
    longest = std::max(longest, side);
    shortest = std::min(shortest, side);
  }
  if (!(longest >= kMinWideSearchAspect * shortest)) return false;
  for (size_t i = 0; i < solid.size() && i < tried; ++i) {
    for (const datamatrix::AlternatingEdge alternating :
         {datamatrix::AlternatingEdge::kMostContrast,
          datamatrix::AlternatingEdge::kOutermostAlike}) {
      datamatrix::DetectorResult fitted;
      if (datamatrix::FitOutline(image, rough_from(solid[i]), /*search_share=*/1,
                                 /*rough_is_close=*/false, &fitted.points,
                                 kBoxSearchShare * longest, alternating) &&
          ReadFittedSizes(image, &fitted, options, candidates)) {
        return true;
      }
    }
  }
  return false;
}

// Grids read from their levels have modules of at least this many pixels:
// below, a blurred module's level is more its neighbours' than its own,
// and the many finer sizes that suit an outline crowd out the right one.
constexpr float kMinLevelModulePixels = 2;
// Of the grids laid through the outlines at every size that suits them,
// only this many, those whose fixed patterns fit the levels best, are
// fitted and read.
constexpr size_t kMaxLevelGridsRead = 4;

// The finder's outline of a blurred symbol covers at least this share of
// the detected box, and the box at least this share of the outline: the
// outlines read cover 0.73-1.04 of their boxes.
constexpr float kMinOutlineShareOfBox = 0.6f;

// The area of the quadrilateral through `a`, `b`, `c`, `d` in turn.
float QuadrilateralArea(const Point& a, const Point& b, const Point& c, const Point& d) {
  return 0.5f * std::fabs((a.x - c.x) * (b.y - d.y) - (b.x - d.x) * (a.y - c.y));
}

// The grids of every symbol size that suits `outline` (bottom-right,
// bottom-left, top-left, top-right), each with how well it fits the levels
// of `luminance`.
void AddSizedGrids(const Luminance& luminance, const std::vector<Point>& outline,
                   std::vector<std::pair<float, datamatrix::DetectorResult>>* grids) {
  const std::vector<Point>& p = outline;
  const float width = (Point::Distance(p[2], p[3]) + Point::Distance(p[1], p[0])) / 2;
  const float height = (Point::Distance(p[1], p[2]) + Point::Distance(p[0], p[3])) / 2;
  for (int columns = kMinSide; columns <= kMaxSide; columns += 2) {
    const float module_width = width / columns;
    if (module_width < kMinLevelModulePixels) break;
    for (int rows = kMinSide; rows <= kMaxSide; rows += 2) {
      const float module_height = height / rows;
      if (module_height < kMinLevelModulePixels) break;
      if (std::max(module_width, module_height) >
          kMaxModuleAspect * std::min(module_width, module_height)) {
        continue;
      }
      datamatrix::Version version;
      if (!datamatrix::Version::GetVersion(columns, rows, &version)) continue;
      datamatrix::DetectorResult grid;
      grid.columns = columns;
      grid.rows = rows;
      grid.points = outline;
      const float fit = datamatrix::PatternFit(luminance, grid);
      if (fit > 0) grids->emplace_back(fit, std::move(grid));
    }
  }
}

// Fits `grid` to the levels, reads its modules from them and decodes them,
// the modules in doubt then taken as erasures; whether it read.
bool ReadGridFromLevels(const Luminance& luminance, datamatrix::DetectorResult grid,
                        const RecognitionOptions& options, Candidates* candidates) {
  datamatrix::FitGridToLevels(luminance, &grid);
  datamatrix::GrayModules modules;
  if (!datamatrix::ReadGrayModules(luminance, grid, &modules)) return false;
  Candidate candidate;
  if (!datamatrix::Decoder::Decode(modules.bits, grid.columns, grid.rows,
                                   options.encodings_converter, &candidate) &&
      !(modules.doubtful_count > 0 &&
        datamatrix::Decoder::Decode(modules.bits, grid.columns, grid.rows,
                                    options.encodings_converter, &candidate,
                                    &modules.doubtful))) {
    return false;
  }
  candidate.points = grid.points;
  candidates->Merge(candidate);
  return true;
}

std::array<float, 8> AsBox(const datamatrix::RegionOutline& outline) {
  std::array<float, 8> box;
  for (int i = 0; i < 4; ++i) {
    box[2 * i] = outline[i].x;
    box[2 * i + 1] = outline[i].y;
  }
  return box;
}

}  // namespace

void DataMatrixReader::Decode(const BwImage& image, const RecognitionOptions& options,
                              Candidates* candidates) {
  CHECK(candidates != nullptr);
  datamatrix::DetectorResult result;
  if (!datamatrix::Detector::Detect(image, &result)) return;
  if (ReadGrid(image, result, options, /*mirrored=*/false, candidates)) return;
  // A symbol seen in a mirror (printed on the back of clear film, read
  // through glass) has its solid edges meeting at a corner too, so its grid
  // is found the same way, but holds the true symbol reflected across the
  // diagonal through that corner. Only where nothing was read; the error
  // correction rejects grids that are not such a symbol.
  if (ReadGrid(image, result, options, /*mirrored=*/true, candidates)) return;
  if (ReadFittedOutline(image, result.points, /*rough_is_close=*/true, options, candidates)) {
    return;
  }
  // The detector moves the corner where the alternating edges meet by a
  // module size taken from its transition counts, which blurred modules of
  // two or three pixels (most of all a thin symbol's few rows) miscount:
  // the corner then lies a few pixels off, beyond the close outline's
  // search. The three corners on the solid edges place it too, as the
  // fourth corner of their parallelogram, true of any symbol seen from the
  // front or at a slant from afar.
  std::vector<Point> parallelogram = result.points;
  parallelogram[3] = result.points[0] + result.points[2] - result.points[1];
  if (Point::Distance(parallelogram[3], result.points[3]) > kMinRefitMove) {
    ReadFittedOutline(image, parallelogram, /*rough_is_close=*/true, options, candidates);
  }
}

void DataMatrixReader::DecodeNearBox(const BwImage& image, const RecognitionOptions& options,
                                     const std::array<float, 8>& box_corners,
                                     Candidates* candidates) {
  CHECK(candidates != nullptr);
  ReadOutline(image, box_corners, /*close=*/false, options, candidates);
}

void DataMatrixReader::DecodeInDarkRegions(const BwImage& image,
                                           const RecognitionOptions& options,
                                           Candidates* candidates,
                                           const datamatrix::DarkRegionLimits& limits) {
  CHECK(candidates != nullptr);
  std::vector<datamatrix::RegionOutline> quadrilaterals;
  const std::vector<datamatrix::RegionOutline> rectangles = datamatrix::DarkRegionOutlines(
      image, kMinRegionSide, limits.max_regions, limits.max_side,
      limits.quadrilaterals ? &quadrilaterals : nullptr, limits.min_extent);
  for (const datamatrix::RegionOutline& outline : rectangles) {
    if (ReadOutline(image, AsBox(outline), /*close=*/true, options, candidates)) return;
  }
  // A quadrilateral's corners are hull vertices, which round a blurred
  // corner off by a module or so: its edges are sought as a box's are, from
  // the two likeliest corners only, as a close outline's.
  for (const datamatrix::RegionOutline& outline : quadrilaterals) {
    if (ReadOutline(image, AsBox(outline), /*close=*/false, options, candidates,
                    kMaxCloseCornersTried)) {
      return;
    }
  }
}

void DataMatrixReader::DecodeFromLevels(const BwImage& image, const Luminance& luminance,
                                        const RecognitionOptions& options,
                                        const std::array<float, 8>& box_corners,
                                        Candidates* candidates) {
  CHECK(candidates != nullptr);
  // Blurred, a symbol's solid edges still stand out on the binary image,
  // and the finder finds them, around about the box the detector drew
  // round the symbol: where it finds none, or an outline far smaller or
  // larger than the box (an L in texture, in part of another symbol), the
  // box holds no symbol to read this way, and would pay for the search.
  datamatrix::DetectorResult found;
  if (!datamatrix::Detector::Detect(image, &found)) return;
  std::array<Point, 4> corners;
  for (int i = 0; i < 4; ++i) corners[i] = Point(box_corners[2 * i], box_corners[2 * i + 1]);
  const float box_area = QuadrilateralArea(corners[0], corners[1], corners[2], corners[3]);
  const float found_area =
      QuadrilateralArea(found.points[0], found.points[1], found.points[2], found.points[3]);
  if (!(found_area >= kMinOutlineShareOfBox * box_area &&
        box_area >= kMinOutlineShareOfBox * found_area)) {
    return;
  }
  std::vector<std::pair<float, datamatrix::DetectorResult>> grids;
  AddSizedGrids(luminance, found.points, &grids);
  // The finder's outline of a blurred symbol lies up to a few modules off
  // along the alternating edges; the box, turned so that its corner
  // nearest the finder's solid corner is the solid one, is read too.
  const float area2 = (corners[1].x - corners[0].x) * (corners[2].y - corners[0].y) -
                      (corners[1].y - corners[0].y) * (corners[2].x - corners[0].x);
  if (area2 < 0) std::swap(corners[1], corners[3]);
  int solid = 0;
  for (int i = 1; i < 4; ++i) {
    if (Point::Distance(corners[i], found.points[1]) <
        Point::Distance(corners[solid], found.points[1])) {
      solid = i;
    }
  }
  AddSizedGrids(luminance,
                {corners[(solid + 3) % 4], corners[solid], corners[(solid + 1) % 4],
                 corners[(solid + 2) % 4]},
                &grids);
  const size_t read = std::min(grids.size(), kMaxLevelGridsRead);
  std::partial_sort(grids.begin(), grids.begin() + read, grids.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < read; ++i) {
    if (ReadGridFromLevels(luminance, grids[i].second, options, candidates)) return;
  }
}

}  // namespace pelindor
