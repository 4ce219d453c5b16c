#include "pelindor/mobile/datamatrix/data_matrix_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/datamatrix/decoder.h"
#include "pelindor/mobile/datamatrix/detector/data_matrix_grid_sampler.h"
#include "pelindor/mobile/datamatrix/detector/detector.h"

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

// Samples the grid at each offset in turn, reflected when `mirrored`, and
// merges the first sampling that decodes; whether one did.
bool ReadGrid(const BwImage& image, const datamatrix::DetectorResult& result,
              const RecognitionOptions& options, bool mirrored,
              Candidates* candidates) {
  std::vector<uint8_t> bits;
  for (float offset : kOffsets) {
    if (!datamatrix::DataMatrixGridSampler::Sample(image, result, offset,
                                                   &bits)) {
      continue;
    }
    Candidate candidate;
    if (mirrored) {
      datamatrix::Decoder::Decode(
          ReflectAcrossSolidCorner(bits, result.columns, result.rows),
          result.rows, result.columns, options.encodings_converter,
          &candidate);
    } else {
      datamatrix::Decoder::Decode(bits, result.columns, result.rows,
                                  options.encodings_converter, &candidate);
    }
    if (candidate.text.empty()) continue;
    candidate.points = result.points;
    candidates->Merge(candidate);
    return true;
  }
  return false;
}

}  // namespace

void DataMatrixReader::Decode(const BwImage& image,
                              const RecognitionOptions& options,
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
  ReadGrid(image, result, options, /*mirrored=*/true, candidates);
}

}  // namespace pelindor
