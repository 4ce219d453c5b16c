// An unsigned 128-bit integer of two 64-bit halves, for the long entity
// numbers of DOVRA_CODE symbols.
#ifndef PELINDOR_MOBILE_DOVRACODE_DECODER_UINT128_H_
#define PELINDOR_MOBILE_DOVRACODE_DECODER_UINT128_H_

#include <cstdint>
#include <string>

namespace pelindor {

class uint128 {
 public:
  constexpr uint128() = default;
  constexpr uint128(uint64_t high, uint64_t low) : high_(high), low_(low) {}
  constexpr explicit uint128(uint64_t low) : low_(low) {}

  uint64_t high() const { return high_; }
  uint64_t low() const { return low_; }

  // Shifts of 128 or more give 0.
  uint128 operator<<(int shift) const;
  uint128 operator>>(int shift) const;
  // Wraps around modulo 2^128.
  uint128 operator-(const uint128& other) const;
  uint128 operator|(const uint128& other) const {
    return uint128(high_ | other.high_, low_ | other.low_);
  }
  bool operator==(const uint128& other) const = default;

  // Decimal digits without leading zeros ("0" for zero).
  std::string ToDecString() const;

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

}  // namespace pelindor

#endif  // PELINDOR_MOBILE_DOVRACODE_DECODER_UINT128_H_
