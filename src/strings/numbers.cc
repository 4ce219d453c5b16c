/*
 * Parses numbers and booleans from text in two styles. The lenient parsers read a leading number
 * through the strto* functions, ignore what follows and fall back to a default when there is none;
 * they work on a NUL-terminated copy where the input is a view. The strict ones check every
 * character and report failure by returning false. Much of the care goes into errno, which the C
 * functions use to signal overflow: some functions here restore it, others pass ERANGE on, so
 * callers must know which kind they use.
 */
#include "strings/numbers.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/strip.h"
#include "platform/strings/whitespace.h"
#include "strings/zero_terminated.h"

namespace VISTRELx_strings {
namespace {

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr uint32_t kUint32Max = std::numeric_limits<uint32_t>::max();

// Digit value of a byte in bases up to 36; 36 for anything else.
constexpr struct AsciiToInt {
  unsigned char value[256];
  constexpr AsciiToInt() : value() {
    // 36 is not below any supported base, so one test of digit >= base rejects both foreign bytes
    // and digits too large for the base.
    for (int i = 0; i < 256; ++i) value[i] = 36;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 26; ++i) {
      value['A' + i] = static_cast<unsigned char>(10 + i);
      value['a' + i] = static_cast<unsigned char>(10 + i);
    }
  }
} kAsciiToInt;

// floor((2^64 - 1) / base): the largest value that can take one more digit.
constexpr struct VmaxOverBase {
  uint64_t value[37];
  constexpr VmaxOverBase() : value() {
    // Entries 0 and 1 stay 0; a base must be checked to be 2 to 36 before it is used as an index.
    for (int b = 2; b <= 36; ++b) value[b] = std::numeric_limits<uint64_t>::max() / b;
  }
} kVmaxOverBase;

int32_t ClampToInt32(long long v) {
  if (v < kInt32Min) return kInt32Min;
  if (v > kInt32Max) return kInt32Max;
  return static_cast<int32_t>(v);
}

// Negative input wraps as in unsigned arithmetic: -1 becomes 4294967295 and -4294967295 becomes 1.
// Anything further from zero than that, on either side, gives the maximum.
uint32_t WrapToUint32(long long v) {
  const long long limit = static_cast<long long>(kUint32Max);
  if (v < -limit || v > limit) return kUint32Max;
  return static_cast<uint32_t>(v);
}

// Shared body of the lenient integer parsers. `convert` gets a terminated copy, since a view need
// not end in NUL. The default is used only when no number was found; an out-of-range number gives
// whatever limit `convert` settles on.
template <typename T, typename Convert>
T ParseLeading(absl::string_view text, T deflt, Convert convert) {
  ZeroTerminated copy(text);
  char* end = nullptr;
  // Restored after the call, so an overflow here does not disturb an errno the caller still wants
  // to read.
  const auto saved_errno = errno;
  const T value = convert(copy.c_str(), &end);
  errno = saved_errno;
  return end == copy.c_str() ? deflt : value;
}

bool IsHexDigit(char c) { return absl::ascii_isxdigit(static_cast<unsigned char>(c)); }

// Expects digits that were already checked and at most 16 of them, as further ones would push the
// first out at the top. "1A" gives (1 << 4) | 10 = 26, and an empty view gives 0.
uint64_t HexValue(absl::string_view digits) {
  uint64_t v = 0;
  for (char c : digits) v = (v << 4) | kAsciiToInt.value[static_cast<unsigned char>(c)];
  return v;
}

}  // namespace

int32_t ParseLeadingInt32Value(absl::string_view text, int32_t deflt) {
  return ParseLeading<int32_t>(text, deflt, [](const char* s, char** e) {
    // Base 0 lets the prefix decide: "0x1f" is 31 and "010" is 8. The Dec variants fix base 10,
    // where "010" is 10.
    return ClampToInt32(std::strtol(s, e, 0));
  });
}

int32_t ParseLeadingDec32Value(absl::string_view text, int32_t deflt) {
  return ParseLeading<int32_t>(text, deflt, [](const char* s, char** e) {
    return ClampToInt32(std::strtol(s, e, 10));
  });
}

uint32_t ParseLeadingUInt32Value(absl::string_view text, uint32_t deflt) {
  return ParseLeading<uint32_t>(text, deflt, [](const char* s, char** e) {
    return WrapToUint32(std::strtoll(s, e, 0));
  });
}

uint32_t ParseLeadingUDec32Value(absl::string_view text, uint32_t deflt) {
  return ParseLeading<uint32_t>(text, deflt, [](const char* s, char** e) {
    return WrapToUint32(std::strtoll(s, e, 10));
  });
}

int64_t ParseLeadingInt64Value(absl::string_view text, int64_t deflt) {
  return ParseLeading<int64_t>(text, deflt,
                               [](const char* s, char** e) { return std::strtoll(s, e, 0); });
}

int64_t ParseLeadingDec64Value(absl::string_view text, int64_t deflt) {
  return ParseLeading<int64_t>(text, deflt,
                               [](const char* s, char** e) { return std::strtoll(s, e, 10); });
}

// strtoull accepts a minus sign and negates in unsigned arithmetic, so "-1" gives the largest
// uint64_t, not the default.
uint64_t ParseLeadingUInt64Value(absl::string_view text, uint64_t deflt) {
  return ParseLeading<uint64_t>(text, deflt,
                                [](const char* s, char** e) { return std::strtoull(s, e, 0); });
}

uint64_t ParseLeadingUDec64Value(absl::string_view text, uint64_t deflt) {
  return ParseLeading<uint64_t>(text, deflt,
                                [](const char* s, char** e) { return std::strtoull(s, e, 10); });
}

uint64_t ParseLeadingHex64Value(absl::string_view text, uint64_t deflt) {
  return ParseLeading<uint64_t>(text, deflt,
                                [](const char* s, char** e) { return std::strtoull(s, e, 16); });
}

// Unlike the integer parsers, this one gives the default for a number out of range too, such as
// "1e999". The text must already be NUL-terminated.
double ParseLeadingDoubleValue(const char* text, double deflt) {
  char* end = nullptr;
  const auto saved_errno = errno;
  // strtod leaves errno alone on success, so it has to be cleared first for the check below to
  // mean anything.
  errno = 0;
  const double value = std::strtod(text, &end);
  const bool range_error = errno != 0;
  errno = saved_errno;
  return end == text || range_error ? deflt : value;
}

bool ParseLeadingBoolValue(absl::string_view text, bool deflt) {
  RemoveLeadingWhitespace(&text);
  size_t n = 0;
  while (n < text.size() && absl::ascii_isalnum(static_cast<unsigned char>(text[n]))) ++n;
  // The whole leading run of letters and digits must be a known word: "yes, please" is true, but
  // "yes1" has four characters, matches nothing and gives the default.
  const absl::string_view word = text.substr(0, n);
  switch (word.size()) {
    case 1:
      if (word == "1" || word == "y" || word == "Y") return true;
      if (word == "0" || word == "n" || word == "N") return false;
      break;
    case 2:
      if (absl::EqualsIgnoreCase(word, "no")) return false;
      break;
    case 3:
      if (absl::EqualsIgnoreCase(word, "yes")) return true;
      break;
    case 4:
      if (absl::EqualsIgnoreCase(word, "true")) return true;
      break;
    case 5:
      if (absl::EqualsIgnoreCase(word, "false")) return false;
      break;
    default:
      break;
  }
  return deflt;
}

// Behaves like strtol for a 32-bit result whatever the width of long. An errno of ERANGE is left
// set for the caller as the sign of overflow; on success the earlier errno is put back.
int32_t strto32_adapter(const char* text, char** end, int base) {
  const auto saved_errno = errno;
  errno = 0;
  const long value = std::strtol(text, end, base);
  // strtol has already saturated, and the sign of its result tells which end was passed.
  if (errno == ERANGE) return value > 0 ? kInt32Max : kInt32Min;
  // Reached where long has 64 bits: "3000000000" fits a long but not an int32_t, so the range
  // error must be raised here.
  if (value > kInt32Max) {
    errno = ERANGE;
    return kInt32Max;
  }
  if (value < kInt32Min) {
    errno = ERANGE;
    return kInt32Min;
  }
  // Another error, such as one for a bad base, is left visible.
  if (errno == 0) errno = saved_errno;
  return static_cast<int32_t>(value);
}

uint32_t strtou32_adapter(const char* text, char** end, int base) {
  const auto saved_errno = errno;
  errno = 0;
  const unsigned long value = std::strtoul(text, end, base);
  if (errno == ERANGE) return kUint32Max;
  // With a 64-bit long, "-1" comes back from strtoul as 2^64 - 1, so it ends here as a range error
  // with the maximum value.
  if (value > kUint32Max) {
    errno = ERANGE;
    return kUint32Max;
  }
  if (errno == 0) errno = saved_errno;
  return static_cast<uint32_t>(value);
}

int32_t ParseInt32Prefix(absl::string_view text, size_t* consumed, int base) {
  ZeroTerminated copy(text);
  char* end = nullptr;
  const int32_t value = strto32_adapter(copy.c_str(), &end, base);
  // Measured on the copy but equally valid for `text`. It includes leading whitespace and the
  // sign, and is 0 when no number was found.
  if (consumed != nullptr) *consumed = static_cast<size_t>(end - copy.c_str());
  return value;
}

int64_t ParseInt64Prefix(absl::string_view text, size_t* consumed, int base) {
  ZeroTerminated copy(text);
  char* end = nullptr;
  const int64_t value = std::strtoll(copy.c_str(), &end, base);
  if (consumed != nullptr) *consumed = static_cast<size_t>(end - copy.c_str());
  return value;
}

namespace {

// Collects numbers separated by whitespace and returns the position just past the last one, or
// `text` itself if there is none. Results are appended, so what `out` already holds is kept. "1 2
// x" adds 1 and 2 and returns a pointer to " x".
template <typename T, typename Convert>
const char* SplitLeadingDecValues(const char* text, std::vector<T>* out, Convert convert) {
  const char* last = text;
  const char* p = text;
  while (true) {
    char* end = nullptr;
    const T value = convert(p, &end);
    // Nothing was converted; `last` still points behind the previous number, before any whitespace
    // skipped in this attempt.
    if (end == p) break;
    out->push_back(value);
    last = end;
    // Without this check "1-2" would be read as 1 and -2. The terminating NUL is not whitespace
    // either, so it also ends the loop here.
    if (!absl::ascii_isspace(static_cast<unsigned char>(*end))) break;
    p = end;
  }
  return last;
}

}  // namespace

const char* SplitLeadingDec32Values(const char* text, std::vector<int32_t>* out) {
  return SplitLeadingDecValues<int32_t>(text, out, [](const char* s, char** e) {
    return ClampToInt32(std::strtol(s, e, 10));
  });
}

const char* SplitLeadingDec64Values(const char* text, std::vector<int64_t>* out) {
  return SplitLeadingDecValues<int64_t>(
      text, out, [](const char* s, char** e) { return std::strtoll(s, e, 10); });
}

// The suffix multiplies by a power of 1024, in either case: "3k" is 3 << 10 = 3072. `*value` is
// written only on success.
bool atoi_kmgt(const char* text, uint64_t* value) {
  const char* p = text;
  while (absl::ascii_isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoull would quietly negate a signed count.
  if (!absl::ascii_isdigit(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  const auto saved_errno = errno;
  errno = 0;
  const unsigned long long count = std::strtoull(p, &end, 10);
  const bool overflow = errno == ERANGE;
  errno = saved_errno;
  if (overflow) return false;
  int shift = 0;
  switch (absl::ascii_toupper(static_cast<unsigned char>(*end))) {
    case '\0': shift = 0; break;
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default: return false;
  }
  // Compares before shifting, because the shift would silently lose high bits. For 'T' the limit
  // is 2^24 - 1, so 16777215T is the largest count accepted.
  if (shift > 0 && count > (std::numeric_limits<uint64_t>::max() >> shift)) return false;
  *value = static_cast<uint64_t>(count) << shift;
  return true;
}

// Strips whitespace, one sign and any base prefix, and turns base 0 into 16, 8 or 10. `*text`
// changes only on success, but `*negative`, and `*base` when it was 0, may be written before a
// failure.
bool safe_parse_sign_and_base(absl::string_view* text, int* base, bool* negative) {
  absl::string_view t = absl::StripAsciiWhitespace(*text);
  if (t.empty()) return false;
  *negative = t.front() == '-';
  if (t.front() == '-' || t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty()) return false;
  }
  auto has_hex_prefix = [&t] { return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'); };
  if (*base == 16) {
    // For an explicit base 16 the prefix is optional, but a bare "0x" with no digits is refused.
    if (has_hex_prefix()) {
      t.remove_prefix(2);
      if (t.empty()) return false;
    }
  } else if (*base == 0) {
    if (has_hex_prefix()) {
      *base = 16;
      t.remove_prefix(2);
      if (t.empty()) return false;
    } else if (t.front() == '0') {
      *base = 8;
      // No check for empty text here: "0" alone is a valid zero, and the caller's digit loop then
      // runs no times and leaves 0.
      t.remove_prefix(1);
    } else {
      *base = 10;
    }
  } else if (*base < 2 || *base > 36) {
    return false;
  }
  *text = t;
  return true;
}

// `*value` is meaningful on failure too: 0 for a bad prefix, base or minus sign, the value so far
// at a foreign character ("12x" in base 10 gives 12), and the maximum on overflow.
bool safe_strtosize_t_base(absl::string_view text, size_t* value, int base) {
  *value = 0;
  bool negative = false;
  // Any minus sign is refused, even in "-0". `text` and `base` are local copies, so the caller's
  // arguments do not change.
  if (!safe_parse_sign_and_base(&text, &base, &negative) || negative) return false;
  const uint64_t base64 = static_cast<uint64_t>(base);
  uint64_t result = 0;
  for (char c : text) {
    const uint64_t digit = kAsciiToInt.value[static_cast<unsigned char>(c)];
    if (digit >= base64) {
      *value = result;
      return false;
    }
    // The first test keeps the multiplication from wrapping and must come first, as the second
    // relies on that product. In base 10, after 1844674407370955161 a last digit of 5 still fits
    // and 6 does not.
    if (result > kVmaxOverBase.value[base] || result * base64 > UINT64_MAX - digit) {
      *value = std::numeric_limits<size_t>::max();
      return false;
    }
    result = result * base64 + digit;
  }
  *value = result;
  return true;
}

// Demands exactly 16 digits with no sign, prefix or spaces. `*fp` stays untouched on failure.
bool StringToFp(absl::string_view text, uint64_t* fp) {
  if (text.size() != 16) return false;
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  *fp = HexValue(text);
  return true;
}

bool HexStringToUint128(absl::string_view text, absl::uint128* value) {
  *value = 0;
  if (text.empty() || text.size() > 32) return false;
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  // The last 16 digits form the low half. With 17 digits one goes to the high half; with 16 or
  // fewer the high part is empty and reads as 0.
  const size_t high_len = text.size() > 16 ? text.size() - 16 : 0;
  *value = absl::MakeUint128(HexValue(text.substr(0, high_len)), HexValue(text.substr(high_len)));
  return true;
}

// Stops at the first byte that is not a hex digit, a NUL included, so a terminated text shorter
// than `n` is not read past its end. With `n` of 0 or less the result is true.
bool HexDigitsPrefix(const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    if (!IsHexDigit(text[i])) return false;
  }
  return true;
}

}  // namespace VISTRELx_strings
