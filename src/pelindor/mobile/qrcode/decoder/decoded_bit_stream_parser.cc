/*
 * Reads a QR Code bit stream as a chain of segments, each opened by a 4-bit mode, and builds two
 * strings side by side: the bytes as encoded and their UTF-8 text. Decode dispatches on the mode,
 * reads a character count whose width depends on the version, and hands the bits to the helper for
 * that mode. The helpers share one BitSource, so they must read fields in stream order. ECI and
 * FNC1 segments yield no characters but change how later segments are interpreted.
 */
#include "pelindor/mobile/qrcode/decoder/decoded_bit_stream_parser.h"

#include <string>

#include "base/logging.h"
#include "pelindor/mobile/common/bit_source.h"
#include "pelindor/mobile/common/encodings.h"

namespace pelindor {
namespace qrcode {
namespace {

// The 4-bit mode values of the stream. Those not listed (6, 10, 11, 12, 14 and 15) make Decode
// fail.
enum Mode {
  kTerminator = 0,
  kNumeric = 1,
  kAlphanumeric = 2,
  kStructuredAppend = 3,
  kByte = 4,
  kFnc1First = 5,
  kEci = 7,
  kKanji = 8,
  kFnc1Second = 9,
  kHanzi = 13,
};

// A character's position is its encoded value, so the order must not change. The digits come
// first, which lets DecodeNumeric use the same table.
constexpr char kAlphanumericChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
constexpr char kGroupSeparator = 0x1D;
constexpr int kGb2312Subset = 1;

// The width grows after versions 9 and 26: a numeric count takes 10 bits in version 9 and 12 in
// version 10. Modes without a count give 0.
int CharacterCountBits(int mode, const Version& version) {
  const int range = version.number <= 9 ? 0 : version.number <= 26 ? 1 : 2;
  static constexpr int kNumericBits[3] = {10, 12, 14};
  static constexpr int kAlphanumericBits[3] = {9, 11, 13};
  static constexpr int kByteBits[3] = {8, 16, 16};
  static constexpr int kKanjiBits[3] = {8, 10, 12};
  switch (mode) {
    case kNumeric: return kNumericBits[range];
    case kAlphanumeric: return kAlphanumericBits[range];
    case kByte: return kByteBits[range];
    case kKanji:
    case kHanzi: return kKanjiBits[range];
    default: return 0;
  }
}

// Reads `count` bits, or none when `count` is 0.
int ReadCount(const BitSource& bits, int count) {
  return count > 0 ? bits.Read(count) : 0;
}

// Three digits take 10 bits, a remaining pair 7 and a single digit 4. Eight digits 01234567 arrive
// as 12, 345 and 67; dividing digit by digit restores the leading zero. Ten bits can hold up to
// 1023, so values above 999 are rejected. The count is not compared with the bits left here;
// Decode checks that after its loop.
bool DecodeNumeric(const BitSource& bits, int count, std::string* segment) {
  while (count >= 3) {
    const int value = bits.Read(10);
    if (value > 999) return false;
    segment->push_back(kAlphanumericChars[value / 100]);
    segment->push_back(kAlphanumericChars[(value / 10) % 10]);
    segment->push_back(kAlphanumericChars[value % 10]);
    count -= 3;
  }
  if (count == 2) {
    const int value = bits.Read(7);
    if (value > 99) return false;
    segment->push_back(kAlphanumericChars[value / 10]);
    segment->push_back(kAlphanumericChars[value % 10]);
  } else if (count == 1) {
    const int value = bits.Read(4);
    if (value > 9) return false;
    segment->push_back(kAlphanumericChars[value]);
  }
  return true;
}

// A pair is packed as 45 * first + second, at most 44 * 45 + 44 = 2024. For example, 488 = 10 * 45
// + 38 gives "A%".
bool DecodeAlphanumeric(const BitSource& bits, int count, bool fnc1,
                        std::string* segment) {
  std::string chars;
  while (count >= 2) {
    const int value = bits.Read(11);
    if (value > 2024) return false;
    chars.push_back(kAlphanumericChars[value / 45]);
    chars.push_back(kAlphanumericChars[value % 45]);
    count -= 2;
  }
  if (count == 1) {
    const int value = bits.Read(6);
    if (value > 44) return false;
    chars.push_back(kAlphanumericChars[value]);
  }
  // Done after all pairs are unpacked, because the two signs of %% can fall into different 11-bit
  // groups: "A%", "%B", "%C" becomes A, %, B, separator, C.
  if (fnc1) {
    // Under FNC1 a single % stands for the group separator and %% for %.
    std::string rewritten;
    for (size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] != '%') {
        rewritten.push_back(chars[i]);
      } else if (i + 1 < chars.size() && chars[i + 1] == '%') {
        rewritten.push_back('%');
        ++i;
      } else {
        rewritten.push_back(kGroupSeparator);
      }
    }
    chars = std::move(rewritten);
  }
  segment->append(chars);
  return true;
}

// The leading bits of the first byte tell the length: 0 means one byte with 7 value bits, 10 two
// bytes with 14, 110 three bytes with 21. The bytes 0x83 0x84 give 0x0384 = 900. Anything from
// 0xE0 up fails and leaves `*eci` as it was.
bool ReadEci(const BitSource& bits, int* eci) {
  const int first = bits.Read(8);
  if (first < 0x80) {
    *eci = first;
  } else if ((first & 0xC0) == 0x80) {
    *eci = ((first << 8) & 0x3F00) | bits.Read(8);
  } else if ((first & 0xE0) == 0xC0) {
    *eci = ((first << 16) & 0x1F0000) | bits.Read(16);
  } else {
    return false;
  }
  return true;
}

// Two-byte characters packed into 13 bits: kanji (Shift_JIS) and hanzi
// (GB2312) differ only in the packing constants.
std::string DecodeDoubleByte(const BitSource& bits, int count, int divisor,
                             int split, int low_offset, int high_offset) {
  std::string bytes;
  bytes.reserve(2 * count);
  for (int i = 0; i < count; ++i) {
    const int value = bits.Read(13);
    int assembled = ((value / divisor) << 8) | (value % divisor);
    // `split` marks where the gap between the two lead-byte ranges is skipped. For hanzi, 960 /
    // 0x60 gives 0x0A00, which is not below the split, so 0xA6A1 is added to reach 0xB0A1. For
    // kanji, 0x121F is below 0x1F00, and 0x8140 leads to 0x935F.
    assembled += assembled < split ? low_offset : high_offset;
    bytes.push_back(static_cast<char>((assembled >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(assembled & 0xFF));
  }
  return bytes;
}

}  // namespace

bool DecodedBitStreamParser::Decode(const std::vector<uint8_t>& data,
                                    const Version& version,
                                    EncodingsConverter* converter,
                                    Candidate* candidate) {
  CHECK(candidate != nullptr);
  const BitSource bits(data);
  // Results are collected locally and moved out at the end, so a failure in a later segment leaves
  // the candidate unchanged.
  std::string raw;
  std::string text;
  // -1 means that no ECI has been seen. Once set, it applies to all following byte segments until
  // another ECI replaces it; kanji and hanzi segments ignore it.
  int eci = -1;
  // Stays set for the rest of the stream and affects only alphanumeric segments.
  bool fnc1 = false;

  // Fewer than four bits cannot hold a mode, so a stream may end without a terminator. Empty data
  // therefore succeeds with empty text.
  while (bits.available() >= 4) {
    const int mode = bits.Read(4);
    if (mode == kTerminator) break;
    const int width = CharacterCountBits(mode, version);
    switch (mode) {
      case kNumeric: {
        std::string segment;
        if (!DecodeNumeric(bits, ReadCount(bits, width), &segment)) {
          return false;
        }
        raw += segment;
        text += segment;
        break;
      }
      case kAlphanumeric: {
        std::string segment;
        if (!DecodeAlphanumeric(bits, ReadCount(bits, width), fnc1, &segment)) {
          return false;
        }
        raw += segment;
        text += segment;
        break;
      }
      case kStructuredAppend:
        // Sequence number and parity; each symbol is reported on its own.
        bits.Read(16);
        break;
      case kByte: {
        const int count = ReadCount(bits, width);
        // Checked before memory is reserved and the loop runs, since a 16-bit count can claim up
        // to 65535 bytes. A segment that ends exactly with the data is accepted.
        if (8 * count > bits.available()) return false;
        std::string bytes;
        bytes.reserve(count);
        for (int i = 0; i < count; ++i) {
          bytes.push_back(static_cast<char>(bits.Read(8)));
        }
        raw += bytes;
        // With an ECI in force its encoding decides the conversion; otherwise ConvertToUTF8 gets
        // only the bytes. The raw string keeps them unconverted in both cases.
        text += eci >= 0 ? legacy::Encodings::Decode(
                               bytes, Encodings::GetECIEncoding(eci), converter)
                         : legacy::Encodings::ConvertToUTF8(bytes, converter);
        break;
      }
      case kFnc1First:
        fnc1 = true;
        break;
      case kFnc1Second:
        // The application indicator is not reported, but it occupies the
        // next 8 bits of the stream.
        fnc1 = true;
        bits.Read(8);
        break;
      case kEci:
        if (!ReadEci(bits, &eci)) return false;
        break;
      case kKanji: {
        const std::string bytes = DecodeDoubleByte(
            bits, ReadCount(bits, width), 0xC0, 0x1F00, 0x8140, 0xC140);
        raw += bytes;
        text += legacy::Encodings::Decode(bytes, SHIFT_JIS, converter);
        break;
      }
      case kHanzi: {
        // The subset sits between the mode and the count, so it has to be read before ReadCount.
        if (bits.Read(4) != kGb2312Subset) return false;
        const std::string bytes = DecodeDoubleByte(
            bits, ReadCount(bits, width), 0x60, 0x0A00, 0xA1A1, 0xA6A1);
        raw += bytes;
        text += legacy::Encodings::Decode(bytes, GB2312, converter);
        break;
      }
      default:
        return false;
    }
  }
  // A segment that read beyond the data leaves a negative number of bits. This catches truncated
  // numeric, alphanumeric and double-byte segments, whose counts are not checked in advance.
  if (bits.available() < 0) return false;

  candidate->raw_bytes = std::move(raw);
  candidate->text = std::move(text);
  candidate->format = QR_CODE;
  candidate->votes = 5;
  return true;
}

}  // namespace qrcode
}  // namespace pelindor
