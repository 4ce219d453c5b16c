#include "pelindor/mobile/datamatrix/data_matrix_reader.h"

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
}

}  // namespace pelindor
