/*
 * Finds codewords in run-length rows by anchoring on a black run near an expected x, then decoding
 * the eight runs beside it. The column reader repeats this for each image row and moves the anchor
 * with each codeword found, so it can follow a slanted edge.
 */
#include "pelindor/mobile/pdf417/decoder/codeword_scanner.h"

#include <cstdlib>

#include "base/logging.h"
#include "pelindor/mobile/pdf417/decoder/codeword_decoder.h"
#include "pelindor/mobile/pdf417/decoder/pdf417_common.h"

namespace pelindor::pdf417 {
namespace {

// The cluster of a pattern from its four bar widths in modules.
int Bucket(int pattern) {
  int bars[4] = {};
  int bar = -1;
  bool in_bar = false;
  for (int bit = Pdf417Common::kModulesInCodeword - 1; bit >= 0; --bit) {
    const bool dark = ((pattern >> bit) & 1) != 0;
    if (dark && !in_bar) ++bar;
    in_bar = dark;
    if (dark && bar < 4) ++bars[bar];
  }
  // Adding 9 keeps the remainder from going negative: bars of 1, 4, 1 and 1 modules give -3 + 9 =
  // 6.
  return (bars[0] - bars[1] + bars[2] - bars[3] + 9) % 9;
}

}  // namespace

bool DetectCodeword(const BwImage& image, bool left_to_right, int x, int row,
                    int min_width, int max_width, Codeword* codeword) {
  CHECK(codeword != nullptr);
  const ImageRow& image_row = image.GetRleRow(row);
  const int runs = static_cast<int>(image_row.rle.size());
  if (runs < 9) return false;
  int k = 1;
  while (k < runs && std::abs(image_row.rle_position[k] - x) >= 3) k += 2;
  if (k >= runs) return false;
  const int first = left_to_right ? k : k - 8;
  // Both directions land on an odd index, hence on a bar. The codeword also needs a run before it
  // and one after it, so it never touches the row's ends.
  if (first <= 0 || first + 8 >= runs) return false;
  int width = 0;
  for (int e = 0; e < Pdf417Common::kBarsInCodeword; ++e) {
    width += image_row.rle[first + e];
  }
  if (width < min_width - 2 || width > max_width + 2 || width <= 0) {
    return false;
  }
  const int pattern = CodewordDecoder::DecodeValue(&image_row.rle[first]);
  codeword->value = Pdf417Common::GetCodeword(pattern);
  if (codeword->value == -1) return false;
  codeword->start_x = image_row.rle_position[first];
  codeword->end_x = codeword->start_x + width;
  codeword->row_number = -1;
  codeword->bucket = Bucket(pattern);
  return true;
}

RowIndicatorColumn* GetRowIndicatorColumn(const BwImage& image, int x,
                                          bool is_left, int min_width,
                                          int max_width) {
  auto* column = new RowIndicatorColumn(image.height(), is_left);
  for (int row = 0; row < image.height(); ++row) {
    Codeword codeword;
    if (!DetectCodeword(image, is_left, x, row, min_width, max_width,
                        &codeword)) {
      continue;
    }
    // The value's multiple of 30 selects a group of three rows and the cluster selects the row
    // within it: value 65 in bucket 3 gives 2 * 3 + 1 = 7.
    codeword.row_number = (codeword.value / 30) * 3 + codeword.bucket / 3;
    column->codewords[row] = codeword;
    // The anchor is the edge shared with the start or stop pattern. Rows without a codeword leave
    // it where it was.
    x = is_left ? codeword.start_x : codeword.end_x;
  }
  return column;
}

}  // namespace pelindor::pdf417
