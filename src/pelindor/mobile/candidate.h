// One reader result before it becomes a barcode.
#ifndef PELINDOR_MOBILE_CANDIDATE_H_
#define PELINDOR_MOBILE_CANDIDATE_H_

#include <string>
#include <vector>

#include "pelindor/mobile/barcode_format.h"
#include "pelindor/mobile/common/point.h"

namespace pelindor {

struct Candidate {
  // The symbology that read it.
  BarcodeFormat format = QR_CODE;
  // The data bytes before any conversion to text.
  std::string raw_bytes;
  // The decoded text; empty means that nothing was decoded.
  std::string text;
  // Two-dimensional symbols: the corner points. One-dimensional symbols: the
  // two end points of each scan line that read this text.
  std::vector<Point> points;
  // One-dimensional: the number of scan lines that read this text.
  int votes = -1;
  // One-dimensional: the mean width in pixels of the bars and spaces on the
  // first scan line that read this text; 0 when not measured.
  float element_pixels = 0;
  // 0 for a valid code; a non-zero value ranks an invalid code, a larger
  // value preferred (see Candidates::RemoveDuplicateInvalidCodes).
  int dedup_counter = 0;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_CANDIDATE_H_
