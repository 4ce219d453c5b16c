/*
 * Turns symbol bytes into UTF-8 text: an unknown encoding is guessed first, then the converter is
 * tried, and what it cannot deliver is replaced by a repair of the input bytes.
 */
#include "pelindor/mobile/common/encodings_converter.h"

#include <optional>
#include <utility>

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
  std::optional<std::string> text = converter->TryConvert(bytes, encoding);
  // An empty text passes both checks and is returned as it is; the fallback repairs the input, not
  // the converter's ill-formed output.
  if (!text.has_value() || !pelindor::Encodings::IsValidUtf8(*text)) {
    return pelindor::Encodings::CoerceUtf8(bytes);
  }
  return *std::move(text);
}

}  // namespace legacy
}  // namespace pelindor
