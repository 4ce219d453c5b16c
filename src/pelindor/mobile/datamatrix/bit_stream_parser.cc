#include "pelindor/mobile/datamatrix/bit_stream_parser.h"

#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/common/bit_source.h"

namespace pelindor {
namespace datamatrix {
namespace {

enum class Mode { kPadEncode, kAscii, kC40, kText, kAnsiX12, kEdifact,
                  kBase256, kError };

constexpr char kC40BasicCharacterSet[] =
    "*** 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kC40Shift2CharacterSet[] = "!\"#$%&'()*+,-./:;<=>?@[\\]^_";
constexpr char kTestBasicCharacterSet[] =
    "*** 0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char kTextShift3CharacterSet[] =
    "`ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~\x7f";

constexpr char kGroupSeparator = 0x1D;
constexpr char kRecordSeparator = 0x1E;
constexpr char kEndOfTransmission = 0x04;

// Codewords read so far, for the position-dependent Base 256
// unrandomizing.
int BytesRead(const std::vector<uint8_t>& bytes, const BitSource& bits) {
  return static_cast<int>(bytes.size()) - bits.available() / 8;
}

// Where an Extended Channel Interpretation starts in the decoded bytes, and
// the encoding it selects for the bytes from there to the next one.
struct EciSegment {
  size_t start;
  Encoding encoding;
};

// Appends what an FNC1 stands for. The first FNC1, before any data, only
// marks the data as GS1 element strings and is no character; any other one
// ends a variable-length field with the group separator.
void AppendFnc1(std::string* result, bool* fnc1_seen) {
  const bool leading = result->empty() && !*fnc1_seen;
  *fnc1_seen = true;
  if (!leading) result->push_back(kGroupSeparator);
}

// Reads the ECI number after codeword 241: one to three codewords by the
// range of the first. False when they are cut off.
bool ReadEciNumber(const BitSource& bits, int* eci) {
  if (bits.available() < 8) return false;
  const int first = bits.Read(8);
  if (first < 128) {
    *eci = first - 1;
    return true;
  }
  const int more = first <= 191 ? 1 : 2;
  if (bits.available() < 8 * more) return false;
  const int second = bits.Read(8);
  if (more == 1) {
    *eci = (first - 128) * 254 + (second - 1) + 127;
    return true;
  }
  const int third = bits.Read(8);
  *eci = (first - 192) * 64516 + (second - 1) * 254 + (third - 1) + 16383;
  return true;
}

Mode DecodeAsciiSegment(const BitSource& bits, std::string* result,
                        std::string* trailer, std::vector<EciSegment>* ecis,
                        bool* fnc1_seen) {
  bool upper_shift = false;
  while (bits.available() > 0) {
    const int codeword = bits.Read(8);
    if (codeword == 0) return Mode::kError;
    if (codeword <= 128) {
      const int value = upper_shift ? codeword - 1 + 128 : codeword - 1;
      result->push_back(static_cast<char>(value));
      return Mode::kAscii;
    }
    if (codeword == 129) return Mode::kPadEncode;
    if (codeword <= 229) {
      const int value = codeword - 130;
      result->push_back(static_cast<char>('0' + value / 10));
      result->push_back(static_cast<char>('0' + value % 10));
      continue;
    }
    switch (codeword) {
      case 230:
        return Mode::kC40;
      case 231:
        return Mode::kBase256;
      case 232:
        AppendFnc1(result, fnc1_seen);
        break;
      case 233:
        // Structured append: symbol sequence and two file identification
        // codewords, which belong to no text.
        if (bits.available() < 24) return Mode::kError;
        bits.Read(8);
        bits.Read(16);
        break;
      case 234:
        // Reader programming has no parameters.
        break;
      case 241: {
        int eci;
        if (!ReadEciNumber(bits, &eci)) return Mode::kError;
        ecis->push_back({result->size(), Encodings::GetECIEncoding(eci)});
        break;
      }
      case 235:
        upper_shift = true;
        break;
      case 236:
      case 237:
        result->append("[)>");
        result->push_back(kRecordSeparator);
        result->append(codeword == 236 ? "05" : "06");
        result->push_back(kGroupSeparator);
        trailer->push_back(kRecordSeparator);
        trailer->push_back(kEndOfTransmission);
        break;
      case 238:
        return Mode::kAnsiX12;
      case 239:
        return Mode::kText;
      case 240:
        return Mode::kEdifact;
      case 254:
        // An unlatch is acceptable only as the very last codeword.
        if (bits.available() != 0) return Mode::kError;
        return Mode::kPadEncode;
      default:
        return Mode::kError;
    }
  }
  return Mode::kAscii;
}

// Reads one triple of C40, Text or X12 values, or reports an unlatch or the
// end of the segment.
enum class TripleRead { kValues, kEnd };

TripleRead ReadTriple(const BitSource& bits, int values[3]) {
  if (bits.available() == 8) return TripleRead::kEnd;
  const int first = bits.Read(8);
  if (first == 254) return TripleRead::kEnd;
  const int second = bits.Read(8);
  const int full = first * 256 + second - 1;
  values[0] = full / 1600;
  values[1] = (full % 1600) / 40;
  values[2] = full % 40;
  return TripleRead::kValues;
}

bool DecodeC40OrTextSegment(const BitSource& bits, bool text,
                            std::string* result, bool* fnc1_seen) {
  int shift = 0;
  bool upper_shift = false;
  auto emit = [&](int value) {
    if (upper_shift) {
      value += 128;
      upper_shift = false;
    }
    result->push_back(static_cast<char>(value));
  };
  int values[3];
  while (bits.available() > 0) {
    if (ReadTriple(bits, values) == TripleRead::kEnd) return true;
    for (int value : values) {
      switch (shift) {
        case 0:
          if (value < 3) {
            shift = value + 1;
            continue;
          }
          if (value > 39) return false;
          emit(text ? kTestBasicCharacterSet[value]
                    : kC40BasicCharacterSet[value]);
          break;
        case 1:
          emit(value);
          break;
        case 2:
          if (value < 27) {
            emit(kC40Shift2CharacterSet[value]);
          } else if (value == 27) {
            AppendFnc1(result, fnc1_seen);
          } else if (value == 30) {
            upper_shift = true;
          } else {
            return false;
          }
          break;
        case 3:
          if (text) {
            if (value > 31) return false;
            emit(kTextShift3CharacterSet[value]);
          } else {
            emit(value + 96);
          }
          break;
      }
      shift = 0;
    }
  }
  return true;
}

bool DecodeAnsiX12Segment(const BitSource& bits, std::string* result) {
  int values[3];
  while (bits.available() > 0) {
    if (ReadTriple(bits, values) == TripleRead::kEnd) return true;
    for (int value : values) {
      if (value == 0) {
        result->push_back('\r');
      } else if (value == 1) {
        result->push_back('*');
      } else if (value == 2) {
        result->push_back('>');
      } else if (value == 3) {
        result->push_back(' ');
      } else if (value < 14) {
        result->push_back(static_cast<char>('0' + value - 4));
      } else if (value < 40) {
        result->push_back(static_cast<char>('A' + value - 14));
      } else {
        return false;
      }
    }
  }
  return true;
}

void DecodeEdifactSegment(const BitSource& bits, std::string* result) {
  // Two codewords or fewer at the end are ASCII without an unlatch.
  if (bits.available() <= 16) return;
  do {
    for (int i = 0; i < 4; ++i) {
      const int value = bits.Read(6);
      if (value == 31) {
        const int skip = bits.available() % 8;
        if (skip > 0) bits.Read(skip);
        return;
      }
      result->push_back(static_cast<char>(value < 32 ? value + 64 : value));
    }
  } while (bits.available() > 16);
}

int Unrandomize255(int byte, int position) {
  const int pseudo_random = ((149 * position) % 255) + 1;
  const int value = byte - pseudo_random;
  return value >= 0 ? value : value + 256;
}

bool DecodeBase256Segment(const std::vector<uint8_t>& bytes,
                          const BitSource& bits, std::string* result) {
  int position = BytesRead(bytes, bits) + 1;
  const int first = Unrandomize255(bits.Read(8), position++);
  int count;
  if (first == 0) {
    count = bits.available() / 8;
  } else if (first < 250) {
    count = first;
  } else {
    count = 250 * (first - 249) + Unrandomize255(bits.Read(8), position++);
  }
  if (count > 0 && bits.available() < 8) return false;
  for (int i = 0; i < count; ++i) {
    if (bits.available() < 8) return false;
    // The bytes stay bytes here; the whole result takes one conversion at
    // the end, so non-UTF-8 data is not replaced before its encoding is
    // known.
    result->push_back(
        static_cast<char>(Unrandomize255(bits.Read(8), position++)));
  }
  return true;
}

// The text of the decoded bytes: bytes before the first ECI in the guessed
// encoding, each ECI's bytes in its own.
std::string ConvertSegments(const std::string& bytes, const std::vector<EciSegment>& ecis,
                            EncodingsConverter* converter) {
  const size_t first_end = ecis.empty() ? bytes.size() : ecis.front().start;
  std::string text = legacy::Encodings::ConvertToUTF8(bytes.substr(0, first_end), converter);
  for (size_t i = 0; i < ecis.size(); ++i) {
    const size_t end = i + 1 < ecis.size() ? ecis[i + 1].start : bytes.size();
    const std::string part = bytes.substr(ecis[i].start, end - ecis[i].start);
    if (!part.empty()) text += legacy::Encodings::Decode(part, ecis[i].encoding, converter);
  }
  return text;
}

}  // namespace

bool BitStreamParser::Decode(const std::vector<uint8_t>& bytes,
                             const Version& version,
                             EncodingsConverter* converter,
                             Candidate* candidate) {
  CHECK(candidate != nullptr);
  BitSource bits(bytes);
  std::string result;
  std::string trailer;
  std::vector<EciSegment> ecis;
  bool fnc1_seen = false;
  Mode mode = Mode::kAscii;
  while (mode != Mode::kPadEncode && mode != Mode::kError &&
         bits.available() > 0) {
    switch (mode) {
      case Mode::kAscii:
        mode = DecodeAsciiSegment(bits, &result, &trailer, &ecis, &fnc1_seen);
        break;
      case Mode::kC40:
      case Mode::kText:
        mode = DecodeC40OrTextSegment(bits, mode == Mode::kText, &result,
                                      &fnc1_seen)
                   ? Mode::kAscii
                   : Mode::kError;
        break;
      case Mode::kAnsiX12:
        mode = DecodeAnsiX12Segment(bits, &result) ? Mode::kAscii
                                                   : Mode::kError;
        break;
      case Mode::kEdifact:
        DecodeEdifactSegment(bits, &result);
        mode = Mode::kAscii;
        break;
      case Mode::kBase256:
        mode = DecodeBase256Segment(bytes, bits, &result) ? Mode::kAscii
                                                          : Mode::kError;
        break;
      case Mode::kPadEncode:
      case Mode::kError:
        break;
    }
  }
  if (mode == Mode::kError || bits.available() < 0) return false;
  result.append(trailer);
  candidate->format = DATA_MATRIX;
  candidate->text = ConvertSegments(result, ecis, converter);
  candidate->raw_bytes = std::move(result);
  candidate->votes = 5;
  return true;
}

}  // namespace datamatrix
}  // namespace pelindor
