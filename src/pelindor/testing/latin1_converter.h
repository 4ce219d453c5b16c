// A test converter that turns ISO 8859-1, and the Cyrillic letters of
// ISO 8859-5 (0xB0 .. 0xEF), into UTF-8 and passes every other encoding
// through, so decoders' encoding paths can be checked without ICU.
#ifndef PELINDOR_TESTING_LATIN1_CONVERTER_H_
#define PELINDOR_TESTING_LATIN1_CONVERTER_H_

#include <string>

#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor {
namespace testing {

class Latin1Converter : public EncodingsConverter {
 public:
  std::string Convert(const std::string& bytes,
                      Encoding encoding) const override {
    if (encoding != ISO_8859_1 && encoding != ISO_8859_5) {
      return Utf8PassthroughConverter().Convert(bytes, encoding);
    }
    std::string out;
    for (unsigned char c : bytes) {
      int code = c;
      if (encoding == ISO_8859_5 && c >= 0xB0 && c <= 0xEF) code = c - 0xB0 + 0x410;
      if (code < 0x80) {
        out.push_back(static_cast<char>(code));
      } else {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      }
    }
    return out;
  }
};

}  // namespace testing
}  // namespace pelindor

#endif  // PELINDOR_TESTING_LATIN1_CONVERTER_H_
