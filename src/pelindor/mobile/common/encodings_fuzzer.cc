// Decoded symbol bytes are arbitrary: the encoding guess, the validity
// checks and the repair to UTF-8 must accept any bytes, and the repair must
// always give valid UTF-8 that it leaves alone on a second pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pelindor/mobile/common/encodings.h"
#include "pelindor/mobile/common/encodings_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pelindor::Encodings;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)Encodings::IsValidShiftJis(bytes);
  (void)Encodings::IsValidIso88591(bytes);
  const pelindor::Encoding guessed = Encodings::GuessEncoding(bytes);
  if (guessed == pelindor::UTF_8 && !Encodings::IsValidUtf8(bytes)) std::abort();

  const std::string coerced = Encodings::CoerceUtf8(bytes);
  if (!Encodings::IsValidUtf8(coerced)) std::abort();
  if (Encodings::CoerceUtf8(coerced) != coerced) std::abort();
  if (Encodings::IsValidUtf8(bytes) && coerced != bytes) std::abort();

  // The first byte picks an ECI designator and the told encoding.
  if (size > 0) {
    const int eci = static_cast<int8_t>(data[0]) * 8;
    (void)Encodings::GetECIEncoding(eci);
    const auto told = static_cast<pelindor::Encoding>(data[0] % (pelindor::BINARY + 1));
    const std::string rest = bytes.substr(1);
    const std::string decoded = pelindor::legacy::Encodings::Decode(rest, told, nullptr);
    if (!Encodings::IsValidUtf8(decoded)) std::abort();
    if (Encodings::IsValidUtf8(rest) && decoded != rest) std::abort();
  }
  (void)pelindor::legacy::Encodings::ConvertToUTF8(bytes, nullptr);
  return 0;
}
