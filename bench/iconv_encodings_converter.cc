/*
 * Turns bytes in a given encoding into UTF-8 by mapping the encoding to an iconv name and
 * converting the whole string in one call. UTF-8 input, encodings without a name and failed
 * conversions go to the pass-through converter with the original bytes, so partial iconv output is
 * never returned.
 */
#include "iconv_encodings_converter.h"

#include <iconv.h>

#include <vector>

#include "pelindor/mobile/common/encodings.h"

namespace {

// Null means iconv is not tried for this encoding; Convert then falls back.
const char* IconvName(pelindor::Encoding encoding) {
  using namespace pelindor;  // NOLINT: the enumerators read better unqualified
  switch (encoding) {
    case ISO_8859_1: return "ISO-8859-1";
    case ISO_8859_2: return "ISO-8859-2";
    case ISO_8859_3: return "ISO-8859-3";
    case ISO_8859_4: return "ISO-8859-4";
    case ISO_8859_5: return "ISO-8859-5";
    case ISO_8859_6: return "ISO-8859-6";
    case ISO_8859_7: return "ISO-8859-7";
    case ISO_8859_8: return "ISO-8859-8";
    case ISO_8859_9: return "ISO-8859-9";
    case ISO_8859_10: return "ISO-8859-10";
    case ISO_8859_11: return "ISO-8859-11";
    case ISO_8859_13: return "ISO-8859-13";
    case ISO_8859_14: return "ISO-8859-14";
    case ISO_8859_15: return "ISO-8859-15";
    case ISO_8859_16: return "ISO-8859-16";
    case SHIFT_JIS: return "SHIFT_JIS";
    case GB2312: return "GB2312";
    case WINDOWS_1250: return "CP1250";
    case WINDOWS_1251: return "CP1251";
    case WINDOWS_1252: return "CP1252";
    case WINDOWS_1256: return "CP1256";
    case UTF_16BE: return "UTF-16BE";
    case US_ASCII: return "ASCII";
    case BIG5: return "BIG5";
    case EUC_KR: return "EUC-KR";
    case CP437: return "CP437";
    case GBK: return "GBK";
    case GB18030: return "GB18030";
    case UTF_16LE: return "UTF-16LE";
    case UTF_32BE: return "UTF-32BE";
    case UTF_32LE: return "UTF-32LE";
    default: return nullptr;
  }
}

// The whole conversion, or false when iconv cannot do it.
bool ConvertWithIconv(const std::string& bytes, const char* from, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Sized so that one call can suffice: a single byte E9 in ISO-8859-1 gets 20 bytes of room and
  // needs two, C3 A9.
  std::vector<char> buffer(bytes.size() * 4 + 16);
  // iconv takes a non-const pointer but only advances it; the input bytes are not written.
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out_ptr = buffer.data();
  size_t out_left = buffer.size();
  const size_t result = iconv(cd, &in, &in_left, &out_ptr, &out_left);
  // Closed before the result is checked, so that the failure return does not leak the descriptor.
  iconv_close(cd);
  if (result == static_cast<size_t>(-1) || in_left != 0) return false;
  // iconv has moved out_ptr past the last byte written, so it marks the end of the text.
  out->assign(buffer.data(), out_ptr);
  return true;
}

}  // namespace

std::string IconvEncodingsConverter::Convert(const std::string& bytes,
                                             pelindor::Encoding encoding) const {
  const char* name = IconvName(encoding);
  std::string text;
  if (encoding != pelindor::UTF_8 && name != nullptr && ConvertWithIconv(bytes, name, &text)) {
    return text;
  }
  return pelindor::Utf8PassthroughConverter().Convert(bytes, encoding);
}
