// Number readers: lenient leading-value readers that fall back to a default,
// 32-bit adapters over the C library's conversions, prefix readers, a strict
// sign-and-base scanner, size suffixes and hexadecimal fingerprints.
// Malformed text never ends the process.
#ifndef STRINGS_NUMBERS_H_
#define STRINGS_NUMBERS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "absl/numeric/int128.h"
#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// Leading-value readers: skip leading white space, accept a sign, convert the
// number the text begins with and ignore whatever follows; `deflt` when no
// character converts. Base "Int"/"UInt"/"Hex" forms take C prefixes (0x, 0)
// where the base is 0, "Dec" forms are base 10. 32-bit signed results clamp
// to the int32 range; 32-bit unsigned results take a value within
// +-(2^32 - 1) modulo 2^32 (so "-1" is 0xFFFFFFFF) and saturate beyond.
int32_t ParseLeadingInt32Value(absl::string_view text, int32_t deflt);
int32_t ParseLeadingDec32Value(absl::string_view text, int32_t deflt);
uint32_t ParseLeadingUInt32Value(absl::string_view text, uint32_t deflt);
uint32_t ParseLeadingUDec32Value(absl::string_view text, uint32_t deflt);
int64_t ParseLeadingInt64Value(absl::string_view text, int64_t deflt);
int64_t ParseLeadingDec64Value(absl::string_view text, int64_t deflt);
uint64_t ParseLeadingUInt64Value(absl::string_view text, uint64_t deflt);
uint64_t ParseLeadingUDec64Value(absl::string_view text, uint64_t deflt);
uint64_t ParseLeadingHex64Value(absl::string_view text, uint64_t deflt);
// `deflt` also on overflow or underflow.
double ParseLeadingDoubleValue(const char* text, double deflt);
// Reads 1/y/yes/true and 0/n/no/false (any case) at the start of the text.
bool ParseLeadingBoolValue(absl::string_view text, bool deflt);

// strtol / strtoul narrowed to 32 bits: out-of-range results become the
// nearest limit with errno = ERANGE; otherwise errno is left as it was.
int32_t strto32_adapter(const char* text, char** end, int base);
uint32_t strtou32_adapter(const char* text, char** end, int base);

// Convert the number at the start of `text`; `consumed` (when given)
// receives how many bytes were used.
int32_t ParseInt32Prefix(absl::string_view text, size_t* consumed, int base);
int64_t ParseInt64Prefix(absl::string_view text, size_t* consumed, int base);

// Read white-space-separated decimal numbers from the start of `text` into
// `out`; return the position just past the last number read.
const char* SplitLeadingDec32Values(const char* text, std::vector<int32_t>* out);
const char* SplitLeadingDec64Values(const char* text, std::vector<int64_t>* out);

// A decimal count with an optional binary unit K, M, G or T (either case):
// "4k" is 4096. False, leaving `value` alone, on text without digits, a
// sign, an unknown unit or a value beyond 64 bits.
bool atoi_kmgt(const char* text, uint64_t* value);

// Trims ASCII white space, takes a sign and, for base 0 or 16, a C prefix;
// narrows `text` to the digits and writes the base back.
bool safe_parse_sign_and_base(absl::string_view* text, int* base, bool* negative);
// Strict unsigned reading of the whole text; on overflow false with the
// largest value, on a bad digit false with the value read so far.
bool safe_strtosize_t_base(absl::string_view text, size_t* value, int base);

// Exactly 16 hexadecimal digits.
bool StringToFp(absl::string_view text, uint64_t* fp);
// 1 to 32 hexadecimal digits; `value` is zero unless this succeeds.
bool HexStringToUint128(absl::string_view text, absl::uint128* value);
// The first `n` bytes are hexadecimal digits (true for n <= 0).
bool HexDigitsPrefix(const char* text, int n);

}  // namespace VISTRELx_strings

#endif  // STRINGS_NUMBERS_H_
