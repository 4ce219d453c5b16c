// Turns eight measured bar and space widths into a PDF417 symbol character
// pattern, falling back to the nearest valid pattern by width ratios.
#ifndef PELINDOR_MOBILE_PDF417_DECODER_CODEWORD_DECODER_H_
#define PELINDOR_MOBILE_PDF417_DECODER_CODEWORD_DECODER_H_

namespace pelindor::pdf417 {

class CodewordDecoder {
 public:
  // `widths` holds eight consecutive run lengths starting with a bar. The
  // result is always a pattern of the symbol table, even for widths that
  // are zero or negative.
  static int DecodeValue(const int* widths);
};

}  // namespace pelindor::pdf417

#endif  // PELINDOR_MOBILE_PDF417_DECODER_CODEWORD_DECODER_H_
