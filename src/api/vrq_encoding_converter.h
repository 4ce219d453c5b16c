// The converter that the symbol readers call to turn decoded bytes in a
// known character encoding into UTF-8 text.
#ifndef API_VRQ_ENCODING_CONVERTER_H_
#define API_VRQ_ENCODING_CONVERTER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "pelindor/mobile/common/encodings_converter.h"

// The platform's number for "no encoding".
inline constexpr uint32_t kVRQInvalidPlatformEncoding = 0xFFFFFFFF;

class VRQEncodingConverter : public pelindor::EncodingsConverter {
 public:
  // The whole byte string as UTF-8 (UTF-8 input passes unchanged), or
  // "Unknown encoding" when the encoding is not determined, is binary, or
  // the bytes are not valid in it.
  std::string Convert(const std::string& bytes,
                      pelindor::Encoding encoding) const override;
  // The same conversion, with nothing in place of "Unknown encoding"; the
  // readers take this form so the message never becomes symbol text.
  std::optional<std::string> TryConvert(
      const std::string& bytes, pelindor::Encoding encoding) const override;

  // The platform string-encoding number of `encoding`;
  // kVRQInvalidPlatformEncoding for none.
  uint32_t pelindorEncodingToCFEncoding(pelindor::Encoding encoding) const;
};

#endif  // API_VRQ_ENCODING_CONVERTER_H_
