// Text encodings of decoded symbol bytes: ECI numbers, validation, guessing
// an unknown encoding, and coercion of arbitrary bytes to valid UTF-8.
#ifndef PELINDOR_MOBILE_COMMON_ENCODINGS_H_
#define PELINDOR_MOBILE_COMMON_ENCODINGS_H_

#include <string>
#include <string_view>

namespace pelindor {

enum Encoding : int {
  UNKNOWN_ENCODING = 0,
  ISO_8859_1 = 1,
  ISO_8859_2 = 2,
  ISO_8859_3 = 3,
  ISO_8859_4 = 4,
  ISO_8859_5 = 5,
  ISO_8859_6 = 6,
  ISO_8859_7 = 7,
  ISO_8859_8 = 8,
  ISO_8859_9 = 9,
  ISO_8859_10 = 10,
  ISO_8859_11 = 11,
  ISO_8859_13 = 12,
  ISO_8859_14 = 13,
  ISO_8859_15 = 14,
  ISO_8859_16 = 15,
  UTF_8 = 16,
  SHIFT_JIS = 17,
  GB2312 = 18,
  WINDOWS_1250 = 19,
  WINDOWS_1251 = 20,
  WINDOWS_1252 = 21,
  WINDOWS_1256 = 22,
  UTF_16BE = 23,
  US_ASCII = 24,
  BIG5 = 25,
  EUC_KR = 26,
  CP437 = 27,
  GBK = 28,
  GB18030 = 29,
  UTF_16LE = 30,
  UTF_32BE = 31,
  UTF_32LE = 32,
  BINARY = 33,
};

class Encodings {
 public:
  // The encoding an Extended Channel Interpretation number selects;
  // UNKNOWN_ENCODING for numbers that select none.
  static Encoding GetECIEncoding(int eci);

  // Well-formed UTF-8: no overlong forms, surrogates, values above U+10FFFF
  // or truncated sequences. The empty string is valid.
  static bool IsValidUtf8(std::string_view bytes);
  static bool IsValidShiftJis(std::string_view bytes);
  // No byte in 0x7F .. 0x9F.
  static bool IsValidIso88591(std::string_view bytes);

  // UTF-8 when valid; UTF-16 by its byte-order mark; Shift_JIS for text whose
  // only high bytes are runs of half-width katakana; ISO-8859-1 when no byte
  // lies in 0x7F .. 0x9F; Shift_JIS when valid; otherwise UNKNOWN_ENCODING.
  static Encoding GuessEncoding(std::string_view bytes);

  // Valid sequences are copied; each maximal ill-formed part becomes U+FFFD.
  static std::string CoerceUtf8(std::string_view bytes);
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_COMMON_ENCODINGS_H_
