/*
 * Implements shifts, subtraction and decimal output for a 128-bit number held as two 64-bit
 * halves. The shifts and the subtraction carry bits between the halves by hand, while the decimal
 * output divides through the compiler's own 128-bit type.
 */
#include "pelindor/mobile/dovracode/decoder/uint128.h"

#include <cstdio>

namespace pelindor {
namespace {

// The largest power of ten that fits in 64 bits, so remainders fit too.
constexpr uint64_t kTenToThe19 = 10000000000000000000ull;

// Divides value by 10^19 in place and returns the remainder.
uint64_t DivideByTenToThe19(uint128& value) {
  const unsigned __int128 wide =
      (static_cast<unsigned __int128>(value.high()) << 64) | value.low();
  const unsigned __int128 quotient = wide / kTenToThe19;
  value = uint128(static_cast<uint64_t>(quotient >> 64),
                  static_cast<uint64_t>(quotient));
  return static_cast<uint64_t>(wide % kTenToThe19);
}

}  // namespace

uint128 uint128::operator<<(int shift) const {
  // Besides leaving the value unchanged, this keeps a zero shift from reaching low_ >> 64 below,
  // which is undefined.
  if (shift <= 0) return *this;
  if (shift >= 128) return uint128();
  if (shift >= 64) return uint128(low_ << (shift - 64), 0);
  return uint128((high_ << shift) | (low_ >> (64 - shift)), low_ << shift);
}

uint128 uint128::operator>>(int shift) const {
  if (shift <= 0) return *this;
  if (shift >= 128) return uint128();
  if (shift >= 64) return uint128(0, high_ >> (shift - 64));
  return uint128(high_ >> shift, (low_ >> shift) | (high_ << (64 - shift)));
}

uint128 uint128::operator-(const uint128& other) const {
  const uint64_t low = low_ - other.low_;
  // For 2^64 - 1 the low half wraps to all ones and the borrow takes the high half from 1 to 0.
  const uint64_t borrow = low_ < other.low_ ? 1 : 0;
  return uint128(high_ - other.high_ - borrow, low);
}

std::string uint128::ToDecString() const {
  uint128 rest = *this;
  const uint64_t r1 = DivideByTenToThe19(rest);
  const uint64_t r2 = DivideByTenToThe19(rest);
  // A 128-bit value is below 3.5 * 10^38, so after two divisions at most 3 is left.
  const uint64_t q2 = rest.low();
  char buffer[64];
  if (q2 != 0) {
    // Lower groups are padded to 19 digits to keep their inner zeros: 10^19 splits into 1 and 0
    // and prints as 1 followed by 19 zeros.
    std::snprintf(buffer, sizeof(buffer), "%llu%019llu%019llu",
                  static_cast<unsigned long long>(q2),
                  static_cast<unsigned long long>(r2),
                  static_cast<unsigned long long>(r1));
  } else if (r2 != 0) {
    std::snprintf(buffer, sizeof(buffer), "%llu%019llu",
                  static_cast<unsigned long long>(r2),
                  static_cast<unsigned long long>(r1));
  } else {
    std::snprintf(buffer, sizeof(buffer), "%llu",
                  static_cast<unsigned long long>(r1));
  }
  return buffer;
}

}  // namespace pelindor
