#include "pelindor/mobile/common/encodings.h"

#include <cstdint>

namespace pelindor {
namespace {

// Length of the well-formed sequence a lead byte starts (0 when the byte
// cannot start one) and the range its second byte must lie in.
struct LeadByte {
  int length;
  uint8_t second_min;
  uint8_t second_max;
};

LeadByte ClassifyLead(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsContinuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

bool IsAsciiLetter(uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Bytes 0xA1 .. 0xDF are half-width katakana in Shift_JIS and accented
// capitals and signs in ISO-8859-1, so text that uses no other byte above
// 0x7F is valid in both. Katakana come in words of two or more; a Latin-1
// letter mostly stands alone, or inside a Latin word between ASCII letters,
// and a lone sign (degree, pound) beside digits. So the text reads as
// katakana when every run of such bytes is at least two long and none lies
// between two ASCII letters.
bool IsHalfWidthKatakanaText(std::string_view bytes) {
  bool any = false;
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < bytes.size() && static_cast<uint8_t>(bytes[i]) >= 0x80) {
      const uint8_t c = static_cast<uint8_t>(bytes[i]);
      if (c < 0xA1 || c > 0xDF) return false;
      ++i;
    }
    if (i - start < 2) return false;
    const bool letter_before = start > 0 && IsAsciiLetter(static_cast<uint8_t>(bytes[start - 1]));
    const bool letter_after = i < bytes.size() && IsAsciiLetter(static_cast<uint8_t>(bytes[i]));
    if (letter_before && letter_after) return false;
    any = true;
  }
  return any;
}

// The number of bytes of the valid sequence at `i`, or 0 when the sequence
// is ill-formed; `*bad_length` then receives the length of its maximal
// ill-formed part.
size_t ValidSequenceAt(std::string_view bytes, size_t i, size_t* bad_length) {
  const LeadByte lead = ClassifyLead(static_cast<uint8_t>(bytes[i]));
  *bad_length = 1;
  if (lead.length == 0) return 0;
  if (lead.length == 1) return 1;
  if (i + 1 >= bytes.size()) return 0;
  const uint8_t second = static_cast<uint8_t>(bytes[i + 1]);
  if (second < lead.second_min || second > lead.second_max) return 0;
  for (int k = 2; k < lead.length; ++k) {
    if (i + k >= bytes.size() ||
        !IsContinuation(static_cast<uint8_t>(bytes[i + k]))) {
      *bad_length = k;
      return 0;
    }
  }
  return lead.length;
}

}  // namespace

Encoding Encodings::GetECIEncoding(int eci) {
  switch (eci) {
    case 0:
    case 2:
      return CP437;
    case 1:
    case 3:
      return ISO_8859_1;
    case 4: return ISO_8859_2;
    case 5: return ISO_8859_3;
    case 6: return ISO_8859_4;
    case 7: return ISO_8859_5;
    case 8: return ISO_8859_6;
    case 9: return ISO_8859_7;
    case 10: return ISO_8859_8;
    case 11: return ISO_8859_9;
    case 12: return ISO_8859_10;
    case 13: return ISO_8859_11;
    case 15: return ISO_8859_13;
    case 16: return ISO_8859_14;
    case 17: return ISO_8859_15;
    case 18: return ISO_8859_16;
    case 20: return SHIFT_JIS;
    case 21: return WINDOWS_1250;
    case 22: return WINDOWS_1251;
    case 23: return WINDOWS_1252;
    case 24: return WINDOWS_1256;
    case 25: return UTF_16BE;
    case 26: return UTF_8;
    case 27: return US_ASCII;
    case 28: return BIG5;
    case 29: return GB2312;
    case 30: return EUC_KR;
    case 31: return GBK;
    case 32: return GB18030;
    case 33: return UTF_16LE;
    case 34: return UTF_32BE;
    case 35: return UTF_32LE;
    case 899: return BINARY;
    default: return UNKNOWN_ENCODING;
  }
}

bool Encodings::IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad_length;
    const size_t length = ValidSequenceAt(bytes, i, &bad_length);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool Encodings::IsValidShiftJis(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) continue;
    if (b == 0x80 || b == 0xA0 || b > 0xEF) return false;
    if (i + 1 >= bytes.size()) return false;
    const uint8_t trail = static_cast<uint8_t>(bytes[++i]);
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) {
      return false;
    }
  }
  return true;
}

bool Encodings::IsValidIso88591(std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b >= 0x7F && b <= 0x9F) return false;
  }
  return true;
}

Encoding Encodings::GuessEncoding(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return UTF_8;
  if (bytes.size() >= 2) {
    const uint8_t b0 = static_cast<uint8_t>(bytes[0]);
    const uint8_t b1 = static_cast<uint8_t>(bytes[1]);
    if (b0 == 0xFE && b1 == 0xFF) return UTF_16BE;
    if (b0 == 0xFF && b1 == 0xFE) return UTF_16LE;
  }
  if (IsHalfWidthKatakanaText(bytes)) return SHIFT_JIS;
  if (IsValidIso88591(bytes)) return ISO_8859_1;
  if (IsValidShiftJis(bytes)) return SHIFT_JIS;
  return UNKNOWN_ENCODING;
}

std::string Encodings::CoerceUtf8(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size() + 6);
  size_t growth = 6;
  size_t i = 0;
  while (i < bytes.size()) {
    if (out.capacity() - out.size() < 4) {
      out.reserve(out.capacity() + growth);
      growth *= 2;
    }
    size_t bad_length;
    const size_t length = ValidSequenceAt(bytes, i, &bad_length);
    if (length == 0) {
      out.append(kReplacement, 3);
      i += bad_length;
    } else {
      out.append(bytes.data() + i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace pelindor
