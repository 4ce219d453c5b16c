// Reads single PDF417 codewords and whole row indicator columns from the
// run-length rows of a rectified binary image.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_CODEWORD_SCANNER_H_
#define PELINDOR_MOBILE_PDF417_DECODER_CODEWORD_SCANNER_H_

#include "pelindor/mobile/image/bw_image.h"
#include "pelindor/mobile/pdf417/decoder/detection_result_column.h"

namespace pelindor::pdf417 {

// Reads the codeword next to the black run that starts within 2 pixels of
// `x` in row `row` of the current view: the eight runs from that one on
// when `left_to_right`, else the eight runs ending just before it. Its
// width must lie within [min_width - 2, max_width + 2]. On success fills
// start_x, end_x, value and bucket and sets row_number to -1.
bool DetectCodeword(const BwImage& image, bool left_to_right, int x, int row,
                    int min_width, int max_width, Codeword* codeword);

// Reads a row indicator column down the image: the left one starts at the
// end of the start pattern, the right one ends at the start of the stop
// pattern; `x` follows the codewords found. The caller owns the result.
RowIndicatorColumn* GetRowIndicatorColumn(const BwImage& image, int x,
                                          bool is_left, int min_width,
                                          int max_width);

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_CODEWORD_SCANNER_H_
