/*
 * Turns a byte string in a numbered character encoding into UTF-8. Convert and TryConvert share
 * one path: the encoding is mapped to a platform number, and that number selects the bytes
 * unchanged for UTF-8, a built-in table for ISO-8859-16, or an ICU converter for the others. A
 * number without a converter, or bytes that ICU refuses, give an empty optional, which Convert
 * replaces with a fixed message. The tables are constant and each ICU conversion opens its own
 * converters, so concurrent calls share no converter state.
 */
#include "api/vrq_encoding_converter.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>
#include <optional>

namespace {

constexpr char kUnknownEncoding[] = "Unknown encoding";

// Platform encoding numbers, indexed by pelindor::Encoding.
constexpr std::array<uint32_t, 34> kPlatformEncodings = {
    kVRQInvalidPlatformEncoding,  // not determined
    0x0201,
    0x0202,
    0x0203,
    0x0204,
    0x0205,
    0x0206,
    0x0207,
    0x0208,
    0x0209,
    0x020A,
    0x020B,  // ISO-8859-1 .. ISO-8859-11
    0x020D,
    0x020E,
    0x020F,
    0x0210,      // ISO-8859-13 .. ISO-8859-16
    0x08000100,  // UTF-8
    0x0A01,      // Shift_JIS
    0x0632,      // GB2312, read as GB 18030
    0x0501,
    0x0502,
    0x0500,
    0x0506,                       // Windows-1250, -1251, -1252, -1256
    0x10000100,                   // UTF-16BE
    0x0600,                       // US-ASCII
    0x0A03,                       // Big5
    0x0940,                       // EUC-KR
    0x0400,                       // code page 437
    0x0632,                       // GBK, read as GB 18030
    0x0632,                       // GB18030
    0x14000100,                   // UTF-16LE
    0x18000100,                   // UTF-32BE
    0x1C000100,                   // UTF-32LE
    kVRQInvalidPlatformEncoding,  // binary data
};

// These two numbers must equal entries 16 and 15 of kPlatformEncodings. IcuConverterName has no
// case for either, so TryConvert has to test for them before it asks for a name.
constexpr uint32_t kPlatformUtf8 = 0x08000100;
constexpr uint32_t kPlatformIsoLatin10 = 0x0210;

// The ICU converter of each platform encoding that ICU's data carries.
const char* IcuConverterName(uint32_t platformEncoding) {
  // The choice rests on the platform number, so encodings 18, 28 and 29, which all map to 0x0632,
  // get the same GB18030 converter.
  switch (platformEncoding) {
    case 0x0201:
      return "ISO-8859-1";
    case 0x0202:
      return "ISO-8859-2";
    case 0x0203:
      return "ISO-8859-3";
    case 0x0204:
      return "ISO-8859-4";
    case 0x0205:
      return "ISO-8859-5";
    case 0x0206:
      return "ISO-8859-6";
    case 0x0207:
      return "ISO-8859-7";
    case 0x0208:
      return "ISO-8859-8";
    case 0x0209:
      return "ISO-8859-9";
    case 0x020A:
      return "ISO-8859-10";
    case 0x020B:
      return "ISO-8859-11";
    case 0x020D:
      return "ISO-8859-13";
    case 0x020E:
      return "ISO-8859-14";
    case 0x020F:
      return "ISO-8859-15";
    case 0x0A01:
      return "Shift_JIS";
    case 0x0632:
      return "GB18030";
    case 0x0501:
      return "windows-1250";
    case 0x0502:
      return "windows-1251";
    case 0x0500:
      return "windows-1252";
    case 0x0506:
      return "windows-1256";
    case 0x10000100:
      return "UTF-16BE";
    case 0x0600:
      return "US-ASCII";
    case 0x0A03:
      return "Big5";
    case 0x0940:
      return "EUC-KR";
    case 0x0400:
      return "IBM437";
    case 0x14000100:
      return "UTF-16LE";
    case 0x18000100:
      return "UTF-32BE";
    case 0x1C000100:
      return "UTF-32LE";
    // kVRQInvalidPlatformEncoding ends up here too; the null name is what makes TryConvert give up
    // on binary and undetermined data.
    default:
      return nullptr;
  }
}

// ISO-8859-16 (Latin 10) bytes 0xA0 .. 0xFF; the bytes below are their own
// code points. ICU's data as shipped lacks this encoding.
constexpr std::array<uint16_t, 96> kLatin10High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161,
    0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1,
    0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219,
    0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC,
    0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150,
    0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A,
    0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111,
    0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9,
    0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

void AppendUtf8(uint32_t codePoint, std::string* out) {
  // Every code point of the table is a valid one below U+10000.
  uint8_t buffer[U8_MAX_LENGTH];
  // The macro writes at this offset and advances it without any range check. U+20AC, for example,
  // becomes E2 82 AC and leaves length at 3.
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, codePoint);
  out->append(reinterpret_cast<const char*>(buffer), length);
}

std::string ConvertLatin10(const std::string& bytes) {
  std::string text;
  // A starting size rather than a limit: ASCII takes one byte and most of the rest two, but a few
  // characters such as U+20AC take three, and then the string grows by itself.
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // char may be signed, and then 0xA4 would be negative, pass the test below as less than 0xA0
    // and be taken for a code point. As unsigned it gives index 4, which is U+20AC.
    const auto byte = static_cast<uint8_t>(c);
    AppendUtf8(byte < 0xA0 ? byte : kLatin10High[byte - 0xA0], &text);
  }
  return text;
}

// Lets unique_ptr close the converter on every return path, including the early ones after a
// failure.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Converts through ICU, refusing any byte sequence that is not valid in the
// encoding rather than substituting it.
std::optional<std::string> ConvertWithIcu(const std::string& bytes,
                                          const char* converterName) {
  // ICU functions do nothing once the status holds a failure, so it has to start as U_ZERO_ERROR,
  // and one check can cover several calls.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> source(
      ucnv_open(converterName, &status));
  if (U_FAILURE(status)) return std::nullopt;
  // ICU's default callback would put a substitution character in place of bad input; the stop
  // callback turns it into an error status. A failure of this call is caught by the check after
  // the next one.
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                      nullptr, &status);
  std::unique_ptr<UConverter, ConverterCloser> utf8(
      ucnv_open("UTF-8", &status));
  if (U_FAILURE(status)) return std::nullopt;
  // Every byte becomes at most 4 UTF-8 bytes; an unpaired surrogate from
  // UTF-16 fails the conversion instead of growing.
  std::string text(bytes.size() * 4 + 4, '\0');
  char* target = text.data();
  const char* input = bytes.data();
  // Without a pivot buffer of the caller's, ICU requires flush to be true. Flushing also makes a
  // sequence cut off at the end an error, such as a lone Shift_JIS lead byte 0x82. The end of the
  // input is given by pointer, so zero bytes are converted like others.
  ucnv_convertEx(utf8.get(), source.get(), &target, text.data() + text.size(),
                 &input, bytes.data() + bytes.size(), nullptr, nullptr, nullptr,
                 nullptr, /*reset=*/true, /*flush=*/true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // target now points just past the last byte written. The UTF-16BE bytes 00 41 00 E9 get a buffer
  // of 20 bytes, fill 3 of them and leave a string of length 3.
  text.resize(target - text.data());
  return text;
}

}  // namespace

uint32_t VRQEncodingConverter::pelindorEncodingToCFEncoding(
    pelindor::Encoding encoding) const {
  // As an unsigned number -1 becomes 4294967295, so the one upper bound below refuses negative
  // encodings as well as 34 and above.
  const auto index = static_cast<uint32_t>(encoding);
  if (index >= kPlatformEncodings.size()) return kVRQInvalidPlatformEncoding;
  return kPlatformEncodings[index];
}

std::string VRQEncodingConverter::Convert(const std::string& bytes,
                                          pelindor::Encoding encoding) const {
  return TryConvert(bytes, encoding).value_or(kUnknownEncoding);
}

std::optional<std::string> VRQEncodingConverter::TryConvert(
    const std::string& bytes, pelindor::Encoding encoding) const {
  const uint32_t platformEncoding = pelindorEncodingToCFEncoding(encoding);
  if (platformEncoding == kPlatformUtf8) return bytes;
  if (platformEncoding == kPlatformIsoLatin10) return ConvertLatin10(bytes);
  const char* converterName = IcuConverterName(platformEncoding);
  if (converterName == nullptr) return std::nullopt;
  return ConvertWithIcu(bytes, converterName);
}
