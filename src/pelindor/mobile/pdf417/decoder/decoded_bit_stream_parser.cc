/*
 * Turns the data codewords of a PDF417 symbol into text and raw bytes. Decode checks the length
 * and the range of the codewords first, because the parser indexes them without further range
 * checks. The parser's main loop then dispatches on mode codewords; each reader starts after its
 * latch and reports where the loop resumes. Readers append to a shared text and a shared raw
 * string, and byte runs are converted with the character set in force at that moment. Numeric runs
 * and macro segment numbers share one base 900 conversion.
 */
#include "pelindor/mobile/pdf417/decoder/decoded_bit_stream_parser.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/logging.h"
#include "pelindor/mobile/common/encodings.h"
#include "pelindor/mobile/value_parsers/parser_utils.h"

namespace pelindor::pdf417 {
namespace {

constexpr int kMaxCodeword = 928;
constexpr int kTextCompactionLatch = 900;
constexpr int kByteCompactionLatch = 901;
constexpr int kNumericCompactionLatch = 902;
constexpr int kByteShift = 913;
constexpr int kMacroTerminator = 922;
constexpr int kMacroOptionalField = 923;
constexpr int kByteCompactionLatch6 = 924;
constexpr int kEciUserDefined = 925;
constexpr int kEciGeneralPurpose = 926;
constexpr int kEciCharset = 927;
constexpr int kMacroControlBlock = 928;
// Must not exceed the count that DecodeBase900toBase10 accepts, since a larger group would fail
// its CHECK.
constexpr int kMaxNumericGroup = 15;

constexpr char kMixedChars[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8',
                                '9', '&', '\r', '\t', ',', ':', '#', '-', '.',
                                '$', '/', '+', '%', '*', '=', '^'};
constexpr char kPunctChars[] = {';', '<', '>', '@', '[', '\\', ']', '_',
                                '`', '~', '!', '\r', '\t', ',', ':', '\n',
                                '-', '.', '$', '/', '"', '|', '*', '(',
                                ')', '?', '{', '}', '\''};
// TextCompaction indexes these tables after testing for values below 25 and below 29, so the sizes
// and those tests must change together.
static_assert(sizeof(kMixedChars) == 25 && sizeof(kPunctChars) == 29);

// Codewords that end a compaction run without being part of it.
bool EndsCompaction(int codeword) {
  // The byte shift 913 is not listed, because TextCompaction reads the shifted byte as part of its
  // own run.
  switch (codeword) {
    case kTextCompactionLatch:
    case kByteCompactionLatch:
    case kNumericCompactionLatch:
    case kMacroTerminator:
    case kMacroOptionalField:
    case kByteCompactionLatch6:
    case kMacroControlBlock:
      return true;
    default:
      return false;
  }
}

// What a macro control block carries. Kept only while parsing: results do
// not report it.
struct ResultMetadata {
  int segment_index = 0;
  std::string file_id;
  std::vector<int> optional_data;
  bool last_segment = false;
};

// One parse: `limit` is the number of data codewords; nothing at or beyond
// it is ever read.
class Parser {
 public:
  // Keeps a view of the codewords and a plain pointer to the converter, so both must outlive the
  // parser.
  Parser(absl::Span<const int> codewords, int limit,
         EncodingsConverter* converter)
      : codewords_(codewords), limit_(limit), converter_(converter) {}

  bool Run();
  const std::string& text() const { return text_; }
  const std::string& raw() const { return raw_; }

 private:
  void TextCompaction(int start, std::string* out, int* next) const;
  int ByteCompaction(int start);
  int ByteCompaction6(int start);
  bool NumericCompaction(int start, int* next);
  bool MacroBlock(int start, int* next);
  void AppendBoth(const std::string& bytes) {
    text_ += bytes;
    raw_ += bytes;
  }
  void AppendBytes(const std::string& bytes) {
    // The raw string keeps the bytes as read; only the text depends on `encoding_`. A later change
    // of character set therefore leaves text already appended as it is.
    raw_ += bytes;
    text_ += legacy::Encodings::Decode(bytes, encoding_, converter_);
  }

  absl::Span<const int> codewords_;
  const int limit_;
  EncodingsConverter* converter_;
  // Applies until a 927 codeword names another character set.
  Encoding encoding_ = ISO_8859_1;
  ResultMetadata metadata_;
  std::string text_;
  std::string raw_;
};

// Each branch that continues moves `position` past the codeword it acted on, which is what ends
// the loop. A position beyond `limit_`, after a parameter cut off by the end of the data, simply
// stops it. A symbol that yields no text counts as a failure, even if its macro block was read.
bool Parser::Run() {
  // `position` is where the codeword acted on stands; the actions read from
  // the position after it.
  int position = 1;
  while (position < limit_) {
    const int code = codewords_[position];
    const int next = position + 1;
    std::string out;
    switch (code) {
      case kTextCompactionLatch:
        TextCompaction(next, &out, &position);
        AppendBoth(out);
        break;
      case kByteCompactionLatch:
        position = ByteCompaction(next);
        break;
      case kByteCompactionLatch6:
        position = ByteCompaction6(next);
        break;
      case kNumericCompactionLatch:
        if (!NumericCompaction(next, &position)) return false;
        break;
      case kByteShift:
        if (next < limit_) {
          // The single byte goes to the text unconverted, unlike the bytes of a 901 or 924 run.
          AppendBoth(std::string(1, static_cast<char>(codewords_[next] & 0xFF)));
        }
        position = next + 1;
        break;
      case kMacroTerminator:
      case kMacroOptionalField:
        // These two are accepted only inside a macro block, where MacroBlock consumes them.
        return false;
      case kEciUserDefined:
        // The parameter codewords are stepped over, one here and two for 926, so that they are not
        // read as text.
        position = next + 1;
        break;
      case kEciGeneralPurpose:
        position = next + 2;
        break;
      case kEciCharset:
        if (next < limit_) encoding_ = Encodings::GetECIEncoding(codewords_[next]);
        position = next + 1;
        break;
      case kMacroControlBlock:
        if (!MacroBlock(next, &position)) return false;
        break;
      default:
        // No latch was consumed, so reading starts at `position` itself. The codeword here does
        // not end a compaction, so TextCompaction takes at least this one.
        TextCompaction(position, &out, &position);
        AppendBoth(out);
        break;
    }
  }
  return !text_.empty();
}

// Works in two passes: the first flattens codewords into sub-mode values and finds the end of the
// run, the second runs the sub-mode state machine over them. Each call starts in the alpha
// sub-mode, so no sub-mode carries over from an earlier run.
void Parser::TextCompaction(int start, std::string* out, int* next) const {
  // Sub-mode values; a byte shift is the value kByteShift followed by its
  // byte.
  std::vector<int> values;
  int a = start;
  while (a < limit_) {
    const int codeword = codewords_[a];
    if (codeword < kTextCompactionLatch) {
      // Each codeword packs two values: 63 is 2 and 3, or "CD" in alpha. Values stay below 30, so
      // the markers 900 and 913 in the same list cannot be mistaken for them.
      values.push_back(codeword / 30);
      values.push_back(codeword % 30);
      ++a;
    } else if (codeword == kTextCompactionLatch) {
      values.push_back(kTextCompactionLatch);
      ++a;
    } else if (codeword == kByteShift) {
      // A shift at the very end has no byte to read and is dropped.
      if (a + 1 >= limit_) {
        ++a;
        break;
      }
      values.push_back(kByteShift);
      values.push_back(codewords_[a + 1] & 0xFF);
      a += 2;
    } else if (EndsCompaction(codeword)) {
      break;
    } else {
      ++a;
    }
  }
  *next = a;

  enum class Mode { kAlpha, kLower, kMixed, kPunct, kAlphaShift, kPunctShift };
  Mode mode = Mode::kAlpha;
  // The sub-mode to return to after a shift, which lasts for one value; a latch changes `mode`
  // alone.
  Mode prior = Mode::kAlpha;
  for (size_t i = 0; i < values.size(); ++i) {
    const int value = values[i];
    if (value == kTextCompactionLatch) {
      mode = Mode::kAlpha;
      continue;
    }
    if (value == kByteShift) {
      // The first pass pushes a shift and its byte together, so the next value exists. Skipping it
      // here keeps the byte from being read as a sub-mode value.
      const char byte = static_cast<char>(values[++i]);
      if (mode == Mode::kAlphaShift) {
        mode = prior;
      } else {
        out->push_back(byte);
        if (mode == Mode::kPunctShift) mode = prior;
      }
      continue;
    }
    switch (mode) {
      case Mode::kAlpha:
      case Mode::kLower:
        if (value < 26) {
          out->push_back(
              static_cast<char>((mode == Mode::kAlpha ? 'A' : 'a') + value));
        } else if (value == 26) {
          out->push_back(' ');
        } else if (value == 27) {
          // Value 27 latches to lower from alpha, but from lower it shifts to alpha for one value.
          // Codeword 810 is 27 and 0, so from alpha it selects lower and writes 'a'.
          if (mode == Mode::kAlpha) {
            mode = Mode::kLower;
          } else {
            prior = mode;
            mode = Mode::kAlphaShift;
          }
        } else if (value == 28) {
          mode = Mode::kMixed;
        } else {
          prior = mode;
          mode = Mode::kPunctShift;
        }
        break;
      case Mode::kMixed:
        if (value < 25) {
          out->push_back(kMixedChars[value]);
        } else if (value == 25) {
          mode = Mode::kPunct;
        } else if (value == 26) {
          out->push_back(' ');
        } else if (value == 27) {
          mode = Mode::kLower;
        } else if (value == 28) {
          mode = Mode::kAlpha;
        } else {
          prior = mode;
          mode = Mode::kPunctShift;
        }
        break;
      case Mode::kPunct:
      case Mode::kPunctShift:
        if (value < 29) {
          out->push_back(kPunctChars[value]);
          if (mode == Mode::kPunctShift) mode = prior;
        } else {
          // Value 29 latches to alpha, also when punctuation was only shifted to; `prior` is then
          // not restored.
          mode = Mode::kAlpha;
        }
        break;
      case Mode::kAlphaShift:
        if (value < 26) {
          out->push_back(static_cast<char>('A' + value));
        } else if (value == 26) {
          out->push_back(' ');
        }
        // Values 27 to 29 write nothing here but still use up the shift.
        mode = prior;
        break;
    }
  }
}

// Writes the low 48 bits, highest byte first: the value 1 becomes five zero bytes and then 1.
void AppendSixBytes(uint64_t value, std::string* bytes) {
  for (int shift = 40; shift >= 0; shift -= 8) {
    bytes->push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

// After 901: groups of five codewords give six bytes when more data
// follows them; the codewords of the last group are one byte each.
int Parser::ByteCompaction(int start) {
  if (start >= limit_) return limit_;
  std::string bytes;
  std::vector<int> group;
  uint64_t value = 0;
  int current = codewords_[start];
  int resume = limit_;
  // `current` lags one codeword behind `j`, so a full group is converted only once a further
  // codeword is known to follow. Five codewords and then the end of the data give five bytes,
  // while six give six bytes for the first five and one for the last.
  for (int j = start + 1;; ++j) {
    if (j == limit_) {
      if (current < kTextCompactionLatch) group.push_back(current);
      break;
    }
    group.push_back(current);
    if (EndsCompaction(codewords_[j])) {
      // The ending codeword is not consumed, so Run acts on it next.
      resume = j;
      break;
    }
    value = value * 900 + static_cast<uint64_t>(current);
    if (group.size() == 5) {
      AppendSixBytes(value, &bytes);
      group.clear();
      value = 0;
    }
    current = codewords_[j];
  }
  for (int codeword : group) bytes.push_back(static_cast<char>(codeword & 0xFF));
  AppendBytes(bytes);
  return resume;
}

// After 924: whole groups of five codewords, six bytes each.
int Parser::ByteCompaction6(int start) {
  std::string bytes;
  int count = 0;
  uint64_t value = 0;
  int a = start;
  for (; a < limit_; ++a) {
    const int codeword = codewords_[a];
    if (EndsCompaction(codeword)) break;
    // Other mode codewords are skipped without counting towards the group.
    if (codeword >= kTextCompactionLatch) continue;
    value = value * 900 + static_cast<uint64_t>(codeword);
    if (++count == 5) {
      AppendSixBytes(value, &bytes);
      count = 0;
      value = 0;
    }
  }
  AppendBytes(bytes);
  return a;
}

bool Parser::NumericCompaction(int start, int* next) {
  std::string digits;
  std::vector<int> group;
  int a = start;
  while (a < limit_) {
    const int codeword = codewords_[a];
    if (codeword != kNumericCompactionLatch && EndsCompaction(codeword)) break;
    if (codeword < kTextCompactionLatch) group.push_back(codeword);
    ++a;
    // A group is converted when it is full, when 902 is repeated or when the data ends. Each group
    // carries its own leading 1, so splitting it elsewhere would change the digits.
    const bool flush = codeword == kNumericCompactionLatch ||
                       group.size() == kMaxNumericGroup || a == limit_;
    if (flush && !group.empty()) {
      if (!DecodedBitStreamParser::DecodeBase900toBase10(
              group, static_cast<int>(group.size()), &digits)) {
        return false;
      }
      group.clear();
    }
  }
  // Reached with a partial group when another mode codeword ended the run.
  if (!group.empty() &&
      !DecodedBitStreamParser::DecodeBase900toBase10(
          group, static_cast<int>(group.size()), &digits)) {
    return false;
  }
  AppendBoth(digits);
  *next = a;
  return true;
}

bool Parser::MacroBlock(int start, int* next) {
  if (start + 2 > limit_) return false;
  std::string segment_digits;
  // The segment index takes exactly two codewords: 111 and 101 give 111 * 900 + 101 = 100001, and
  // without the leading 1 that is "00001", or index 1.
  if (!DecodedBitStreamParser::DecodeBase900toBase10(
          codewords_.subspan(start, 2), 2, &segment_digits) ||
      !SafeStrto32(segment_digits, 10, &metadata_.segment_index)) {
    return false;
  }
  int position = 0;
  // The file id is read as text up to the next codeword that ends a compaction, and goes to the
  // metadata instead of the output.
  TextCompaction(start + 2, &metadata_.file_id, &position);
  if (position >= limit_) {
    *next = limit_;
    return true;
  }
  if (codewords_[position] == kMacroTerminator) {
    metadata_.last_segment = true;
    *next = position + 1;
    return true;
  }
  // Any other ending codeword belongs to the data after the block and is handed back to Run.
  if (codewords_[position] != kMacroOptionalField) {
    *next = position;
    return true;
  }
  // Optional fields, each introduced by 923, up to the terminator or the
  // end of the data.
  for (int a = position + 1; a < limit_; ++a) {
    const int codeword = codewords_[a];
    if (codeword < kTextCompactionLatch) {
      metadata_.optional_data.push_back(codeword);
    } else if (codeword == kMacroTerminator) {
      metadata_.last_segment = true;
      *next = a + 1;
      return true;
    } else if (codeword != kMacroOptionalField) {
      // A latch or another macro block among the optional fields fails the whole parse.
      return false;
    }
  }
  *next = limit_;
  return true;
}

}  // namespace

bool DecodedBitStreamParser::Decode(absl::Span<const int> codewords,
                                    int /*ec_level*/,
                                    EncodingsConverter* converter,
                                    Candidate* candidate) {
  CHECK(candidate != nullptr);
  if (codewords.empty()) return false;
  // The first codeword is the count of data codewords, itself included. Codewords after that count
  // are neither range-checked nor parsed.
  const int limit = codewords[0];
  if (limit < 3 || static_cast<size_t>(limit) > codewords.size()) return false;
  for (int i = 0; i < limit; ++i) {
    if (codewords[i] < 0 || codewords[i] > kMaxCodeword) return false;
  }
  Parser parser(codewords, limit, converter);
  if (!parser.Run()) return false;
  // The candidate is written only after a complete parse, so a failure leaves it unchanged.
  candidate->format = PDF417;
  candidate->text = parser.text();
  candidate->raw_bytes = parser.raw();
  return true;
}

// Computes the base 900 number, requires its decimal form to start with 1 and appends the digits
// after that 1. Codewords 1 and 100 make 1000 and append "000"; the leading 1 is what preserves
// such zeros. On failure `out` is unchanged.
bool DecodedBitStreamParser::DecodeBase900toBase10(
    absl::Span<const int> codewords, int count, std::string* out) {
  CHECK(count <= 15);
  if (count <= 0 || static_cast<size_t>(count) > codewords.size()) return false;
  // Little-endian limbs of nine decimal digits; 900^15 has 45 digits.
  constexpr uint64_t kLimb = 1000000000;
  std::vector<uint64_t> limbs = {0};
  for (int i = 0; i < count; ++i) {
    const int codeword = codewords[i];
    if (codeword < 0 || codeword > kMaxCodeword) return false;
    uint64_t carry = static_cast<uint64_t>(codeword);
    for (uint64_t& limb : limbs) {
      const uint64_t product = limb * 900 + carry;
      limb = product % kLimb;
      carry = product / kLimb;
    }
    // The carry is at most 900, so one new limb always holds it.
    if (carry != 0) limbs.push_back(carry);
  }
  std::string decimal = std::to_string(limbs.back());
  for (int i = static_cast<int>(limbs.size()) - 2; i >= 0; --i) {
    const std::string limb = std::to_string(limbs[i]);
    // Limbs below the top one need their leading zeros back: a top limb of 1 over a limb of 5 is
    // 1000000005, not 15.
    decimal.append(9 - limb.size(), '0');
    decimal += limb;
  }
  if (decimal[0] != '1') return false;
  out->append(decimal, 1, std::string::npos);
  return true;
}

}  // namespace pelindor::pdf417
