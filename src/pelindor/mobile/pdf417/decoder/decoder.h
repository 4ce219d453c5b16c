// Decodes one rectified PDF417 image: reads the row indicators and the
// data columns, assigns image rows to symbol rows, votes one value per
// cell, corrects the codewords and parses them.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_DECODER_H_
#define PELINDOR_MOBILE_PDF417_DECODER_DECODER_H_

#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"
#include "pelindor/mobile/image/bw_image.h"

namespace pelindor::pdf417 {

// Where the codewords a symbol was read from lie in the image (current
// view): the first and last image rows holding one of the symbol's rows,
// where the leftmost codeword starts and the rightmost ends, and their
// columns (0 and `column_count` + 1 are the row indicators). Placing a
// symbol seen with one pattern needs it, since its area runs on to the
// view's edge; asking for it also has the row indicator on the side read
// towards looked for beside the data.
struct CodewordSpan {
  int top_row = 0;
  int bottom_row = 0;
  int left_x = 0;
  int right_x = 0;
  int left_column = 0;
  int right_column = 0;
  int column_count = 0;
};

// How far error correction may go on a symbol with lost cells.
enum class Erasures {
  // Fewer lost cells than half the check codewords.
  kBelowHalf,
  // Also more, as long as the lost cells and twice the errors corrected
  // leave two check codewords unused to vouch for the result; for last
  // attempts at symbols with whole rows unread.
  kUpToReserve,
};

class Decoder {
 public:
  // The image's rows (current view) run along the symbol's rows; `start_x`
  // is where the start pattern ends and `stop_x` where the stop pattern
  // begins; one 17-module codeword is between `min_width` and `max_width`
  // pixels wide. On success sets the candidate's format, text and raw
  // bytes and nothing else, and `span` when not null. `converter` may be
  // null.
  static bool Decode(const BwImage& image, int start_x, int stop_x,
                     int min_width, int max_width,
                     EncodingsConverter* converter, Candidate* candidate,
                     CodewordSpan* span = nullptr,
                     Erasures erasures = Erasures::kBelowHalf);

  // The same for a symbol whose start pattern and left row indicator are
  // lost: the right row indicator, ending at `stop_x`, gives the symbol's
  // size, and the data columns are read from it leftwards.
  static bool DecodeFromRight(const BwImage& image, int stop_x, int min_width,
                              int max_width, EncodingsConverter* converter,
                              Candidate* candidate,
                              CodewordSpan* span = nullptr,
                              Erasures erasures = Erasures::kBelowHalf);
};

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_DECODER_H_
