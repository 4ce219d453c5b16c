// The fixed-point requantisation of the uint8 reference kernels.
//
// A real multiplier m > 0 is stored as a 31-bit fraction q in [2^30, 2^31)
// and an exponent e with m ~= q * 2^(e - 31). An int32 value x is scaled by
// shifting it left by max(e, 0) (saturating to int32), taking the rounded
// high half of the doubled 64-bit product with q, and dividing by 2^max(-e, 0)
// with rounding half away from zero.
#ifndef TFLITE_KERNELS_INTERNAL_QUANTIZATION_UTIL_H_
#define TFLITE_KERNELS_INTERNAL_QUANTIZATION_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tflite {

// frexp-based decomposition; a multiplier of 0 or below 2^-32 gives q = 0.
void QuantizeMultiplier(double double_multiplier, int32_t* quantized_multiplier,
                        int* shift);

// The three below run once or more per output element of the elementwise,
// reduction and reference kernels; they are defined here so that those
// loops inline them.

// round(a * b / 2^31), saturating the one overflowing case (both INT32_MIN).
inline int32_t SaturatingRoundingDoublingHighMul(int32_t a, int32_t b) {
  const bool overflow = a == b && a == std::numeric_limits<int32_t>::min();
  if (overflow) return std::numeric_limits<int32_t>::max();
  const int64_t ab = static_cast<int64_t>(a) * static_cast<int64_t>(b);
  const int64_t nudge = ab >= 0 ? (int64_t{1} << 30) : (1 - (int64_t{1} << 30));
  // Division truncates towards zero, as the rounding scheme expects.
  return static_cast<int32_t>((ab + nudge) / (int64_t{1} << 31));
}

// x / 2^exponent rounded to nearest, ties away from zero; exponent 0..31.
inline int32_t RoundingDivideByPOT(int32_t x, int exponent) {
  if (exponent <= 0) return x;
  const int64_t mask = (int64_t{1} << exponent) - 1;
  const int64_t remainder = static_cast<int64_t>(x) & mask;
  const int64_t threshold = (mask >> 1) + (x < 0 ? 1 : 0);
  return static_cast<int32_t>((static_cast<int64_t>(x) >> exponent) +
                              (remainder > threshold ? 1 : 0));
}

inline int32_t MultiplyByQuantizedMultiplier(int32_t x, int32_t quantized_multiplier,
                                             int shift) {
  // A left shift of 32 already saturates every non-zero int32.
  const int left = std::clamp(shift, 0, 32);
  const int right = shift > 0 ? 0 : -shift;
  const int64_t shifted = static_cast<int64_t>(x) * (int64_t{1} << left);
  const auto saturated = static_cast<int32_t>(std::clamp<int64_t>(
      shifted, std::numeric_limits<int32_t>::min(),
      std::numeric_limits<int32_t>::max()));
  return RoundingDivideByPOT(
      SaturatingRoundingDoublingHighMul(saturated, quantized_multiplier), right);
}

}  // namespace tflite

#endif  // TFLITE_KERNELS_INTERNAL_QUANTIZATION_UTIL_H_
