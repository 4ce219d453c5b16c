// Number writers: fixed-width hexadecimal, round-trip decimal, binary size
// units, base 36, HTTP-style dates, and the digit-aware comparison that
// sorts "file9" before "file10".
#ifndef STRINGS_NUMBER_FORMAT_H_
#define STRINGS_NUMBER_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "absl/numeric/int128.h"
#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// Exactly 16 lower-case hexadecimal digits.
std::string FpToString(uint64_t fp);
// 32 lower-case hexadecimal digits, high half first.
std::string Uint128ToHexString(absl::uint128 v);

// The shortest decimal text that reads back to the same value.
std::string RoundTripDtoa(double value);
std::string RoundTripFtoa(float value);
constexpr size_t kFastToBufferSize = 32;
// The same text written into `buf` (kFastToBufferSize bytes); returns `buf`.
char* DoubleToBuffer(double value, char* buf);
char* FloatToBuffer(float value, char* buf);

const char* SimpleBtoa(bool value);

// A size with a binary unit, truncated: 2048 is "2K", 3071 "2K", 2047
// "2047". Each unit starts at two of itself.
std::string ItoaKMGT(int64_t n);

// Writes `v` in base 36 (0-9, a-z) and a NUL into `buf`; returns the digit
// count, or 0 when `buf_size` - 1 bytes cannot hold the digits.
size_t u64tostr_base36(uint64_t v, size_t buf_size, char* buf);

constexpr size_t kFastTimeToBufferSize = 30;
// "Sun, 06 Nov 1994 08:49:37 GMT" for `t` (0 means now) into `buf`
// (kFastTimeToBufferSize bytes), or "Invalid:" and the value when the time
// cannot be shown with a four-digit year. Returns `buf`.
char* FastTimeToBuffer(time_t t, char* buf);

// -1, 0 or 1, comparing digit runs as numbers ("a9" < "a10"). Equal numbers
// with different leading zeros tie unless `strict`, where more zeros sort
// first. Other bytes compare as signed chars.
int AutoDigitStrCmp(absl::string_view a, absl::string_view b, bool strict);
int AutoDigitStrCmpZ(const char* a, const char* b, bool strict);

// Removes leading '0's, keeping one when the text is all zeros.
void ConsumeStrayLeadingZeroes(std::string* s);

}  // namespace VISTRELx_strings

#endif  // STRINGS_NUMBER_FORMAT_H_
