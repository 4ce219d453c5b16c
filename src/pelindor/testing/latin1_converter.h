// A test converter that turns ISO 8859-1 into UTF-8 and passes every other
// encoding through, so decoders' Latin-1 paths can be checked without ICU.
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
    if (encoding != ISO_8859_1) {
      return Utf8PassthroughConverter().Convert(bytes, encoding);
    }
    std::string out;
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return out;
  }
};

}  // namespace testing
}  // namespace pelindor

#endif  // PELINDOR_TESTING_LATIN1_CONVERTER_H_
