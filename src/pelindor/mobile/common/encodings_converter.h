// Conversion of decoded bytes in a known encoding into UTF-8 text. The
// scanning interface supplies a converter backed by the platform's string
// encodings; the pass-through converter serves when none is given.
#ifndef PELINDOR_MOBILE_COMMON_ENCODINGS_CONVERTER_H_
#define PELINDOR_MOBILE_COMMON_ENCODINGS_CONVERTER_H_

#include <optional>
#include <string>

#include "pelindor/mobile/common/encodings.h"

namespace pelindor {

class EncodingsConverter {
 public:
  // Returns UTF-8 text.
  virtual std::string Convert(const std::string& bytes,
                              Encoding encoding) const = 0;
  virtual ~EncodingsConverter() = default;
  // The text, or nothing when the bytes cannot be read in `encoding`. A
  // converter whose Convert answers a failure with a message text must
  // override this, so that the message never stands in for symbol data.
  virtual std::optional<std::string> TryConvert(const std::string& bytes,
                                                Encoding encoding) const {
    return Convert(bytes, encoding);
  }
};

// Keeps valid UTF-8 whatever the encoding and repairs anything else.
class Utf8PassthroughConverter : public EncodingsConverter {
 public:
  std::string Convert(const std::string& bytes,
                      Encoding encoding) const override;
};

namespace legacy {

class Encodings {
 public:
  // An unknown encoding is guessed from the bytes; a null converter converts
  // as the pass-through one does. Bytes the converter cannot read, and a
  // conversion that is not valid UTF-8, give the bytes coerced to UTF-8: the
  // text never holds anything but what the bytes say.
  static std::string Decode(const std::string& bytes, Encoding encoding,
                            EncodingsConverter* converter);
  static std::string ConvertToUTF8(const std::string& bytes,
                                   EncodingsConverter* converter) {
    return Decode(bytes, UNKNOWN_ENCODING, converter);
  }
};

}  // namespace legacy
}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_ENCODINGS_CONVERTER_H_
