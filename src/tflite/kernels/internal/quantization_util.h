// The fixed-point requantisation of the uint8 reference kernels.
//
// A real multiplier m > 0 is stored as a 31-bit fraction q in [2^30, 2^31)
// and an exponent e with m ~= q * 2^(e - 31). An int32 value x is scaled by
// shifting it left by max(e, 0) (saturating to int32), taking the rounded
// high half of the doubled 64-bit product with q, and dividing by 2^max(-e, 0)
// with rounding half away from zero.
#ifndef TFLITE_KERNELS_INTERNAL_QUANTIZATION_UTIL_H_
#define TFLITE_KERNELS_INTERNAL_QUANTIZATION_UTIL_H_

#include <cstdint>

namespace tflite {

// frexp-based decomposition; a multiplier of 0 or below 2^-32 gives q = 0.
void QuantizeMultiplier(double double_multiplier, int32_t* quantized_multiplier,
                        int* shift);

// round(a * b / 2^31), saturating the one overflowing case (both INT32_MIN).
int32_t SaturatingRoundingDoublingHighMul(int32_t a, int32_t b);

// x / 2^exponent rounded to nearest, ties away from zero; exponent 0..31.
int32_t RoundingDivideByPOT(int32_t x, int exponent);

int32_t MultiplyByQuantizedMultiplier(int32_t x, int32_t quantized_multiplier,
                                      int shift);

}  // namespace tflite

#endif  // TFLITE_KERNELS_INTERNAL_QUANTIZATION_UTIL_H_
