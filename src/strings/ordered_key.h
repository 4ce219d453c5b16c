// Fixed-width keys whose unsigned byte order equals numeric order, for use
// as sort keys in stores that compare bytes.
#ifndef STRINGS_ORDERED_KEY_H_
#define STRINGS_ORDERED_KEY_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace VISTRELx_strings {

// Integers: big-endian with the sign bit flipped. The reverse forms encode
// the complement, so larger numbers sort first. Readers require the exact
// width; another size ends the process.
void OrderedStringFromInt32(int32_t v, std::string* out);
void OrderedStringFromInt64(int64_t v, std::string* out);
void ReverseOrderedStringFromInt32(int32_t v, std::string* out);
void ReverseOrderedStringFromInt64(int64_t v, std::string* out);
std::string Int32ToOrderedString(int32_t v);
std::string Int64ToOrderedString(int64_t v);
std::string Int32ToReverseOrderedString(int32_t v);
std::string Int64ToReverseOrderedString(int64_t v);
int32_t OrderedStringToInt32(absl::string_view key);
int64_t OrderedStringToInt64(absl::string_view key);
int32_t ReverseOrderedStringToInt32(absl::string_view key);
int64_t ReverseOrderedStringToInt64(absl::string_view key);

// Floating point: negative values map below 0x80.. with larger magnitudes
// lower, the rest at or above it; -0.0 and 0.0 share a key. Readers decode
// the first 8 (4) bytes, so a key may lead a longer composite key; a shorter
// key ends the process.
void KeyFromDouble(double v, std::string* out);
void KeyFromFloat(float v, std::string* out);
std::string DoubleToKey(double v);
std::string FloatToKey(float v);
double KeyToDouble(absl::string_view key);
float KeyToFloat(absl::string_view key);

}  // namespace VISTRELx_strings

#endif  // STRINGS_ORDERED_KEY_H_
