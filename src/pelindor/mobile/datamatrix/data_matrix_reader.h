// Reads one ECC 200 Data Matrix symbol near the centre of a binary image.
#ifndef PELINDOR_MOBILE_DATAMATRIX_DATA_MATRIX_READER_H_
#define PELINDOR_MOBILE_DATAMATRIX_DATA_MATRIX_READER_H_

#include <array>

#include "pelindor/mobile/candidates.h"
#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/recognition_options.h"

namespace pelindor {

class DataMatrixReader {
 public:
  // Adds at most one candidate, with the symbol's corners in the order
  // bottom-right, bottom-left, top-left, top-right. `box_corners`, when
  // given, are a detected box's four corners in image pixels as (x, y)
  // pairs in order around it: where nothing else reads, the symbol's edges
  // are sought near the box's, which needs no light margin around it.
  static void Decode(const BwImage& image, const RecognitionOptions& options,
                     Candidates* candidates,
                     const std::array<float, 8>* box_corners = nullptr);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DATAMATRIX_DATA_MATRIX_READER_H_
