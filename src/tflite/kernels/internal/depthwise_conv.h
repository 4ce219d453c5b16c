// A uint8 depthwise convolution (depth multiplier 1) computed directly on
// processors with AVX-512, for channel counts that are a multiple of 16.
// The library's kernel of this kind multiplies one tap at a time in 32-bit
// lanes; here two taps of 32 (or 16) channels multiply and add in one step
// on 16-bit lanes. (With AVX2 alone the same scheme only matched the
// library.)
//
// The requantisation is the library's single-precision one (see
// direct_conv.h), so its bytes equal the library operator's.
#ifndef TFLITE_KERNELS_INTERNAL_DEPTHWISE_CONV_H_
#define TFLITE_KERNELS_INTERNAL_DEPTHWISE_CONV_H_

#include <cstdint>
#include <vector>

#include "tflite/kernels/internal/direct_conv.h"
#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized {

class DepthwiseConvUint8 : public DirectConvKernel {
 public:
  static constexpr int kMaxTaps = 64;
  static constexpr int kChannelBlock = 32;
  // The depth must be a multiple of this; a last 16 channels run as half a block.
  static constexpr int kSmallBlock = 16;

  // Packs the weights for `g`; false when the configuration is not one this
  // kernel handles (or the processor lacks AVX-512), and it stays unset.
  // filter: [1][filter_h][filter_w][depth]; bias may be null.
  bool Prepare(const reference::ConvGeometry& g, const DirectQuantization& q, const uint8_t* filter,
               const int32_t* bias);

  // input: [batches][input_h][input_w][depth]; output likewise at the output size.
  // `g` must have the filter, strides, dilations and depth of Prepare.
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output) const;

 private:
  int taps_ = 0;
  // bias - input zero point x sum of (w - filter zero point), in the lane
  // order of the two accumulators of each block (LaneChannel).
  std::vector<int32_t> bias_;
  // Per block, pair of taps and those two accumulators, one int32 lane per
  // channel holding the pair's two (w - filter zero point) as int16.
  std::vector<int32_t> weights_;
  // A pixel's worth of the input zero point, read by taps in the padding.
  std::vector<uint8_t> padding_;
};

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_DEPTHWISE_CONV_H_
