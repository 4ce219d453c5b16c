#include "pelindor/mobile/datamatrix/detector/data_matrix_grid_sampler.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "pelindor/mobile/common/grid_sampler.h"
#include "pelindor/mobile/common/perspective_transform.h"

namespace pelindor {
namespace datamatrix {
namespace {

// Samples taken per module along a timing edge.
constexpr int kSamplesPerModule = 8;
// Runs shorter than this many samples are taken for noise.
constexpr int kShortestRun = 2;
// The fewest modules along a side of a symbol (the 8x18 rectangle).
constexpr int kFewestModules = 8;

// The transform from module coordinates (columns x rows, the symbol's
// outer corners at their ends) to the image through the result's corners.
bool ModuleToImage(const DetectorResult& result, float offset, PerspectiveTransform* transform) {
  if (result.points.size() != 4) return false;
  const float c = static_cast<float>(result.columns);
  const float r = static_cast<float>(result.rows);
  const float o = offset;
  // The points run bottom-right, bottom-left, top-left, top-right.
  const Point& top_left = result.points[2];
  const Point& top_right = result.points[3];
  const Point& bottom_right = result.points[0];
  const Point& bottom_left = result.points[1];
  return PerspectiveTransform::QuadrilateralToQuadrilateral(
      o, o, c - o, o, c - o, r - o, o, r - o, top_left.x, top_left.y, top_right.x, top_right.y,
      bottom_right.x, bottom_right.y, bottom_left.x, bottom_left.y, transform);
}

bool DarkAt(const BwImage& image, const PerspectiveTransform& transform, float x, float y) {
  const auto& m = transform.m();
  const float w = m[6] * x + m[7] * y + m[8];
  if (w == 0) return false;
  const float px = (m[0] * x + m[1] * y + m[2]) / w;
  const float py = (m[3] * x + m[4] * y + m[5]) / w;
  // NaN fails every comparison and reads light.
  return px >= 0 && px < image.width() && py >= 0 && py < image.height() &&
         image.Get(static_cast<int>(px), static_cast<int>(py));
}

// The centres, in module units, of the modules of a timing edge: the line
// at `across` (module units) from 0 to `length` along x when `along_x`,
// else along y, whose first module is dark when `first_dark`. The runs
// left once runs too short to be a module are merged into their
// neighbours are its modules; false unless they are an even number of at
// least kFewestModules starting as the edge does.
bool TimingCentres(const BwImage& image, const PerspectiveTransform& transform, int length,
                   bool along_x, float across, bool first_dark, std::vector<float>* centres) {
  struct Run {
    bool dark;
    int start;
    int length;
  };
  std::vector<Run> runs;
  const int samples = length * kSamplesPerModule;
  for (int k = 0; k < samples; ++k) {
    const float at = (static_cast<float>(k) + 0.5f) / kSamplesPerModule;
    const bool dark =
        along_x ? DarkAt(image, transform, at, across) : DarkAt(image, transform, across, at);
    if (!runs.empty() && runs.back().dark == dark) {
      ++runs.back().length;
    } else {
      runs.push_back({dark, k, 1});
    }
  }
  // The shortest run below kShortestRun goes into its neighbours, one at a
  // time, so that a speck inside a module does not split it.
  for (;;) {
    size_t shortest = runs.size();
    for (size_t i = 0; i < runs.size(); ++i) {
      if (runs[i].length < kShortestRun &&
          (shortest == runs.size() || runs[i].length < runs[shortest].length)) {
        shortest = i;
      }
    }
    if (shortest == runs.size() || runs.size() < 3) break;
    if (shortest == 0 || shortest + 1 == runs.size()) {
      // At an end: the neighbour takes it over.
      const size_t neighbour = shortest == 0 ? 1 : shortest - 1;
      runs[neighbour].length += runs[shortest].length;
      runs[neighbour].start = std::min(runs[neighbour].start, runs[shortest].start);
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(shortest));
      continue;
    }
    Run& before = runs[shortest - 1];
    before.length += runs[shortest].length + runs[shortest + 1].length;
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(shortest),
               runs.begin() + static_cast<std::ptrdiff_t>(shortest) + 2);
  }
  const int count = static_cast<int>(runs.size());
  if (count < kFewestModules || count % 2 != 0 || runs[0].dark != first_dark) return false;
  // The module edges inside the edge; the two outer modules are as wide as
  // their neighbours.
  centres->resize(static_cast<size_t>(count));
  const auto edge = [&](int i) { return static_cast<float>(runs[i].start) / kSamplesPerModule; };
  for (int i = 1; i + 1 < count; ++i) (*centres)[i] = (edge(i) + edge(i + 1)) / 2;
  (*centres)[0] = edge(1) - (edge(2) - edge(1)) / 2;
  (*centres)[count - 1] = edge(count - 1) + (edge(count - 1) - edge(count - 2)) / 2;
  return true;
}

}  // namespace

bool DataMatrixGridSampler::Sample(const BwImage& image,
                                   const DetectorResult& result, float offset,
                                   std::vector<uint8_t>* bits) {
  PerspectiveTransform transform;
  if (!ModuleToImage(result, offset, &transform)) return false;
  return GridSampler::SampleGrid(image, result.columns, result.rows, transform,
                                 bits);
}

bool DataMatrixGridSampler::SampleAlongTimingEdges(const BwImage& image,
                                                   DetectorResult* result,
                                                   std::vector<uint8_t>* bits) {
  PerspectiveTransform transform;
  if (result->columns < 4 || result->rows < 4 || !ModuleToImage(*result, 0, &transform)) {
    return false;
  }
  // The top row starts dark beside the solid left edge; the right column,
  // of an even number of modules ending dark on the solid bottom edge,
  // starts light. Both lines lie within their edge's modules even where
  // the size counted between the corners was off, as it is where modules
  // narrow: the timing edges then give the size.
  std::vector<float> columns;
  std::vector<float> rows;
  if (!TimingCentres(image, transform, result->columns, true, 0.5f, true, &columns) ||
      !TimingCentres(image, transform, result->rows, false,
                     static_cast<float>(result->columns) - 0.5f, false, &rows)) {
    return false;
  }
  // Centres in the module units of the counted size, scaled to the timing
  // edges' own.
  const float column_scale = static_cast<float>(columns.size()) / result->columns;
  const float row_scale = static_cast<float>(rows.size()) / result->rows;
  result->columns = static_cast<int>(columns.size());
  result->rows = static_cast<int>(rows.size());
  if (!ModuleToImage(*result, 0, &transform)) return false;
  bits->assign(static_cast<size_t>(result->columns) * result->rows, 0);
  for (int i = 0; i < result->rows; ++i) {
    for (int j = 0; j < result->columns; ++j) {
      (*bits)[static_cast<size_t>(i) * result->columns + j] =
          DarkAt(image, transform, columns[j] * column_scale, rows[i] * row_scale) ? 1 : 0;
    }
  }
  return true;
}

}  // namespace datamatrix
}  // namespace pelindor
