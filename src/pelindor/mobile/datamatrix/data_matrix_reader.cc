#include "pelindor/mobile/datamatrix/data_matrix_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/datamatrix/decoder.h"
#include "pelindor/mobile/datamatrix/detector/data_matrix_grid_sampler.h"
#include "pelindor/mobile/datamatrix/detector/detector.h"

namespace pelindor {

void DataMatrixReader::Decode(const BwImage& image,
                              const RecognitionOptions& options,
                              Candidates* candidates) {
  CHECK(candidates != nullptr);
  datamatrix::DetectorResult result;
  if (!datamatrix::Detector::Detect(image, &result)) return;
  // Module centres a quarter module off either way rescue symbols whose
  // corners were found slightly inside or outside.
  constexpr float kOffsets[] = {0, 0.25f, -0.25f};
  std::vector<uint8_t> bits;
  for (float offset : kOffsets) {
    if (!datamatrix::DataMatrixGridSampler::Sample(image, result, offset,
                                                   &bits)) {
      continue;
    }
    Candidate candidate;
    datamatrix::Decoder::Decode(bits, result.columns, result.rows,
                                options.encodings_converter, &candidate);
    if (candidate.text.empty()) continue;
    candidate.points = result.points;
    candidates->Merge(candidate);
    return;
  }
  // A symbol seen in a mirror (printed on the back of clear film, read
  // through glass) has its solid edges meeting at a corner too, so its grid
  // is found the same way, but holds the true symbol reflected across the
  // diagonal through that corner. Only where nothing was read; the error
  // correction rejects grids that are not such a symbol.
  for (float offset : kOffsets) {
    if (!datamatrix::DataMatrixGridSampler::Sample(image, result, offset,
                                                   &bits)) {
      continue;
    }
    // Module (row, column) goes to (columns - 1 - column, rows - 1 - row)
    // of a grid of `rows` columns: the solid corner, bottom left, stays.
    std::vector<uint8_t> reflected(bits.size());
    for (int row = 0; row < result.rows; ++row) {
      for (int column = 0; column < result.columns; ++column) {
        const size_t to =
            static_cast<size_t>(result.columns - 1 - column) * result.rows +
            (result.rows - 1 - row);
        reflected[to] = bits[static_cast<size_t>(row) * result.columns + column];
      }
    }
    Candidate candidate;
    datamatrix::Decoder::Decode(reflected, result.rows, result.columns,
                                options.encodings_converter, &candidate);
    if (candidate.text.empty()) continue;
    candidate.points = result.points;
    candidates->Merge(candidate);
    return;
  }
}

}  // namespace pelindor
