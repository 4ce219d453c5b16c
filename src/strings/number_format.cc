/*
 * Turns numbers and times into text, and compares text with digit runs taken as numbers. The
 * buffer writers fill memory supplied by the caller and return that pointer, while the string
 * versions wrap them with a local buffer of the right size. The base 36 writer returns a length
 * instead and reports a short buffer as 0. No function keeps state between calls; only the date
 * writer looks outside its arguments, at the clock.
 */
#include "strings/number_format.h"

#include <charconv>
#include <cstring>

#include "absl/base/internal/raw_logging.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"

namespace VISTRELx_strings {
namespace {

template <typename T>
char* ShortestToBuffer(T value, char* buf) {
  // to_chars writes no terminator, so one byte of the buffer is held back for it.
  const std::to_chars_result result = std::to_chars(buf, buf + kFastToBufferSize - 1, value);
  *result.ptr = '\0';
  return buf;
}

bool IsDigit(char c) { return absl::ascii_isdigit(static_cast<unsigned char>(c)); }

}  // namespace

std::string FpToString(uint64_t fp) { return absl::StrFormat("%016x", fp); }

std::string Uint128ToHexString(absl::uint128 v) {
  return absl::StrFormat("%016x%016x", absl::Uint128High64(v), absl::Uint128Low64(v));
}

char* DoubleToBuffer(double value, char* buf) { return ShortestToBuffer(value, buf); }
char* FloatToBuffer(float value, char* buf) { return ShortestToBuffer(value, buf); }

std::string RoundTripDtoa(double value) {
  char buf[kFastToBufferSize];
  return DoubleToBuffer(value, buf);
}

std::string RoundTripFtoa(float value) {
  char buf[kFastToBufferSize];
  return FloatToBuffer(value, buf);
}

const char* SimpleBtoa(bool value) { return value ? "true" : "false"; }

std::string ItoaKMGT(int64_t n) {
  // The magnitude in unsigned arithmetic, so INT64_MIN needs no negation.
  const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const char* sign = n < 0 ? "-" : "";
  // A unit is used from two of itself upward, and the shift drops the rest: -5000 has magnitude
  // 5000, 5000 >> 10 is 4, and the result is "-4K".
  if (m >= (uint64_t{1} << 41)) return absl::StrCat(sign, m >> 40, "T");
  if (m >= (uint64_t{1} << 31)) return absl::StrCat(sign, m >> 30, "G");
  if (m >= (uint64_t{1} << 21)) return absl::StrCat(sign, m >> 20, "M");
  if (m >= (uint64_t{1} << 11)) return absl::StrCat(sign, m >> 10, "K");
  return absl::StrCat(sign, m);
}

size_t u64tostr_base36(uint64_t v, size_t buf_size, char* buf) {
  if (buf_size == 0) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "buf_size > 0", "Buffer size must be positive.");
  }
  if (buf == nullptr) {
    ABSL_RAW_LOG(FATAL, "Check %s failed: %s", "buffer != nullptr",
                 "Output buffer must not be nullptr.");
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Digits come out lowest first, so they are written backwards from the end of the buffer and
  // moved to its front afterwards.
  char* const end = buf + buf_size - 1;
  *end = '\0';
  char* p = end;
  // The body runs once even for 0, which yields "0" and not an empty text.
  do {
    // No room for the next digit. With 36 and a 2-byte buffer the '0' fits and the '1' does not;
    // the buffer then holds a partial number, so callers must check for 0.
    if (p == buf) return 0;
    *--p = kDigits[v % 36];
    v /= 36;
  } while (v != 0);
  const size_t digits = static_cast<size_t>(end - p);
  // Source and target can overlap, hence memmove; the extra byte is the terminator.
  std::memmove(buf, p, digits + 1);
  return digits;
}

char* FastTimeToBuffer(time_t t, char* buf) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (t == 0) t = std::time(nullptr);
  struct tm parts;
  // tm_year counts from 1900, so this accepts years 0 to 9999. gmtime_r gives null when the year
  // does not fit its int field.
  if (gmtime_r(&t, &parts) == nullptr || parts.tm_year < -1900 || parts.tm_year > 9999 - 1900) {
    absl::SNPrintF(buf, kFastTimeToBufferSize, "Invalid:%d", static_cast<int64_t>(t));
    return buf;
  }
  const char* day = parts.tm_wday >= 0 && parts.tm_wday < 7 ? kDays[parts.tm_wday] : "Xxx";
  const char* month = parts.tm_mon >= 0 && parts.tm_mon < 12 ? kMonths[parts.tm_mon] : "Xxx";
  // Four year digits keep the text at 29 characters, which with the NUL fills the buffer exactly.
  absl::SNPrintF(buf, kFastTimeToBufferSize, "%s, %02d %s %04d %02d:%02d:%02d GMT", day,
                 parts.tm_mday, month, parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                 parts.tm_sec);
  return buf;
}

int AutoDigitStrCmp(absl::string_view a, absl::string_view b, bool strict) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros are stepped over first, so the remaining lengths can be compared: more
      // digits means a larger number, however long the run, and nothing is converted that could
      // overflow.
      size_t a_sig = i;
      while (a_sig < a.size() && a[a_sig] == '0') ++a_sig;
      size_t b_sig = j;
      while (b_sig < b.size() && b[b_sig] == '0') ++b_sig;
      size_t a_end = a_sig;
      while (a_end < a.size() && IsDigit(a[a_end])) ++a_end;
      size_t b_end = b_sig;
      while (b_end < b.size() && IsDigit(b[b_end])) ++b_end;
      const size_t a_len = a_end - a_sig;
      const size_t b_len = b_end - b_sig;
      if (a_len != b_len) return a_len < b_len ? -1 : 1;
      // With equal lengths, byte order is numeric order. Two runs of zeros both have length 0 here
      // and compare equal.
      const int cmp = std::memcmp(a.data() + a_sig, b.data() + b_sig, a_len);
      if (cmp != 0) return cmp < 0 ? -1 : 1;
      const size_t a_zeros = a_sig - i;
      const size_t b_zeros = b_sig - j;
      // In strict mode the first pair of equal numbers with different zeros decides at once,
      // before any later text is seen: "a010" sorts before "a10".
      if (strict && a_zeros != b_zeros) return a_zeros > b_zeros ? -1 : 1;
      i = a_end;
      j = b_end;
      continue;
    }
    // As signed chars, bytes from 0x80 up are negative and sort before ASCII.
    const signed char ca = static_cast<signed char>(a[i]);
    const signed char cb = static_cast<signed char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // One text is a prefix of the other, up to ignored zeros, and the one with bytes left over sorts
  // last.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int AutoDigitStrCmpZ(const char* a, const char* b, bool strict) {
  return AutoDigitStrCmp(a, b, strict);
}

void ConsumeStrayLeadingZeroes(std::string* s) {
  if (s->size() < 2 || s->front() != '0') return;
  const size_t first_other = s->find_first_not_of('0');
  // For "007" two zeros go. For "000" no other byte is found, so all but one are erased and "0"
  // remains.
  s->erase(0, first_other == std::string::npos ? s->size() - 1 : first_other);
}

}  // namespace VISTRELx_strings
