/*
 * Turns integers and floating-point numbers into fixed-width byte strings that sort like the
 * numbers, and back. Writers map the value to an unsigned word with the same order and store it
 * highest byte first, so a byte comparison meets the weightiest byte first. Readers check the
 * size, rebuild the word and undo the mapping. The reverse forms and those returning a string are
 * thin layers over the rest.
 */
#include "strings/ordered_key.h"

#include <cstring>

#include "base/logging.h"

namespace VISTRELx_strings {
namespace {

using ui32 = uint32_t;
using ui64 = uint64_t;

template <typename U>
void PutBigEndian(U v, std::string* out) {
  out->resize(sizeof(U));
  for (size_t i = 0; i < sizeof(U); ++i) {
    (*out)[i] = static_cast<char>(v >> (8 * (sizeof(U) - 1 - i)));
  }
}

template <typename U>
U GetBigEndian(absl::string_view key) {
  U v = 0;
  // Without the unsigned char step, a byte of 0x80 or more could sign-extend and fill the higher
  // bits. The callers check the size beforehand.
  for (size_t i = 0; i < sizeof(U); ++i) v = (v << 8) | static_cast<unsigned char>(key[i]);
  return v;
}

ui32 Get32(absl::string_view key) {
  CHECK(key.size() == sizeof(ui32));
  return GetBigEndian<ui32>(key);
}

ui64 Get64(absl::string_view key) {
  CHECK(key.size() == sizeof(ui64));
  return GetBigEndian<ui64>(key);
}

constexpr ui32 kTop32 = ui32{1} << 31;
constexpr ui64 kTop64 = ui64{1} << 63;

// The IEEE pattern read as a signed number orders negative values backwards;
// negating it (two's complement) puts them in order below the positives.
template <typename U>
U KeyBits(U bits, U top) {
  // As a float, -1.5 is 0xBFC00000 and becomes 0x40400000, below zero's key 0x80000000. Negative
  // zero is the top bit alone, which negation leaves unchanged, so it lands on that same key.
  return (bits & top) ? U{0} - bits : (bits | top);
}

template <typename U>
U PatternFromKeyBits(U v, U top) {
  // A key with only the top bit set takes the first branch and reads back as positive zero.
  return (v & top) ? (v & ~top) : U{0} - v;
}

}  // namespace

void OrderedStringFromInt32(int32_t v, std::string* out) {
  // Flipping the sign bit moves -1 from 0xFFFFFFFF to 0x7FFFFFFF, just below 0 at 0x80000000.
  PutBigEndian(static_cast<ui32>(v) ^ kTop32, out);
}
void OrderedStringFromInt64(int64_t v, std::string* out) {
  PutBigEndian(static_cast<ui64>(v) ^ kTop64, out);
}
// ~v equals -v - 1, so it reverses the order without the overflow that negating INT32_MIN would
// cause.
void ReverseOrderedStringFromInt32(int32_t v, std::string* out) { OrderedStringFromInt32(~v, out); }
void ReverseOrderedStringFromInt64(int64_t v, std::string* out) { OrderedStringFromInt64(~v, out); }

std::string Int32ToOrderedString(int32_t v) {
  std::string out;
  OrderedStringFromInt32(v, &out);
  return out;
}
std::string Int64ToOrderedString(int64_t v) {
  std::string out;
  OrderedStringFromInt64(v, &out);
  return out;
}
std::string Int32ToReverseOrderedString(int32_t v) {
  std::string out;
  ReverseOrderedStringFromInt32(v, &out);
  return out;
}
std::string Int64ToReverseOrderedString(int64_t v) {
  std::string out;
  ReverseOrderedStringFromInt64(v, &out);
  return out;
}

int32_t OrderedStringToInt32(absl::string_view key) {
  return static_cast<int32_t>(Get32(key) ^ kTop32);
}
int64_t OrderedStringToInt64(absl::string_view key) {
  return static_cast<int64_t>(Get64(key) ^ kTop64);
}
int32_t ReverseOrderedStringToInt32(absl::string_view key) { return ~OrderedStringToInt32(key); }
int64_t ReverseOrderedStringToInt64(absl::string_view key) { return ~OrderedStringToInt64(key); }

void KeyFromDouble(double v, std::string* out) {
  ui64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutBigEndian(KeyBits(bits, kTop64), out);
}

void KeyFromFloat(float v, std::string* out) {
  ui32 bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutBigEndian(KeyBits(bits, kTop32), out);
}

std::string DoubleToKey(double v) {
  std::string out;
  KeyFromDouble(v, &out);
  return out;
}

std::string FloatToKey(float v) {
  std::string out;
  KeyFromFloat(v, &out);
  return out;
}

double KeyToDouble(absl::string_view key) {
  CHECK(key.size() >= sizeof(ui64));
  const ui64 bits = PatternFromKeyBits(GetBigEndian<ui64>(key), kTop64);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

float KeyToFloat(absl::string_view key) {
  CHECK(key.size() >= sizeof(ui32));
  const ui32 bits = PatternFromKeyBits(GetBigEndian<ui32>(key), kTop32);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace VISTRELx_strings
