// Turns the corrected codewords of a PDF417 symbol into text and raw bytes:
// text compaction with its sub-modes and shifts, byte compaction in both
// forms, numeric compaction, the byte shift, ECI switches and the macro
// control block.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_DECODED_BIT_STREAM_PARSER_H_
#define PELINDOR_MOBILE_PDF417_DECODER_DECODED_BIT_STREAM_PARSER_H_

#include <string>

#include "absl/types/span.h"
#include "pelindor/mobile/candidate.h"
#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor::pdf417 {

class DecodedBitStreamParser {
 public:
  // `codewords` holds every codeword of the symbol, the first being the
  // number of data codewords (itself included); only those are parsed, and
  // each must be a codeword value (0..928). On success sets the candidate's
  // format, text and raw bytes. `ec_level` is not used; `converter` may be
  // null.
  static bool Decode(absl::Span<const int> codewords, int ec_level,
                     EncodingsConverter* converter, Candidate* candidate);

  // Appends the decimal digits of the base-900 number held by the first
  // `count` (at most 15) codewords, after its leading digit, which must be
  // 1. False for a count below 1 or beyond the span, a value outside
  // 0..928, or another leading digit.
  static bool DecodeBase900toBase10(absl::Span<const int> codewords, int count,
                                    std::string* out);
};

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_DECODED_BIT_STREAM_PARSER_H_
