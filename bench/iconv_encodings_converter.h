// Conversion of decoded bytes to UTF-8 through the C library's iconv, for
// tools that run the readers outside the scanning interface.
#ifndef BENCH_ICONV_ENCODINGS_CONVERTER_H_
#define BENCH_ICONV_ENCODINGS_CONVERTER_H_

#include <string>

#include "pelindor/mobile/common/encodings_converter.h"

class IconvEncodingsConverter : public pelindor::EncodingsConverter {
 public:
  // The bytes as UTF-8; valid UTF-8 and bytes that the encoding cannot
  // convert are handled as the pass-through converter handles them.
  std::string Convert(const std::string& bytes, pelindor::Encoding encoding) const override;
};

#endif  // BENCH_ICONV_ENCODINGS_CONVERTER_H_
