// A uint8 1x1 convolution (stride 1, no padding) computed directly on
// processors with AVX-512 VNNI, for input depths that are a multiple of 4:
// the layers that take most of a detector pass. Four input bytes times four weights accumulate in
// one instruction; the library's kernel of this kind widens both to 16 bits first and does a
// quarter of that work per instruction.
//
// The weights go in as signed bytes w - 128, the rest of each product comes
// back exactly through the pixel's sum of inputs, and the requantisation is
// the library's single-precision one (see direct_conv.h), so the
// bytes equal the library operator's.
#ifndef TFLITE_KERNELS_INTERNAL_POINTWISE_CONV_H_
#define TFLITE_KERNELS_INTERNAL_POINTWISE_CONV_H_

#include <cstdint>
#include <vector>

#include "tflite/kernels/internal/direct_conv.h"
#include "tflite/kernels/internal/reference_conv.h"

namespace tflite::optimized {

class PointwiseConvUint8 : public DirectConvKernel {
 public:
  static constexpr int kChannelBlock = 32;

  // Packs the weights for `g`; false when the configuration is not one this
  // kernel handles (or the processor lacks AVX-512 VNNI), and it stays unset.
  // filter: [output_depth][1][1][input_depth]; bias may be null.
  bool Prepare(const reference::ConvGeometry& g, const DirectQuantization& q, const uint8_t* filter,
               const int32_t* bias);

  // input: [pixels][input_depth]; output: [pixels][output_depth], where the
  // pixels are batches x height x width of `g`, whose depths must be those
  // of Prepare.
  void Run(const reference::ConvGeometry& g, const uint8_t* input, uint8_t* output) const;

 private:
  int input_depth_ = 0;
  int output_depth_ = 0;
  // bias - input zero point x sum of (w - filter zero point), per channel,
  // and 0 up to a whole block.
  std::vector<int32_t> bias_;
  // Per block of 32 channels and group of four input channels, 32 lanes of
  // four signed bytes w - 128 (0 in the lanes past the last channel).
  std::vector<int8_t> weights_;
};

}  // namespace tflite::optimized

#endif  // TFLITE_KERNELS_INTERNAL_POINTWISE_CONV_H_
