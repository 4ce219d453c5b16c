#include "pelindor/mobile/common/encodings_converter.h"

namespace pelindor {

std::string Utf8PassthroughConverter::Convert(const std::string& bytes,
                                              Encoding encoding) const {
  if (Encodings::IsValidUtf8(bytes)) return bytes;
  return Encodings::CoerceUtf8(bytes);
}

namespace legacy {

std::string Encodings::Decode(const std::string& bytes, Encoding encoding,
                              EncodingsConverter* converter) {
  if (encoding == UNKNOWN_ENCODING) {
    encoding = pelindor::Encodings::GuessEncoding(bytes);
  }
  if (converter == nullptr) {
    return Utf8PassthroughConverter().Convert(bytes, encoding);
  }
  return converter->Convert(bytes, encoding);
}

}  // namespace legacy
}  // namespace pelindor
