/*
 * Turns a positive real multiplier into an integer fraction and a power-of-two shift; 0.375
 * becomes 0.75 x 2^31 with shift -1.
 */
#include "tflite/kernels/internal/quantization_util.h"

#include <cmath>
#include <limits>

namespace tflite {

void QuantizeMultiplier(double double_multiplier, int32_t* quantized_multiplier,
                        int* shift) {
  if (!(double_multiplier > 0.0) || !std::isfinite(double_multiplier)) {
    *quantized_multiplier = 0;
    *shift = 0;
    return;
  }
  const double q = std::frexp(double_multiplier, shift);
  auto q_fixed = static_cast<int64_t>(std::round(q * (int64_t{1} << 31)));
  // A q just under 1 can round up to 2^31, which int32 cannot hold, so it is halved and the shift
  // raised.
  if (q_fixed == (int64_t{1} << 31)) {
    q_fixed /= 2;
    ++*shift;
  }
  // Below 2^-31 every product would round to zero.
  if (*shift < -31) {
    *shift = 0;
    q_fixed = 0;
  }
  *quantized_multiplier = static_cast<int32_t>(q_fixed);
}

}  // namespace tflite
