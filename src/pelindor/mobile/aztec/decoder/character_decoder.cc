#include "pelindor/mobile/aztec/decoder/character_decoder.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "pelindor/mobile/common/bit_source.h"
#include "pelindor/mobile/common/encodings.h"

namespace pelindor {
namespace aztec {
namespace {

// Entries: 0 is FLG(n); 1 .. 0xFF one character; 0x100 .. 0xDFFF two
// characters, high byte first; 0xE000 .. 0xEFFF shift and 0xF000 and above
// latch to table (entry >> 8) & 7.
constexpr uint16_t kFlg = 0;
constexpr char kGroupSeparator = 0x1D;
constexpr uint16_t kShiftUpper = 0xE000;
constexpr uint16_t kShiftPunct = 0xE300;
constexpr uint16_t kShiftBinary = 0xE500;
constexpr uint16_t kLatchUpper = 0xF000;
constexpr uint16_t kLatchLower = 0xF100;
constexpr uint16_t kLatchMixed = 0xF200;
constexpr uint16_t kLatchPunct = 0xF300;
constexpr uint16_t kLatchDigit = 0xF400;

constexpr uint16_t kUpperTable[32] = {
    kShiftPunct, ' ', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
    'J',         'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T',
    'U',         'V', 'W', 'X', 'Y', 'Z', kLatchLower, kLatchMixed,
    kLatchDigit, kShiftBinary};

constexpr uint16_t kLowerTable[32] = {
    kShiftPunct, ' ', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i',
    'j',         'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't',
    'u',         'v', 'w', 'x', 'y', 'z', kShiftUpper, kLatchMixed,
    kLatchDigit, kShiftBinary};

constexpr uint16_t kMixedTable[32] = {
    kShiftPunct, ' ',  1,    2,    3,    4,    5,    6,
    7,           8,    9,    10,   11,   12,   13,   0x1B,
    0x1C,        0x1D, 0x1E, 0x1F, '@',  '\\', '^',  '_',
    '`',         '|',  '~',  0x7F, kLatchLower, kLatchUpper,
    kLatchPunct, kShiftBinary};

constexpr uint16_t kPunctTable[32] = {
    kFlg, '\r', 0x0D0A, 0x2E20, 0x2C20, 0x3A20, '!', '"',
    '#',  '$',  '%',    '&',    '\'',   '(',    ')', '*',
    '+',  ',',  '-',    '.',    '/',    ':',    ';', '<',
    '=',  '>',  '?',    '[',    ']',    '{',    '}', kLatchUpper};

constexpr uint16_t kDigitTable[16] = {
    kShiftPunct, ' ', '0', '1', '2', '3', '4', '5',
    '6',         '7', '8', '9', ',', '.', kLatchUpper, kShiftUpper};

enum Table { kUpper = 0, kLower, kMixed, kPunct, kDigit, kBinary };

constexpr const uint16_t* kTables[] = {kUpperTable, kLowerTable, kMixedTable,
                                       kPunctTable, kDigitTable, nullptr};

// A symbol of a structured-append sequence opens with a latch to Mixed and
// straight back to Upper, which no other data needs.
bool OpensStructuredAppend(const std::vector<bool>& bits) {
  int position = 0;
  int first;
  int second;
  return BitSource::NeedBits(bits, 5, &position, &first) &&
         BitSource::NeedBits(bits, 5, &position, &second) &&
         kUpperTable[first] == kLatchMixed && kMixedTable[second] == kLatchUpper;
}

// The length of the structured-append header at the start of `bytes`, 0
// when there is none: a message ID between two spaces when the header
// starts with a space, then the symbol's position in the sequence and the
// number of symbols as letters, 'A' for 1 to 'Z' for 26.
size_t StructuredAppendHeaderLength(std::string_view bytes) {
  size_t letters = 0;
  if (!bytes.empty() && bytes[0] == ' ') {
    const size_t end = bytes.find(' ', 1);
    if (end == std::string_view::npos) return 0;
    letters = end + 1;
  }
  if (bytes.size() < letters + 2) return 0;
  const char position = bytes[letters];
  const char count = bytes[letters + 1];
  // 'A' <= position <= count <= 'Z'.
  if (position < 'A' || position > count || count > 'Z') return 0;
  return letters + 2;
}

}  // namespace

bool CharacterDecoder::Decode(const std::vector<bool>& bits,
                              EncodingsConverter* converter,
                              Candidate* candidate) {
  CHECK(candidate != nullptr);
  int table = kUpper;
  int return_table = kUpper;
  int position = 0;
  Encoding encoding = UNKNOWN_ENCODING;
  std::string raw_bytes;
  std::string text;
  bool fnc1_seen = false;
  const bool structured_append = OpensStructuredAppend(bits);
  while (true) {
    if (table == kBinary) {
      int length;
      if (!BitSource::NeedBits(bits, 5, &position, &length)) break;
      if (length == 0) {
        int extra;
        if (!BitSource::NeedBits(bits, 11, &position, &extra)) return false;
        length = extra + 31;
      }
      std::string bytes;
      for (int i = 0; i < length; ++i) {
        int byte;
        if (!BitSource::NeedBits(bits, 8, &position, &byte)) return false;
        bytes.push_back(static_cast<char>(byte));
      }
      raw_bytes += bytes;
      text += legacy::Encodings::Decode(bytes, encoding, converter);
      table = return_table;
      continue;
    }
    int code;
    if (!BitSource::NeedBits(bits, table == kDigit ? 4 : 5, &position,
                             &code)) {
      break;
    }
    const uint16_t entry = kTables[table][code];
    if (entry == kFlg) {
      int n;
      if (!BitSource::NeedBits(bits, 3, &position, &n)) break;
      if (n == 7) return false;
      if (n == 0) {
        // FNC1. Before any data (an ECI or a structured-append header may
        // come first) it only marks the data as GS1 element strings and is
        // no character; any other one ends a variable-length field, in the
        // text as in the raw bytes.
        const size_t header =
            structured_append ? StructuredAppendHeaderLength(raw_bytes) : 0;
        if (raw_bytes.size() != header || fnc1_seen) {
          raw_bytes.push_back(kGroupSeparator);
          text.push_back(kGroupSeparator);
        }
        fnc1_seen = true;
      } else {
        int eci = 0;
        for (int i = 0; i < n; ++i) {
          int digit;
          if (!BitSource::NeedBits(bits, 4, &position, &digit) || digit < 2 ||
              digit > 11) {
            return false;
          }
          eci = eci * 10 + digit - 2;
        }
        encoding = Encodings::GetECIEncoding(eci);
      }
      table = return_table;
    } else if (entry < 0x100) {
      raw_bytes.push_back(static_cast<char>(entry));
      text.push_back(static_cast<char>(entry));
      table = return_table;
    } else if (entry < 0xE000) {
      const char pair[2] = {static_cast<char>(entry >> 8),
                            static_cast<char>(entry & 0xFF)};
      raw_bytes.append(pair, 2);
      text.append(pair, 2);
      table = return_table;
    } else {
      const int index = (entry >> 8) & 7;
      CHECK(index < std::size(kTables));
      if (entry < 0xF000) {
        return_table = table;
      } else {
        return_table = index;
      }
      table = index;
    }
  }
  if (structured_append) {
    // Each symbol reports its own data; the sequence is not kept. A symbol
    // that holds nothing but its header keeps it, as an empty text would
    // read as no symbol at all.
    const size_t header = StructuredAppendHeaderLength(raw_bytes);
    if (header > 0 && header < raw_bytes.size() &&
        text.compare(0, header, raw_bytes, 0, header) == 0) {
      raw_bytes.erase(0, header);
      text.erase(0, header);
    }
  }
  candidate->text = std::move(text);
  candidate->raw_bytes = std::move(raw_bytes);
  return true;
}

}  // namespace aztec
}  // namespace pelindor
